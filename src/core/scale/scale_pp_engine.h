// The bases that the area enlargement and reduction engines share, and the rounding of their sums.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/scale/fixedreal.h"
#include "core/scale/scale_engine.h"
#include "core/scale/scale_nn.h"
#include "framework/utility/ringbuffer.h"

namespace zot {

// Weights of an arithmetic R: raw fixed-point integers (4096 = 1.0) or doubles.
template <class R>
using ZOT_ScaleWeight = std::conditional_t<std::is_same_v<R, double>, double, int32_t>;

template <class R>
inline ZOT_ScaleWeight<R> scale_weight(double x) {
  if constexpr (std::is_same_v<R, double>) {
    return x;
  } else {
    return R::from_double_round(x).raw();
  }
}

template <class R>
constexpr ZOT_ScaleWeight<R> scale_weight_one() {
  if constexpr (std::is_same_v<R, double>) {
    return 1.0;
  } else {
    return R::one_raw;
  }
}

// A double result to an integer, halves away from zero: trunc(x + 0.5) or trunc(x - 0.5). Callers
// keep x within the range of int64.
inline int64_t round_half_away(double x) {
  return static_cast<int64_t>(x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

// round_raw(floor(s x n / 4096)) for a 32-bit sum and a normaliser n in [0, 4096]: s is split at bit 12
// so that every product fits 32 bits and the loop vectorises. Equal to the 64-bit form wherever the
// normalised value fits 32 bits.
inline int32_t normalise_split(int32_t s, int32_t n) {
  int32_t p = (s >> 12) * n + (((s & 4095) * n) >> 12);
  return (p + 2047 + (p >= 0 ? 1 : 0)) >> 12;
}

// Instantiates an engine template for the four sample types in both arithmetics.
#define ZOT_SCALE_SAMPLE_INSTANCES(Class)        \
  template class Class<uint8_t, ZOT_FixedReal>;  \
  template class Class<uint8_t, double>;         \
  template class Class<uint16_t, ZOT_FixedReal>; \
  template class Class<uint16_t, double>;        \
  template class Class<int8_t, ZOT_FixedReal>;   \
  template class Class<int8_t, double>;          \
  template class Class<int16_t, ZOT_FixedReal>;  \
  template class Class<int16_t, double>;

// The steps every arithmetic one-axis creator shares: a missing source is reported with `text`, an
// unchanged size returns src, a one-pixel (one-line) source goes to nearest neighbour, a sample type
// without an instance is reported, and otherwise E<T, R> is built with (size, args...).
template <template <class, class> class E, class... A>
ZOT_Engine* build_axis_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, bool width, uint32_t size,
                              bool use_fixed, const char* text, A&&... args) {
  if (!has_header(src)) {
    ZOT_REPORT(creator.manager(), ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  const ZOT_Header& h = *src->header();
  uint32_t source = width ? h.width() : h.height();
  if (size == source) return src;
  if (source == 1) {
    return width ? ZOT_ScaleWidthNN(creator.manager()).engine(src, size)
                 : ZOT_ScaleHeightNN(creator.manager()).engine(src, size);
  }
  if (sample_kind(h) == ZOT_SampleKind::other) {
    ZOT_REPORT(creator.manager(), ZOT_StatusCode::error_unsupported, text);
    return nullptr;
  }
  return build_sample_engine<E>(creator, src, use_fixed, size, std::forward<A>(args)...);
}

template <class T, class R>
class ZOT_ScaleWidthPPEngine : public ZOT_ScaleWidthEngine {
 public:
  using W = ZOT_ScaleWeight<R>;
  using ZOT_ScaleWidthEngine::ZOT_ScaleWidthEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool on_end() override;
  const uint32_t* index_table() const { return index_; }
  const W* weight_table() const { return weight_; }

 protected:
  // The index and weight tables from the manager; false after its report.
  bool allocate_tables(uint64_t indices, uint64_t weights);

  double step_ = 0.0;
  bool unsigned_data_ = false;
  uint32_t* index_ = nullptr;
  W* weight_ = nullptr;
};

template <class T, class R>
class ZOT_ScaleHeightPPEngine : public ZOT_ScaleHeightEngine {
 public:
  using W = ZOT_ScaleWeight<R>;
  using ZOT_ScaleHeightEngine::ZOT_ScaleHeightEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool on_end() override;

 protected:
  // The one line of the window.
  const T* window() const {
    return reinterpret_cast<const T*>(ring_->rows()[0] + ring_->left_margin_bytes());
  }

  ZOT_RingBufferOutlineCopy* ring_ = nullptr;
  uint32_t samples_per_line_ = 0;
  bool unsigned_data_ = false;
};

}  // namespace zot

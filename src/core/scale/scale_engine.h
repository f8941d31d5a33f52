// What every scaling engine stands on: the width and height pass bases, the header checks the engines
// share, and the safe conversions of running positions to pixel indices.
#pragma once

#include <cstdint>
#include <utility>

#include "core/scale/fixedreal.h"
#include "framework/base/create.h"
#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"
#include "framework/manager/manager.h"

namespace zot {

// Raw u_integer or s_integer lines of 1 bit and 1 sample, or of 8 or 16 bits with any samples.
bool is_nn_scalable(const ZOT_Header& header);
// Raw u_integer or s_integer lines of exactly `bits` bits per sample, without a palette.
bool is_sample_scalable(const ZOT_Header& header, uint16_t bits);
// The header's line and whole plane fit 32-bit sizes (what the buffers can hold).
bool is_plane_addressable(const ZOT_Header& header);

// A source engine that can be scaled at all.
inline bool has_header(ZOT_Engine* src) {
  return src != nullptr && src->header() != nullptr;
}

// Two one-axis passes: the height pass first when it reduces the height (fewer lines for the width
// pass), else the width pass first. Each pass takes the engine before it and returns the new one.
template <class WidthPass, class HeightPass>
ZOT_Engine* two_passes(ZOT_Engine* src, uint32_t height, WidthPass width_pass, HeightPass height_pass) {
  if (height < src->header()->height()) return width_pass(height_pass(src));
  return height_pass(width_pass(src));
}

// trunc(p) as an index in [0, last]. Running sums can overshoot the last pixel at extreme ratios, and a
// double beyond the range of uint32 (or NaN) has no defined conversion, so both are clamped first.
inline uint32_t clamp_index(double p, uint32_t last) {
  if (!(p < static_cast<double>(last))) return last;
  if (!(p > 0.0)) return 0;
  return static_cast<uint32_t>(p);
}

// Passes over the source lines from *consumed up to `height`, counting them. A reducing engine whose
// last target line came from a line above the source's last draws the rest through all the same, so
// that the stages before it see their data to its end: data cut short below the last line a reduced
// image takes is damaged at every size, as it is at full size.
bool pass_over_rest(ZOT_SrcBuffer* src, uint32_t* consumed, uint32_t height);

// True when source / target, in double, is a whole number k within the double epsilon.
bool is_exact_ratio(uint32_t source, uint32_t target, uint32_t* k);

// The sample types the arithmetic engines are instantiated for.
enum class ZOT_SampleKind { other, u8, u16, s8, s16 };
ZOT_SampleKind sample_kind(const ZOT_Header& header);

// The build order every scaling creator follows: a reader on src, a destination proxy, the engine made
// and initiated with (src's header, reader, proxy, args...), then the connect step.
template <class E, class... A>
ZOT_Engine* build_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, A&&... args) {
  ZOT_Manager* m = creator.manager();
  ZOT_SrcBuffer* reader = src->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? m->create_dst_buffer_proxy() : nullptr;
  E* e = proxy != nullptr ? create<E>(m, src->header(), reader, proxy, std::forward<A>(args)...) : nullptr;
  return creator.connect_engine(e, reader, proxy);
}

// The same for engine templates over a sample type T and an arithmetic R (fixed point or double),
// chosen from src's header; null when the header has no instance.
template <template <class, class> class E, class... A>
ZOT_Engine* build_sample_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, bool use_fixed, A&&... args) {
  using F = ZOT_FixedRealImpl<int, 12>;
  switch (sample_kind(*src->header())) {
    case ZOT_SampleKind::u8:
      return use_fixed ? build_engine<E<uint8_t, F>>(creator, src, args...)
                       : build_engine<E<uint8_t, double>>(creator, src, args...);
    case ZOT_SampleKind::u16:
      return use_fixed ? build_engine<E<uint16_t, F>>(creator, src, args...)
                       : build_engine<E<uint16_t, double>>(creator, src, args...);
    case ZOT_SampleKind::s8:
      return use_fixed ? build_engine<E<int8_t, F>>(creator, src, args...)
                       : build_engine<E<int8_t, double>>(creator, src, args...);
    case ZOT_SampleKind::s16:
      return use_fixed ? build_engine<E<int16_t, F>>(creator, src, args...)
                       : build_engine<E<int16_t, double>>(creator, src, args...);
    default:
      return nullptr;
  }
}

// A width pass: each line resampled, the number of lines kept.
class ZOT_ScaleWidthEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  // One source line passed over.
  bool skip() override;

 protected:
  uint32_t src_width_ = 0;
  uint32_t dst_width_ = 0;
  uint32_t samples_ = 0;
  uint32_t src_line_bytes_ = 0;
  uint32_t dst_line_bytes_ = 0;
};

// A height pass: whole lines combined, their length kept.
class ZOT_ScaleHeightEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);

 protected:
  uint32_t src_height_ = 0;
  uint32_t dst_height_ = 0;
  uint32_t line_bytes_ = 0;
  double position_ = 0.0;
  double step_ = 0.0;
  uint32_t consumed_ = 0;
  uint32_t produced_ = 0;
};

}  // namespace zot

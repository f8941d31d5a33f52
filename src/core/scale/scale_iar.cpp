// Integer-ratio average reduction engines and their creators.
#include "core/scale/scale_iar.h"

#include <limits>
#include <type_traits>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

namespace {

// i when k = 2^i for i from 1 to 31, else 0.
uint32_t shift_of(uint32_t k) {
  // 8 gives 3, while 6 and 1 both give 0. The result 0 sends mean() to its division, which is also
  // right for k = 1.
  for (uint32_t i = 1; i < 32; ++i) {
    if (k == (1u << i)) return i;
  }
  return 0;
}

// (sum + k / 2) / k rounded down, by a shift for powers of two. Signed sums round down in the
// division too (not toward zero), so both paths agree and a flat area keeps its value.
template <class T, class A>
inline T mean(A sum, uint32_t k, uint32_t shift) {
  // Adding half of k turns rounding down into rounding to nearest: for k = 4 a sum of 10 becomes
  // 12 and gives 3, for k = 5 a sum of 12 becomes 14 and gives 2.
  A rounded = sum + static_cast<A>(k / 2);
  // The shift of a negative sum rounds down: for k = 4 a sum of -10 becomes -8 and gives -2, so
  // the half -2.5 goes up as it does for positive values.
  if (shift != 0) return static_cast<T>(rounded >> shift);
  A q = rounded / static_cast<A>(k);
  if constexpr (std::is_signed_v<A>) {
    // Division cuts toward zero, so a negative quotient with a remainder is one too high. For k =
    // 3 a sum of -8 becomes -7, the division gives -2, and the correction makes it -3.
    if (rounded < 0 && q * static_cast<A>(k) != rounded) --q;
  }
  return static_cast<T>(q);
}

// Whether k samples of T's extreme plus k / 2 overflow a 32-bit accumulator.
template <class T>
bool needs_wide(uint64_t k) {
  // For signed types the negative end has the larger magnitude, 128 against 127 for 8 bits, so it
  // sets the bound.
  uint64_t extreme = std::is_signed_v<T> ? uint64_t{1} << (8 * sizeof(T) - 1) : std::numeric_limits<T>::max();
  uint64_t limit = std::is_signed_v<T> ? uint64_t{INT32_MAX} : uint64_t{UINT32_MAX};
  // The rounding term counts too, since mean() adds it in the same type. For int16_t, k = 65535
  // reaches exactly 2147483647 and stays at 32 bits; 65536 needs 64. The test itself runs in 64
  // bits and cannot wrap for a 32-bit k.
  return k * extreme + k / 2 > limit;
}

// Builds the instance for src's sample type with a 32- or 64-bit accumulator; null without an instance.
template <template <class, class> class E>
ZOT_Engine* build_average(ZOT_EngineCreator& creator, ZOT_Engine* src, uint32_t target, uint32_t k) {
  const ZOT_Header& h = *src->header();
  uint16_t bits = h.bits_per_sample();
  // Whatever is not u_integer takes the signed instance; a header that is not integer at all is
  // then refused by that engine's initiate.
  bool unsigned_data = h.data_type() == ZOT_DataType::u_integer;
  if (bits == 8) {
    if (unsigned_data) {
      // k only picks the accumulator here. The engine is handed the target size and derives its
      // own factor from it, so k must equal source size / target, as average_engine computes it.
      return needs_wide<uint8_t>(k) ? build_engine<E<uint8_t, uint64_t>>(creator, src, target)
                                    : build_engine<E<uint8_t, uint32_t>>(creator, src, target);
    }
    return needs_wide<int8_t>(k) ? build_engine<E<int8_t, int64_t>>(creator, src, target)
                                 : build_engine<E<int8_t, int32_t>>(creator, src, target);
  }
  if (bits == 16) {
    if (unsigned_data) {
      return needs_wide<uint16_t>(k) ? build_engine<E<uint16_t, uint64_t>>(creator, src, target)
                                     : build_engine<E<uint16_t, uint32_t>>(creator, src, target);
    }
    return needs_wide<int16_t>(k) ? build_engine<E<int16_t, int64_t>>(creator, src, target)
                                  : build_engine<E<int16_t, int32_t>>(creator, src, target);
  }
  return nullptr;
}

// The operations' shared steps; `size` is the source width or height.
template <template <class, class> class E>
ZOT_Engine* average_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, uint32_t factor, bool width,
                           const char* text) {
  if (!has_header(src) || factor == 0) {
    ZOT_REPORT(creator.manager(), ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  // Nothing to reduce: src itself is returned, before the check of its sample size, so a factor of
  // 1 passes with other formats too.
  if (factor == 1) return src;
  uint32_t size = width ? src->header()->width() : src->header()->height();
  // The target is rounded down and the run length is then taken from it, so it can exceed the
  // requested factor: 11 pixels by 4 give a target of 2 and runs of 11 / 2 = 5.
  uint32_t target = size / factor;
  // A factor larger than the source reduces it to a single pixel or line: 3 by 10 gives target 1
  // and a run of 3.
  if (target == 0) target = 1;
  uint16_t bits = src->header()->bits_per_sample();
  if (bits != 8 && bits != 16) {
    ZOT_REPORT(creator.manager(), ZOT_StatusCode::error_unsupported, text);
    return nullptr;
  }
  return build_average<E>(creator, src, target, size / target);
}

}  // namespace

ZOT_Engine* ZOT_ScaleWidthIAR::engine(ZOT_Engine* src, uint32_t factor) {
  return average_engine<ZOT_ScaleWidthIAREngine>(*this, src, factor, true, "ZOT_ScaleWidthIAR::engine()");
}

ZOT_Engine* ZOT_ScaleHeightIAR::engine(ZOT_Engine* src, uint32_t factor) {
  return average_engine<ZOT_ScaleHeightIAREngine>(*this, src, factor, false, "ZOT_ScaleHeightIAR::engine()");
}

// ---- width

template <class T, class A>
bool ZOT_ScaleWidthIAREngine<T, A>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                             uint32_t width) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthIAREngine::initiate()");
    return false;
  }
  // The base call has to come first, as it fills src_width_ and dst_width_, from which the factor
  // is taken below.
  if (!ZOT_ScaleWidthEngine::initiate(header, src, dst, width)) return false;
  // is_sample_scalable accepts both integer types, so the signedness of T is matched separately;
  // reading signed samples as unsigned would give wrong means.
  bool type_matches = std::is_signed_v<T> == (header->data_type() == ZOT_DataType::s_integer);
  if (!is_sample_scalable(*header, 8 * sizeof(T)) || !type_matches) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthIAREngine::initiate()");
    return false;
  }
  // The same quotient that build_average used to choose A, which keeps the sums within the
  // accumulator. The target must not exceed the source width, or the factor would be 0.
  factor_ = src_width_ / dst_width_;
  shift_ = shift_of(factor_);
  return true;
}

template <class T, class A>
bool ZOT_ScaleWidthIAREngine<T, A>::execute() {
  const uint8_t* in = src_->get();
  if (in == nullptr) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    // The source line is already held at this point and has to be given back before leaving.
    src_->release_unit();
    return false;
  }
  const T* s = reinterpret_cast<const T*>(in);
  T* d = reinterpret_cast<T*>(out);
  const uint32_t k = factor_, n = samples_;
  for (uint32_t i = 0; i < dst_width_; ++i) {
    // Widened to size_t before multiplying, so the offset does not wrap at 32 bits. With 11 pixels
    // and k = 5, blocks start at pixels 0 and 5, and pixel 10 goes into no mean.
    const T* block = s + size_t{i} * k * n;
    for (uint32_t c = 0; c < n; ++c) {
      A sum = 0;
      // Samples of a pixel lie side by side, so sample c of the next pixel is n further on and
      // each channel gets a mean of its own.
      for (uint32_t m = 0; m < k; ++m) sum += block[size_t{m} * n + c];
      *d++ = mean<T>(sum, k, shift_);
    }
  }
  // Released on its own line so that a failure here does not keep the output line from being
  // released.
  bool in_released = src_->release_unit();
  return dst_->release(dst_line_bytes_) && in_released;
}

// ---- height

template <class T, class A>
bool ZOT_ScaleHeightIAREngine<T, A>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                              ZOT_DstBuffer* dst, uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightIAREngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleHeightEngine::initiate(header, src, dst, height)) return false;
  bool type_matches = std::is_signed_v<T> == (header->data_type() == ZOT_DataType::s_integer);
  if (!is_sample_scalable(*header, 8 * sizeof(T)) || !type_matches) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleHeightIAREngine::initiate()");
    return false;
  }
  samples_per_line_ = header->samples_per_pixel() * header->width();
  factor_ = src_height_ / dst_height_;
  shift_ = shift_of(factor_);
  // One sum per sample of a line, allocated once, reused for each target line and freed in
  // on_end().
  accumulator_ = static_cast<A*>(manager()->allocate(size_t{samples_per_line_} * sizeof(A)));
  return accumulator_ != nullptr;
}

template <class T, class A>
bool ZOT_ScaleHeightIAREngine<T, A>::execute() {
  if (produced_ >= dst_height_) return false;
  // Counted before any buffer is asked for, so an attempt that fails below still uses up its
  // target line.
  ++produced_;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  const uint32_t n = samples_per_line_;
  A* acc = accumulator_;
  for (uint32_t line = 0; line < factor_; ++line) {
    const uint8_t* in = src_->get();
    if (in == nullptr) {
      // The output line was taken before the source lines, so on failure it is handed back with
      // zero bytes.
      dst_->release(0);
      return false;
    }
    const T* s = reinterpret_cast<const T*>(in);
    if (line == 0) {
      // The first line overwrites the sums of the previous target line, so the accumulator needs
      // no clearing, not even after its allocation.
      for (uint32_t j = 0; j < n; ++j) acc[j] = s[j];
    } else {
      for (uint32_t j = 0; j < n; ++j) acc[j] += s[j];
    }
    ++consumed_;
    if (!src_->release_unit()) {
      dst_->release(0);
      return false;
    }
  }
  T* d = reinterpret_cast<T*>(out);
  for (uint32_t j = 0; j < n; ++j) d[j] = mean<T>(acc[j], factor_, shift_);
  return dst_->release(line_bytes_);
}

// One target line stands for factor_ source lines, so that many are passed over without being
// summed. A later execute() then starts at the right source line.
template <class T, class A>
bool ZOT_ScaleHeightIAREngine<T, A>::skip() {
  if (produced_ >= dst_height_) return false;
  ++produced_;
  for (uint32_t line = 0; line < factor_; ++line) {
    if (!src_->skip()) return false;
    ++consumed_;
  }
  return true;
}

template <class T, class A>
bool ZOT_ScaleHeightIAREngine<T, A>::on_end() {
  manager()->deallocate(accumulator_);
  accumulator_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

// The templates are defined in this file, so other files can use only these instances. They must
// cover the pairs build_average chooses, with A signed exactly when T is, since mean() corrects
// its rounding by the sign of A.
template class ZOT_ScaleWidthIAREngine<uint8_t, uint32_t>;
template class ZOT_ScaleWidthIAREngine<uint8_t, uint64_t>;
template class ZOT_ScaleWidthIAREngine<uint16_t, uint32_t>;
template class ZOT_ScaleWidthIAREngine<uint16_t, uint64_t>;
template class ZOT_ScaleWidthIAREngine<int8_t, int32_t>;
template class ZOT_ScaleWidthIAREngine<int8_t, int64_t>;
template class ZOT_ScaleWidthIAREngine<int16_t, int32_t>;
template class ZOT_ScaleWidthIAREngine<int16_t, int64_t>;
template class ZOT_ScaleHeightIAREngine<uint8_t, uint32_t>;
template class ZOT_ScaleHeightIAREngine<uint8_t, uint64_t>;
template class ZOT_ScaleHeightIAREngine<uint16_t, uint32_t>;
template class ZOT_ScaleHeightIAREngine<uint16_t, uint64_t>;
template class ZOT_ScaleHeightIAREngine<int8_t, int32_t>;
template class ZOT_ScaleHeightIAREngine<int8_t, int64_t>;
template class ZOT_ScaleHeightIAREngine<int16_t, int32_t>;
template class ZOT_ScaleHeightIAREngine<int16_t, int64_t>;

}  // namespace zot

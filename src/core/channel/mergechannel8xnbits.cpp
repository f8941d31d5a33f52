// Interleaves sources of whole-byte samples: pixel x holds the samples of pixel x of every source in turn.
#include "core/channel/mergechannel8xnbits.h"

#include "core/operation/versiongate.h"
#include "framework/manager/manager.h"

namespace zot {
namespace {

// N one-channel planes, sample by sample.
template <class T, int N>
void interleave(const uint8_t* const* lines, T* out, uint32_t width) {
  // The pointers have the sample type, so x counts samples and not bytes. With N = 3 the output
  // runs a0 b0 c0 a1 b1 c1.
  const T* in[N];
  for (int k = 0; k < N; ++k) in[k] = reinterpret_cast<const T*>(lines[k]);
  for (uint32_t x = 0; x < width; ++x, out += N) {
    for (int k = 0; k < N; ++k) out[k] = in[k][x];
  }
}

}  // namespace

template <class T>
bool ZOT_MergeChannel8xNbitsEngine<T>::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                                ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst,
                                                const ZOT_ColorType* colour) {
  if (!ZOT_VERSION_GATE(manager(), "ZOT_MergeChannel8xNbitsEngine::initiate()")) return false;
  // The base runs first because it makes sure that all sources share one sample width; after that,
  // testing headers[0] is enough.
  if (!ZOT_MergeChannelEngine::initiate(headers, srcs, dst, colour)) return false;
  // merge_line() steps through the lines in units of T, so another width would put every sample
  // after the first in the wrong place.
  if (headers[0]->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MergeChannel8xNbitsEngine::initiate()");
    return false;
  }
  channels_ = static_cast<uint16_t*>(manager()->allocate(sizeof(uint16_t) * headers.size()));
  if (channels_ == nullptr) return false;
  // Stays true only while each source has one channel; merge_line() then may use the fixed-count
  // loops.
  planes_ = true;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    channels_[i] = headers[i]->samples_per_pixel();
    planes_ = planes_ && channels_[i] == 1;
  }
  return true;
}

template <class T>
bool ZOT_MergeChannel8xNbitsEngine<T>::on_end() {
  // channels_ goes back to the manager before the base ends its own part, and the null set next
  // keeps a second call from freeing it twice.
  if (channels_ != nullptr) manager()->deallocate(channels_);
  channels_ = nullptr;
  return ZOT_MergeChannelEngine::on_end();
}

template <class T>
void ZOT_MergeChannel8xNbitsEngine<T>::merge_line(uint8_t* out_line) {
  T* out = reinterpret_cast<T*>(out_line);
  const std::size_t n = inputs();
  // Only 2, 3, 4 and 6 planes have a fixed loop; 5 planes, for example, drop through to the
  // general loop, which gives the same order.
  if (planes_) {
    switch (n) {
      case 2:
        return interleave<T, 2>(lines_, out, width_);
      case 3:
        return interleave<T, 3>(lines_, out, width_);
      case 4:
        return interleave<T, 4>(lines_, out, width_);
      case 6:
        return interleave<T, 6>(lines_, out, width_);
      default:
        break;
    }
  }
  for (uint32_t x = 0; x < width_; ++x) {
    for (std::size_t j = 0; j < n; ++j) {
      // Each source advances by its own channel count. With sources of 3 and 1 channels, pixel 2
      // takes samples 6, 7 and 8 of the first and then sample 2 of the second. The 64-bit product
      // keeps the offset from wrapping on wide lines.
      const T* in = reinterpret_cast<const T*>(lines_[j]) + uint64_t{x} * channels_[j];
      for (uint16_t c = 0; c < channels_[j]; ++c) *out++ = in[c];
    }
  }
}

ZOT_Engine* ZOT_MergeChannel8xNbits::engine(const ZOT_Vector<ZOT_Engine*>& sources,
                                            const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_MergeChannel8xNbits::engine()";
  if (has_null_source(manager(), sources, kText)) return nullptr;
  // An empty vector passes the null test above, so it has to be caught before back() is used.
  if (sources.empty() || sources.back()->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  // The instance follows the last source's sample format; formats without one are refused here
  // rather than left as a null result the caller could take for success.
  const ZOT_Header* last = sources.back()->header();
  // Looking at one source is enough here: the engine's initiate() refuses sources whose formats
  // differ.
  const ZOT_DataType* type = last->data_type();
  const bool u = type == ZOT_DataType::u_integer, s = type == ZOT_DataType::s_integer;
  switch (last->bits_per_sample()) {
    // Signed and unsigned samples share an instance because their bits are only copied; the 32-bit
    // case takes floating samples for the same reason.
    case 8:
      if (u || s)
        return append_merge_engine<ZOT_MergeChannel8xNbitsEngine<uint8_t>>(*this, sources, colour, kText);
      break;
    case 16:
      if (u || s)
        return append_merge_engine<ZOT_MergeChannel8xNbitsEngine<uint16_t>>(*this, sources, colour, kText);
      break;
    case 32:
      if (u || s || type == ZOT_DataType::floating) {
        return append_merge_engine<ZOT_MergeChannel8xNbitsEngine<uint32_t>>(*this, sources, colour, kText);
      }
      break;
    // Every other width arrives here, and the engine's own width test then refuses all but 64
    // bits.
    default:
      return append_merge_engine<ZOT_MergeChannel8xNbitsEngine<uint64_t>>(*this, sources, colour, kText);
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
  return nullptr;
}

}  // namespace zot

// One channel of whole-byte samples, chosen by sample size.
#include "core/channel/select1channel8xnbits.h"
#include "core/operation/versiongate.h"

#include "core/operation/appendengine.h"
#include "framework/manager/manager.h"

namespace zot {

// Copies one channel out of interleaved pixels whose samples are 8, 16, 32 or 64 bits wide. The
// creator picks the instance whose T matches the source's sample width; initiate checks the
// request, stores the channel count, channel and width, and narrows the output header to one
// channel. process_line then relies on those stored fields, starting at the chosen sample and
// stepping by the source's channel count.
template <class T>
bool ZOT_Select1Channel8xNBitsEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                  ZOT_DstBuffer* dst, uint16_t channel,
                                                  const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_Select1Channel8xNBitsEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  if (channel >= header->samples_per_pixel() || colour == nullptr || colour->channels() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  // process_line walks the line as an array of T, so a different width would misplace each sample:
  // the uint16_t instance takes 16 bits only.
  if (header->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  channels_ = header->samples_per_pixel();
  channel_ = channel;
  width_ = header->width();
  header_.samples_per_pixel(1);
  header_.color_type(colour);
  return set_output_line();
}

ZOT_Engine* ZOT_Select1Channel8xNBits::engine(ZOT_Engine* src, uint16_t channel,
                                              const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Select1Channel8xNBits::engine()");
    return nullptr;
  }
  // A one-channel source comes back itself, before channel or colour is looked at.
  if (src->header()->samples_per_pixel() == 1) return src;
  switch (src->header()->bits_per_sample()) {
    case 8:
      return append_engine<ZOT_Select1Channel8xNBitsEngine<uint8_t>>(*this, src, channel, colour);
    case 16:
      return append_engine<ZOT_Select1Channel8xNBitsEngine<uint16_t>>(*this, src, channel, colour);
    case 32:
      return append_engine<ZOT_Select1Channel8xNBitsEngine<uint32_t>>(*this, src, channel, colour);
    // Widths other than 8, 16 and 32 all land here, and this instance's initiate accepts only 64.
    default:
      return append_engine<ZOT_Select1Channel8xNBitsEngine<uint64_t>>(*this, src, channel, colour);
  }
}

}  // namespace zot

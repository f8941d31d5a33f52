// Several adjacent channels of whole-byte samples.
#include "core/channel/selectnchannel8xnbits.h"
#include "core/operation/versiongate.h"

#include <cstring>

#include "core/channel/channelrun.h"
#include "core/operation/linestep.h"
#include "framework/manager/manager.h"

namespace zot {

// Copies a run of adjacent channels out of interleaved pixels with samples of 1, 2, 4 or 8 bytes.
// initiate validates the run and the sample width, rewrites the output header and stores the
// geometry of both lines. execute turns that geometry into byte strides and copies one block per
// pixel, which works because the selected channels lie side by side. No sample is interpreted, so
// the data type does not matter.
bool ZOT_SelectNChannel8xNbitsEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                               ZOT_DstBuffer* dst, uint16_t first, uint16_t count,
                                               const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_SelectNChannel8xNbitsEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  channels_ = header->samples_per_pixel();
  bits_ = header->bits_per_sample();
  if (!is_channel_run(channels_, first, count, colour)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  // execute derives the sample size as bits_ / 8, which is exact only for whole-byte widths.
  if (!header->is_raw() || (bits_ != 8 && bits_ != 16 && bits_ != 32 && bits_ != 64)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  describe_channel_run(header_, count, colour);
  first_ = first;
  count_ = count;
  width_ = header->width();
  src_line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  // header_ gives the output size only once describe_channel_run has changed it; the source size
  // above comes from the untouched input header.
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  return src_->block_bytes(src_line_bytes_) && dst_->block_bytes(line_bytes_);
}

bool ZOT_SelectNChannel8xNbitsEngine::execute() {
  // Strides in 32 bits: a pixel of 65535 samples of 8 bytes is still addressed exactly.
  const uint32_t s = bits_ / 8;
  const uint32_t in_stride = uint32_t{channels_} * s, out_stride = uint32_t{count_} * s;
  // With 4 channels of 16 bits, first 1 and count 2, s is 2, in_stride 8, out_stride 4 and skip 2:
  // pixel 0 copies bytes 2 to 5, pixel 1 bytes 10 to 13.
  const uint32_t skip = uint32_t{first_} * s;
  return line_step(src_, dst_, line_bytes_, [&](const uint8_t* in, uint8_t* out) {
    in += skip;
    for (uint32_t x = 0; x < width_; ++x, in += in_stride, out += out_stride)
      std::memcpy(out, in, out_stride);
  });
}

ZOT_Engine* ZOT_SelectNChannel8xNbits::engine(ZOT_Engine* src, uint16_t first, uint16_t count,
                                              const ZOT_ColorType* colour) {
  return append_channel_run<ZOT_SelectNChannel8xNbitsEngine>(*this, src, first, count, colour,
                                                             "ZOT_SelectNChannel8xNbits::engine()");
}

}  // namespace zot

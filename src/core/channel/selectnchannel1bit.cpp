// Several adjacent channels of a 1-bit image, bit by bit.
#include "core/channel/selectnchannel1bit.h"
#include "core/operation/versiongate.h"

#include <cstring>

#include "core/channel/bitline.h"
#include "core/channel/channelrun.h"
#include "core/operation/linestep.h"
#include "framework/manager/manager.h"

namespace zot {

// Copies a run of adjacent channels out of interleaved 1-bit pixels and packs the result without
// gaps between pixels. initiate checks the run and the format, rewrites the output header, and
// stores the run, the width and the output line size. execute depends on those fields and handles
// lines through line_step, testing source bits and setting the matching output bits.
bool ZOT_SelectNChannel1bitEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                            uint16_t first, uint16_t count, const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_SelectNChannel1bitEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  channels_ = header->samples_per_pixel();
  if (!is_channel_run(channels_, first, count, colour)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  if (!header->is_raw() || header->bits_per_sample() != 1 || header->data_type() != ZOT_DataType::u_integer) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  describe_channel_run(header_, count, colour);
  first_ = first;
  count_ = count;
  width_ = header->width();
  // Read from header_, not header, and only after describe_channel_run, so that it is the size of
  // the narrowed output line.
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  return src_->block_bytes(static_cast<uint32_t>(header->line_bytes())) && dst_->block_bytes(line_bytes_);
}

bool ZOT_SelectNChannel1bitEngine::execute() {
  return line_step(src_, dst_, line_bytes_, [this](const uint8_t* in, uint8_t* out) {
    // The loop below sets bits but does not clear them, so the line must start as zeros; padding
    // bits after the last pixel stay zero too.
    std::memset(out, 0, line_bytes_);
    uint64_t o = 0;
    for (uint32_t x = 0; x < width_; ++x) {
      // With 4 channels, first 1 and count 2, pixel 3 starts at bit 3 x 4 + 1 = 13, and bits 13
      // and 14 go to output bits 6 and 7.
      uint64_t s = uint64_t{x} * channels_ + first_;
      for (uint16_t i = 0; i < count_; ++i, ++o) {
        if (line_bit(in, s + i)) set_line_bit(out, o);
      }
    }
  });
}

ZOT_Engine* ZOT_SelectNChannel1bit::engine(ZOT_Engine* src, uint16_t first, uint16_t count,
                                           const ZOT_ColorType* colour) {
  return append_channel_run<ZOT_SelectNChannel1bitEngine>(*this, src, first, count, colour,
                                                          "ZOT_SelectNChannel1bit::engine()");
}

}  // namespace zot

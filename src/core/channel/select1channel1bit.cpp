// One channel of a 1-bit image, bit by bit; 3- and 4-channel lines take 8 pixels per step.
#include "core/channel/select1channel1bit.h"
#include "core/operation/versiongate.h"

#include <cstring>

#include "core/channel/bitline.h"
#include "core/operation/appendengine.h"
#include "core/operation/linestep.h"
#include "framework/manager/manager.h"

namespace zot {
namespace {

// The bits of channel k of the 8 pixels packed in the top 8 x N bits of w, as one byte.
template <int N>
inline uint8_t gather_channel(uint32_t w, int k) {
  uint8_t b = 0;
  // Pixel 0 lies at the top of w. For N = 3, k = 1 and p = 2 the shift is 23 - 7 = 16, and the bit
  // found goes to bit 5 of b.
  for (int p = 0; p < 8; ++p) b |= static_cast<uint8_t>(((w >> (8 * N - 1 - (N * p + k))) & 1u) << (7 - p));
  return b;
}

template <int N>
uint32_t select_groups(const uint8_t* in, uint8_t* out, uint32_t groups, int k) {
  for (uint32_t g = 0; g < groups; ++g, in += N) {
    uint32_t w = 0;
    // The first byte ends up highest, which keeps the pixels in line order. Four bytes just fill
    // w; with three, its top byte stays zero.
    for (int i = 0; i < N; ++i) w = (w << 8) | in[i];
    out[g] = gather_channel<N>(w, k);
  }
  // Returns pixels, not groups, so that the caller can go on from there bit by bit.
  return groups * 8;
}

}  // namespace

bool ZOT_Select1Channel1bitEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                            uint16_t channel, const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_Select1Channel1bitEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  channels_ = header->samples_per_pixel();
  // The channel index starts at 0, so it must be below the channel count, and the colour must
  // describe the single channel that is left.
  if (channel >= channels_ || colour == nullptr || colour->channels() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  if (!header->is_raw() || header->bits_per_sample() != 1 || header->data_type() != ZOT_DataType::u_integer) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // header_ describes the output while header still describes the source; the two line sizes below
  // come from one each.
  header_.samples_per_pixel(1);
  header_.color_type(colour);
  channel_ = channel;
  width_ = header->width();
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  return src_->block_bytes(static_cast<uint32_t>(header->line_bytes())) && dst_->block_bytes(line_bytes_);
}

void ZOT_Select1Channel1bitEngine::select_line(const uint8_t* in, uint8_t* out) const {
  // Besides preparing the line for set_line_bit(), this leaves the unused bits after the last
  // pixel at zero.
  std::memset(out, 0, line_bytes_);
  uint32_t x = 0;
  if (channels_ == 3) x = select_groups<3>(in, out, width_ / 8, channel_);
  if (channels_ == 4) x = select_groups<4>(in, out, width_ / 8, channel_);
  // Finishes what the groups leave over: at width 21 with 3 channels, two groups cover 16 pixels
  // and this loop does the last 5. For other channel counts x is still 0 and the loop does the
  // whole line.
  for (; x < width_; ++x) {
    // Pixel x starts at bit x * channels_, so with 4 channels, channel 2 of pixel 5 is bit 22. The
    // product is taken in 64 bits so that it cannot wrap.
    if (line_bit(in, uint64_t{x} * channels_ + channel_)) set_line_bit(out, x);
  }
}

bool ZOT_Select1Channel1bitEngine::execute() {
  // The buffers are left to line_step(); the lambda only turns one source line into one output
  // line.
  return line_step(src_, dst_, line_bytes_,
                   [this](const uint8_t* in, uint8_t* out) { select_line(in, out); });
}

ZOT_Engine* ZOT_Select1Channel1bit::engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Select1Channel1bit::engine()");
    return nullptr;
  }
  // With a single channel there is nothing to pick out, so no engine is added and channel and
  // colour go unused.
  if (src->header()->samples_per_pixel() == 1) return src;
  return append_engine<ZOT_Select1Channel1bitEngine>(*this, src, channel, colour);
}

}  // namespace zot

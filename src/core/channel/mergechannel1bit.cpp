// Interleaves 1-bit planes: pixel x of plane k becomes bit x * n + k of the merged line.
#include "core/channel/mergechannel1bit.h"

#include <array>
#include <cstring>

#include "core/channel/bitline.h"
#include "core/operation/versiongate.h"
#include "framework/manager/manager.h"

namespace zot {
namespace {

// spread<N>[b]: the 8 bits of b placed N bits apart at the top of an 8 x N-bit word, so that the
// planes' bytes, shifted right by their plane number and ORed, give N output bytes.
template <int N>
constexpr std::array<uint32_t, 256> make_spread() {
  std::array<uint32_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    for (int p = 0; p < 8; ++p) {
      if (b & (0x80 >> p)) t[b] |= 1u << (8 * N - 1 - N * p);
    }
  }
  return t;
}
constexpr std::array<uint32_t, 256> kSpread3 = make_spread<3>();
constexpr std::array<uint32_t, 256> kSpread4 = make_spread<4>();

template <int N>
uint32_t merge_groups(const uint8_t* const* lines, uint8_t* out, uint32_t groups,
                      const std::array<uint32_t, 256>& spread) {
  for (uint32_t g = 0; g < groups; ++g, out += N) {
    uint32_t w = 0;
    for (int k = 0; k < N; ++k) w |= spread[lines[k][g]] >> k;
    for (int i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(w >> (8 * (N - 1 - i)));
  }
  return groups * 8;
}

}  // namespace

bool ZOT_MergeChannel1bitEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                          ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst,
                                          const ZOT_ColorType* colour) {
  if (!ZOT_VERSION_GATE(manager(), "ZOT_MergeChannel1bitEngine::initiate()")) return false;
  if (!ZOT_MergeChannelEngine::initiate(headers, srcs, dst, colour)) return false;
  bool planes = headers[0]->data_type() == ZOT_DataType::u_integer && headers[0]->bits_per_sample() == 1;
  for (const ZOT_Header* h : headers) planes = planes && h->samples_per_pixel() == 1;
  if (!planes) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MergeChannel1bitEngine::initiate()");
    return false;
  }
  return true;
}

void ZOT_MergeChannel1bitEngine::merge_line(uint8_t* out) {
  std::memset(out, 0, line_bytes_);
  const uint32_t n = static_cast<uint32_t>(inputs());
  uint32_t x = 0;
  if (n == 3) x = merge_groups<3>(lines_, out, width_ / 8, kSpread3);
  if (n == 4) x = merge_groups<4>(lines_, out, width_ / 8, kSpread4);
  for (; x < width_; ++x) {
    for (uint32_t k = 0; k < n; ++k) {
      if (line_bit(lines_[k], x)) set_line_bit(out, uint64_t{x} * n + k);
    }
  }
}

ZOT_Engine* ZOT_MergeChannel1bit::engine(const ZOT_Vector<ZOT_Engine*>& sources,
                                         const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_MergeChannel1bit::engine()";
  if (has_null_source(manager(), sources, kText)) return nullptr;
  return append_merge_engine<ZOT_MergeChannel1bitEngine>(*this, sources, colour, kText);
}

}  // namespace zot

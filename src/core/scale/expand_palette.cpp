// Palette expansion: a table of every possible index's pixel, then one table copy per pixel.
#include "core/scale/expand_palette.h"

#include <cstring>

#include "core/scale/scale_engine.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

// A missing source or header is reported and gives null, which callers must check before they use
// the result.
ZOT_Engine* ZOT_ExpandPalette::engine(ZOT_Engine* src) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ExpandPalette::engine()");
    return nullptr;
  }
  if (src->header()->palette().empty()) return src;
  return build_engine<ZOT_ExpandPaletteEngine>(*this, src);
}

bool ZOT_ExpandPaletteEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  const char* text = "ZOT_ExpandPaletteEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  const ZOT_Header::ZOT_Palette& palette = header->palette();
  uint16_t bits = header->bits_per_sample();
  bool index_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  // process_line() reads one index per pixel, hence the single sample. The accepted depths also
  // keep the shift for entries_ defined and let 8 / b divide a byte evenly.
  if (palette.empty() || !palette.is_valid() || !index_ok || header->samples_per_pixel() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  width_ = header->width();
  index_bits_ = bits;
  entries_ = 1u << bits;
  pixel_bytes_ = palette.channels() * palette.bits() / 8;
  // header_ has to describe the expanded pixels before its addressability is checked.
  ZOT_Header::ZOT_Palette none(manager());
  header_.bits_per_sample(palette.bits());
  header_.samples_per_pixel(palette.channels());
  if (!header_.palette(none) || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  // An entry for each index value spares process_line() a bounds check: 4-bit indices with three
  // 8-bit channels take 16 x 3 = 48 bytes, even if the palette has only 10 colours.
  colours_ = static_cast<uint8_t*>(manager()->callocate(size_t{entries_} * pixel_bytes_));
  if (colours_ == nullptr) return false;
  // Of a palette with 300 colours, 8-bit indices reach the first 256; copying more would overrun
  // the table.
  std::memcpy(colours_, palette.data(), std::min<uint64_t>(palette.count(), entries_) * pixel_bytes_);
  return set_output_line();
}

bool ZOT_ExpandPaletteEngine::process_line(const uint8_t* src, uint8_t* dst) {
  const uint32_t n = pixel_bytes_;
  auto put = [&](uint32_t x, uint32_t index) {
    std::memcpy(dst + size_t{x} * n, colours_ + size_t{index} * n, n);
  };
  switch (index_bits_) {
    case 8:
      for (uint32_t x = 0; x < width_; ++x) put(x, src[x]);
      break;
    case 16:
      for (uint32_t x = 0; x < width_; ++x) {
        uint16_t v;
        // Copied bytewise because src need not be aligned for uint16_t; the index is taken in the
        // machine's byte order.
        std::memcpy(&v, src + 2 * size_t{x}, 2);
        put(x, v);
      }
      break;
    default: {
      const uint32_t b = index_bits_, per_byte = 8 / b, mask = (1u << b) - 1;
      for (uint32_t x = 0; x < width_; ++x) {
        // The leftmost pixel sits in the highest bits. With 2-bit indices, x = 5 reads byte 1 with
        // shift 8 - 2 x 2 = 4.
        uint32_t shift = 8 - b * (x % per_byte + 1);
        put(x, (src[x / per_byte] >> shift) & mask);
      }
    }
  }
  return true;
}

bool ZOT_ExpandPaletteEngine::on_end() {
  manager()->deallocate(colours_);
  // Cleared so that a repeated call cannot free the table twice.
  colours_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

}  // namespace zot

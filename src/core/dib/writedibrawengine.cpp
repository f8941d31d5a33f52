// Device-independent bitmap writing: the image check, the colour table and the row conversions.
#include "core/dib/writedibrawengine.h"

#include <cstring>

#include "core/bmp/bitmapfileheader.h"
#include "core/dib/bitmapinfoheader.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/dataoutput.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

constexpr uint8_t kLastByteMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kLastNibbleMask[2] = {0xFF, 0xF0};

bool is_gray(const ZOT_ColorType* c) {
  return c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse();
}

}  // namespace

// Raw unsigned samples: 1-bit gray (either polarity) or palette colour, 4-bit gray or palette colour,
// 8-bit palette colour or three-sample colour, 8-bit gray without a palette.
bool ZOT_WriteDIBRawEngine::accepts_image(const ZOT_Header& h) const {
  if (!h.is_raw() || h.data_type() != ZOT_DataType::u_integer) return false;
  const auto& palette = h.palette();
  if (!palette.empty() && palette.bits() != 8) return false;
  const ZOT_ColorType* c = h.color_type();
  if (h.bits_per_sample() == 1) {
    return is_gray(c) || (c == ZOT_ColorType::s_rgb() && !palette.empty());
  }
  if (h.bits_per_sample() == 4) {
    return h.samples_per_pixel() == 1 && (c == ZOT_ColorType::s_rgb() ? !palette.empty() : c == ZOT_ColorType::gray());
  }
  if (h.bits_per_sample() != 8) return false;
  // Rows of a colour image are read as one or three bytes per pixel, so other sample counts are refused.
  if (c == ZOT_ColorType::s_rgb()) {
    return (h.samples_per_pixel() == 1 && !palette.empty()) ||
           (h.samples_per_pixel() == 3 && palette.empty());
  }
  return c == ZOT_ColorType::gray() && palette.empty();
}

bool ZOT_WriteDIBRawEngine::is_supported_option(const ZOT_Header& h, const ZOT_WriteDIBOption& option) {
  const char* text = "ZOT_WriteDIBRawEngine::is_supported_option()";
  uint16_t bits = h.bits_per_sample();
  uint16_t spp = h.samples_per_pixel();
  bool fits;
  switch (option.bit_count) {
    case 0:
      fits = true;
      break;
    case 1:
      fits = bits == 1;
      break;
    case 8:
      fits = bits == 8 && spp == 1;
      break;
    case 16:
    case 24:
    case 32:
      fits = bits == 8 && spp == 3;
      break;
    case 4:
      fits = bits == 4;
      break;
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
      return false;
  }
  // Header sizes below the 16 bytes of size, width, height, planes and bit count exist only as the
  // 12-byte core form.
  if (!fits || (option.header_size < 16 && option.header_size != 12)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  uint32_t limit = option.header_size == 12 ? 0x7FFF : 0x7FFFFFFF;
  if (h.width() > limit || h.height() > limit) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  return true;
}

bool ZOT_WriteDIBRawEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                                     const ZOT_WriteDIBOption* option) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  if (!ZOT_WriteEngine::initiate(header, src, storage)) return false;
  if (option == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  if (!accepts_image(*header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  if (!is_supported_option(*header, *option)) return false;
  if (!image_.assign(*header)) return false;
  bit_count_ = option->bit_count;
  if (bit_count_ == 0) {
    if (header->bits_per_sample() == 1 || header->bits_per_sample() == 4) {
      bit_count_ = header->bits_per_sample();
    } else if (header->bits_per_sample() == 8) {
      bit_count_ = header->samples_per_pixel() == 1 ? 8 : 24;
    } else {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, initiate_text());
      return false;
    }
  }
  header_size_ = option->header_size;
  compression_ = option->compression;
  x_pixels_per_metre_ = option->x_pixels_per_metre;
  y_pixels_per_metre_ = option->y_pixels_per_metre;
  bottom_up_ = option->bottom_up;
  // The whole file must stay within the 32-bit sizes of its headers.
  uint64_t stride64 = ((uint64_t{header->width()} * bit_count_ + 7) / 8 + 3) & ~uint64_t{3};
  uint64_t area = 0, file = 0;
  if (!checked_mul(stride64, header->height(), &area) ||
      !checked_add(area, 14 + uint64_t{header_size_} + 256 * 4, &file)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_WriteDIBRawEngine::is_supported_option()");
    return false;
  }
  stride_ = static_cast<uint32_t>(stride64);
  if (!write_header()) return false;
  row_ = static_cast<uint8_t*>(manager()->callocate(stride_));
  if (row_ == nullptr) return false;
  for (uint32_t y = 0; y < header->height(); ++y) {
    if (storage_->write(row_, stride_) != stride_) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::initiate()");
      return false;
    }
  }
  if (bit_count_ == 1) last_byte_mask_ = kLastByteMask[header->width() % 8];
  if (bit_count_ == 4) last_byte_mask_ = kLastNibbleMask[header->width() % 2];
  if (!src_->block_bytes(static_cast<uint32_t>(header->line_bytes()))) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  return true;
}

uint32_t ZOT_WriteDIBRawEngine::colour_table_count() const {
  const ZOT_ColorType* c = image_.color_type();
  if (bit_count_ == 1 && is_gray(c)) return 2;
  if (bit_count_ == 8 && c == ZOT_ColorType::gray()) return 256;
  if (bit_count_ == 4 && c == ZOT_ColorType::gray()) return 16;
  return image_.palette().count();
}

int32_t ZOT_WriteDIBRawEngine::written_height() const {
  auto h = static_cast<int32_t>(image_.height());
  return bottom_up_ ? h : -h;
}

bool ZOT_WriteDIBRawEngine::write_header() {
  return write_headers(false);
}

bool ZOT_WriteDIBRawEngine::write_headers(bool file_header) {
  const uint32_t count = colour_table_count();
  offset_ = (file_header ? 14 : 0) + header_size_ + count * colour_entry_bytes();
  ZOT_BitmapInfoHeader info(manager(), header_size_, static_cast<int32_t>(image_.width()), written_height(),
                            static_cast<uint16_t>(bit_count_), compression_, x_pixels_per_metre_,
                            y_pixels_per_metre_, count);
  if (file_header) {
    ZOT_BitmapFileHeader file(manager(), info.image_size() + offset_, offset_);
    if (!file.write(storage_)) return false;
  }
  return info.write(storage_) && write_palette();
}

bool ZOT_WriteDIBRawEngine::write_palette() {
  const uint32_t count = colour_table_count();
  const uint32_t entry = colour_entry_bytes();
  const ZOT_ColorType* c = image_.color_type();
  const auto& palette = image_.palette();
  uint8_t table[256 * 4] = {};
  if (count > 256) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_WriteDIBRawEngine::write_palette()");
    return false;
  }
  auto set = [&](uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
    table[i * entry] = b;
    table[i * entry + 1] = g;
    table[i * entry + 2] = r;
  };
  if (c == ZOT_ColorType::s_rgb()) {
    const uint8_t* p = palette.data();
    for (uint32_t i = 0; i < count && palette.channels() == 3; ++i)
      set(i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  } else if (bit_count_ == 8 || bit_count_ == 4) {
    const uint32_t step = bit_count_ == 4 ? 17 : 1;  // 4-bit levels spread over 0..255
    for (uint32_t i = 0; i < count; ++i) set(i, uint8_t(i * step), uint8_t(i * step), uint8_t(i * step));
  } else if (count == 2) {
    // 1-bit gray: the palette's first two levels when it has them, else black and white.
    uint8_t level[2] = {0x00, 0xFF};
    const uint64_t have = palette.empty() ? 0 : palette.byte_size();
    for (uint32_t i = 0; i < 2 && i < have; ++i) level[i] = palette.data()[i];
    if (c == ZOT_ColorType::gray_reverse()) {
      level[0] = have > 0 ? uint8_t(~level[0]) : 0xFF;
      level[1] = have > 1 ? uint8_t(~level[1]) : 0x00;
    }
    for (uint32_t i = 0; i < 2; ++i) set(i, level[i], level[i], level[i]);
  }
  int64_t bytes = int64_t{count} * entry;
  if (storage_->write(table, bytes) != bytes) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::write_palette()");
    return false;
  }
  return true;
}

bool ZOT_WriteDIBRawEngine::move_file_position_by_line(uint32_t line) {
  if (line >= image_.height()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_WriteDIBRawEngine::move_file_position_by_line()");
    return false;
  }
  uint32_t row = bottom_up_ ? image_.height() - 1 - line : line;
  return storage_->seek(int64_t{offset_} + int64_t{row} * stride_);
}

bool ZOT_WriteDIBRawEngine::execute() {
  if (lines_written_ >= image_.height()) return false;
  uint32_t length = 0;
  const uint8_t* line = src_->get(&length);
  if (line == nullptr) return false;
  const uint32_t line_bytes = static_cast<uint32_t>(image_.line_bytes());
  if (length != line_bytes) {
    src_->release_unit();
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_WriteDIBRawEngine::execute()");
    return false;
  }
  bool ok = move_file_position_by_line(lines_written_);
  if (ok) {
    const uint32_t width = image_.width();
    const uint8_t* data = line;
    int64_t n = line_bytes;
    switch (bit_count_) {
      case 1:
      case 4:
        std::memcpy(row_, line, line_bytes);
        row_[line_bytes - 1] &= last_byte_mask_;
        data = row_;
        break;
      case 16:
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
          row_[2 * x] = static_cast<uint8_t>((((g >> 3) << 5) & 0xFF) | (b >> 3));
          row_[2 * x + 1] = static_cast<uint8_t>(((r >> 3) << 2) | (g >> 6));
        }
        data = row_;
        n = stride_;
        break;
      case 24:
      case 32: {
        const uint32_t step = bit_count_ / 8;
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* px = row_ + std::size_t{step} * x;
          px[0] = line[3 * x + 2];
          px[1] = line[3 * x + 1];
          px[2] = line[3 * x];
          if (step == 4) px[3] = 0;
        }
        data = row_;
        n = stride_;
        break;
      }
      default:
        break;
    }
    if (storage_->write(data, n) != n) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::execute()");
      ok = false;
    }
  }
  ++lines_written_;
  bool released = src_->release_unit();
  return ok && released;
}

bool ZOT_WriteDIBRawEngine::on_end() {
  manager()->deallocate(row_);
  row_ = nullptr;
  return ZOT_WriteEngine::on_end();
}

}  // namespace zot

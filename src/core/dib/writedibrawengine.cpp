// Device-independent bitmap writing: the image check, the layout, the colour table and the rows.
#include "core/dib/writedibrawengine.h"

#include <algorithm>
#include <cstring>

#include "core/bmp/bitmapfileheader.h"
#include "core/dib/bitmapinfoheader.h"
#include "core/dib/dibrow.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/dataoutput.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

// Turns a raw image into a bitmap in two stages. initiate checks the image and the option through
// layout, copies the resulting sizes into the engine's fields, writes headers and colour table,
// and makes sure the storage has room for the pixel rows. After that, each execute takes one
// source line, seeks to the row it belongs to and converts it there with a kernel picked by bit
// count. The stride, offset and colour count from layout are used by the header, palette and row
// code alike, so they must stay as initiate set them until on_end.
constexpr uint8_t kLastByteMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kLastNibbleMask[2] = {0xFF, 0xF0};

bool is_gray(const ZOT_ColorType* c) {
  return c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse();
}

// Raw unsigned samples: 1-bit gray (either polarity) or palette colour, 4-bit gray or palette colour,
// 8-bit palette colour or three-sample colour, 8-bit gray without a palette.
bool accepts_image(const ZOT_Header& h) {
  if (!h.is_raw() || h.data_type() != ZOT_DataType::u_integer) return false;
  const auto& palette = h.palette();
  // write_palette copies palette bytes straight into 8-bit table entries, so other palette depths
  // cannot pass.
  if (!palette.empty() && palette.bits() != 8) return false;
  const ZOT_ColorType* c = h.color_type();
  if (h.bits_per_sample() == 1) {
    return is_gray(c) || (c == ZOT_ColorType::s_rgb() && !palette.empty());
  }
  if (h.bits_per_sample() == 4) {
    return h.samples_per_pixel() == 1 &&
           (c == ZOT_ColorType::s_rgb() ? !palette.empty() : c == ZOT_ColorType::gray());
  }
  if (h.bits_per_sample() != 8) return false;
  // Rows of a colour image are read as one or three bytes per pixel, so other sample counts are refused.
  if (c == ZOT_ColorType::s_rgb()) {
    return (h.samples_per_pixel() == 1 && !palette.empty()) ||
           (h.samples_per_pixel() == 3 && palette.empty());
  }
  return c == ZOT_ColorType::gray() && palette.empty();
}

bool is_supported_option(ZOT_Manager* manager, const ZOT_Header& h, const ZOT_WriteDIBOption& option) {
  const char* text = "ZOT_WriteDIBRawEngine::is_supported_option()";
  uint16_t bits = h.bits_per_sample();
  uint16_t spp = h.samples_per_pixel();
  bool fits;
  switch (option.bit_count) {
    case 0:
      // Zero fits here because layout later derives the count from the image itself.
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
      ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
      return false;
  }
  // Header sizes below the 16 bytes of size, width, height, planes and bit count exist only as the
  // 12-byte core form.
  if (!fits || (option.header_size < 16 && option.header_size != 12)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  // The larger limit keeps width and height within int32_t, which written_height needs to cast and
  // negate the height. The core header has only 16-bit dimension fields, hence its lower limit.
  uint32_t limit = option.header_size == 12 ? 0x7FFF : 0x7FFFFFFF;
  if (h.width() > limit || h.height() > limit) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  return true;
}

// A palette image's table has an entry for every index its bit count can hold, whatever the palette's
// length, so that no pixel of the file indexes past its table.
uint32_t colour_table_count(const ZOT_Header& h, uint32_t bit_count) {
  const ZOT_ColorType* c = h.color_type();
  if (bit_count == 1 && is_gray(c)) return 2;
  if (bit_count == 8 && c == ZOT_ColorType::gray()) return 256;
  if (bit_count == 4 && c == ZOT_ColorType::gray()) return 16;
  // A 4-bit image with a 10-colour palette still gets 1 << 4 = 16 entries; 16, 24 and 32-bit files
  // get none.
  return !h.palette().empty() && bit_count <= 8 ? 1u << bit_count : 0;
}

// Core-header tables hold B, G, R; the others add a fourth byte, which write_palette leaves zero.
uint32_t colour_entry_bytes(uint32_t header_size) {
  return header_size == 12 ? 3 : 4;
}

}  // namespace

// Works from its arguments alone and fills *out only on success, so a caller can learn the sizes
// without an engine and never sees a half-filled layout.
bool ZOT_WriteDIBRawEngine::layout(ZOT_Manager* manager, const ZOT_Header& header,
                                   const ZOT_WriteDIBOption& option, bool file_header,
                                   const char* bit_count_text, ZOT_DIBLayout* out) {
  if (!accepts_image(header)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_unsupported, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  if (!is_supported_option(manager, header, option)) return false;
  ZOT_DIBLayout l;
  l.bit_count = option.bit_count;
  if (l.bit_count == 0) {
    if (header.bits_per_sample() == 1 || header.bits_per_sample() == 4) {
      l.bit_count = header.bits_per_sample();
    } else if (header.bits_per_sample() == 8) {
      // Three-sample pixels become 24-bit rows by default; 16 and 32 bits must be asked for in the
      // option.
      l.bit_count = header.samples_per_pixel() == 1 ? 8 : 24;
    } else {
      ZOT_REPORT(manager, ZOT_StatusCode::error_unsupported, bit_count_text);
      return false;
    }
  }
  // The whole file must stay within the 32-bit sizes of its headers.
  const uint64_t stride = ((uint64_t{header.width()} * l.bit_count + 7) / 8 + 3) & ~uint64_t{3};
  l.colours = colour_table_count(header, l.bit_count);
  // For an 8-bit gray image with a 40-byte header and a file header this is 14 + 40 + 256 * 4 =
  // 1078. The 14 is counted under the same file_header condition that write_header uses, and the
  // two must agree or the rows would miss the offset.
  const uint64_t offset = (file_header ? 14 : 0) + uint64_t{option.header_size} +
                          uint64_t{l.colours} * colour_entry_bytes(option.header_size);
  uint64_t area = 0, file = 0;
  if (!checked_mul(stride, header.height(), &area) || !checked_add(area, offset, &file)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument,
               "ZOT_WriteDIBRawEngine::is_supported_option()");
    return false;
  }
  // The stride is rounded up to whole bytes, then to a multiple of four: five pixels at 24 bits
  // take 15 bytes and get a stride of 16.
  l.stride = static_cast<uint32_t>(stride);
  l.offset = static_cast<uint32_t>(offset);
  l.file_size = static_cast<uint32_t>(file);
  *out = l;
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
  ZOT_DIBLayout l;
  // Nothing is written and no field is set until the layout is accepted.
  if (!layout(manager(), *header, *option, file_header(), initiate_text(), &l)) return false;
  if (!image_.assign(*header)) return false;
  // write_header, make_pixel_area and the row code read these fields instead of the option, so
  // they are filled before the first of those calls.
  bit_count_ = l.bit_count;
  stride_ = l.stride;
  colours_ = l.colours;
  offset_ = l.offset;
  file_size_ = l.file_size;
  header_size_ = option->header_size;
  compression_ = option->compression;
  x_pixels_per_metre_ = option->x_pixels_per_metre;
  y_pixels_per_metre_ = option->y_pixels_per_metre;
  bottom_up_ = option->bottom_up;
  // A source line is never longer than the row it becomes, whose size the layout has checked.
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  // The order matters: write_header leaves the storage just behind the colour table, and
  // make_pixel_area takes that position as the start of the pixel area.
  if (!write_header() || !make_pixel_area()) return false;
  // Index 0 means the last byte is full. A width of 10 gives 10 % 8 = 2 and mask 0xC0, keeping the
  // two highest bits; at 4 bits an odd width keeps the high nibble. For other bit counts the mask
  // stays 0xFF.
  if (bit_count_ == 1) last_byte_mask_ = kLastByteMask[header->width() % 8];
  if (bit_count_ == 4) last_byte_mask_ = kLastNibbleMask[header->width() % 2];
  if (!src_->block_bytes(line_bytes_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::initiate()");
    return false;
  }
  return true;
}

bool ZOT_WriteDIBRawEngine::make_pixel_area() {
  // The rows are placed at absolute positions, bottom-up ones from the end, so a storage that grows as
  // it is written must hold the area before the first row.
  const int64_t start = storage_->position();
  // The difference of file size and offset is stride times height, the bytes all rows need.
  if (storage_->size() - start >= int64_t{file_size_} - offset_) return true;
  uint8_t* zeros = row_buffer();
  if (zeros == nullptr) return false;
  std::memset(zeros, 0, stride_);
  for (uint32_t y = 0; y < image_.height(); ++y) {
    if (storage_->write(zeros, stride_) != stride_) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::initiate()");
      return false;
    }
  }
  return true;
}

// Allocated on first use and shared by the zero fill and write_row, one stride long. Null means
// the allocation failed, and callers must give up. on_end frees it.
uint8_t* ZOT_WriteDIBRawEngine::row_buffer() {
  if (row_ == nullptr) row_ = static_cast<uint8_t*>(manager()->allocate(stride_));
  return row_;
}

// In a bitmap header a negative height marks rows stored top-down, so the sign must follow the
// same flag that move_file_position_by_line uses.
int32_t ZOT_WriteDIBRawEngine::written_height() const {
  auto h = static_cast<int32_t>(image_.height());
  return bottom_up_ ? h : -h;
}

// Writes in file order: file header if there is one, information header, colour table. It can be
// overridden, and it runs inside initiate once the layout fields are set.
bool ZOT_WriteDIBRawEngine::write_header() {
  ZOT_BitmapInfoHeader info(manager(), header_size_, static_cast<int32_t>(image_.width()), written_height(),
                            static_cast<uint16_t>(bit_count_), compression_, x_pixels_per_metre_,
                            y_pixels_per_metre_, colours_);
  if (file_header()) {
    ZOT_BitmapFileHeader file(manager(), file_size_, offset_);
    if (!file.write(storage_)) return false;
  }
  return info.write(storage_) && write_palette();
}

// Builds the whole table in memory and writes it in one call. With no colours the byte count is 0.
bool ZOT_WriteDIBRawEngine::write_palette() {
  const uint32_t count = colours_;
  const uint32_t entry = colour_entry_bytes(header_size_);
  const ZOT_ColorType* c = image_.color_type();
  const auto& palette = image_.palette();
  // Starting from zeros gives black for entries the palette does not supply and a zero fourth byte
  // in 4-byte entries.
  uint8_t table[256 * 4] = {};  // a table has at most the 256 entries of 8 bits
  auto set = [&](uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
    table[i * entry] = b;
    table[i * entry + 1] = g;
    table[i * entry + 2] = r;
  };
  if (c == ZOT_ColorType::s_rgb()) {
    // The palette's entries, as many as the table holds, then black ones.
    const uint8_t* p = palette.data();
    const uint32_t given = std::min(count, palette.count());
    // A palette whose entries do not have three channels is not copied, which leaves the table
    // black.
    for (uint32_t i = 0; i < given && palette.channels() == 3; ++i)
      set(i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  } else if (bit_count_ == 8 || bit_count_ == 4) {
    const uint32_t step = bit_count_ == 4 ? 17 : 1;  // 4-bit levels spread over 0..255
    // At 4 bits level 15 becomes 15 * 17 = 255; at 8 bits each entry equals its index.
    for (uint32_t i = 0; i < count; ++i) set(i, uint8_t(i * step), uint8_t(i * step), uint8_t(i * step));
  } else if (count == 2) {
    // 1-bit gray: the palette's first two levels when it has them, else black and white.
    uint8_t level[2] = {0x00, 0xFF};
    const uint64_t have = palette.empty() ? 0 : palette.byte_size();
    for (uint32_t i = 0; i < 2 && i < have; ++i) level[i] = palette.data()[i];
    // Reversed gray stores the complement of each level, so without a palette index 0 is white
    // (0xFF) and index 1 black (0x00). A palette with one level sets only the first entry and
    // leaves the second at its default.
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
  // The product is formed in 64 bits so that a large file cannot wrap it.
  return storage_->seek(int64_t{offset_} + int64_t{row} * stride_);
}

// Handles one line per call and returns false once every row has had its turn, as well as on
// failure.
bool ZOT_WriteDIBRawEngine::execute() {
  if (lines_written_ >= image_.height()) return false;
  uint32_t length = 0;
  const uint8_t* line = src_->get(&length);
  if (line == nullptr) return false;
  // The kernels read a full line without checking, so a unit of another length is given back
  // unread and the row counter stays put.
  if (length != line_bytes_) {
    src_->release_unit();
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_WriteDIBRawEngine::execute()");
    return false;
  }
  // The line belongs to the source until release_unit, so conversion must finish first.
  const bool ok = move_file_position_by_line(lines_written_) && write_row(line);
  // The counter moves on even when the write failed, so a further call goes to the next row.
  ++lines_written_;
  const bool released = src_->release_unit();
  return ok && released;
}

bool ZOT_WriteDIBRawEngine::write_row(const uint8_t* line) {
  // When the storage lends memory for the row, the kernel writes straight into it and no copy is
  // needed; otherwise the row is built in the buffer and written in one piece.
  if (uint8_t* place = storage_->write_place(stride_)) {
    convert_row(line, place);
    return true;
  }
  uint8_t* row = row_buffer();
  if (row == nullptr) return false;
  convert_row(line, row);
  if (storage_->write(row, stride_) != stride_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteDIBRawEngine::execute()");
    return false;
  }
  return true;
}

// Each kernel fills the full stride, padding included, so stale bytes in a reused buffer never
// reach the file.
void ZOT_WriteDIBRawEngine::convert_row(const uint8_t* line, uint8_t* row) const {
  const uint32_t width = image_.width();
  switch (bit_count_) {
    case 16:
      dib::rgb555_row(line, width, row, stride_);
      break;
    case 24:
      dib::bgr_row(line, width, row, stride_);
      break;
    case 32:
      dib::bgr0_row(line, width, row, stride_);
      break;
    default:
      // Rows of 1, 4 and 8 bits keep their samples as they are; only the unused bits of the last
      // byte are cleared.
      dib::packed_row(line, line_bytes_, last_byte_mask_, row, stride_);
      break;
  }
}

bool ZOT_WriteDIBRawEngine::on_end() {
  manager()->deallocate(row_);
  // Clearing the pointer lets row_buffer allocate afresh if it is called again.
  row_ = nullptr;
  return ZOT_WriteEngine::on_end();
}

}  // namespace zot

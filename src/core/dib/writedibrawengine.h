// The sink that writes a raster as a device-independent bitmap: information header, colour table and
// pixel rows padded to four bytes, bottom-up or top-down.
#pragma once

#include <cstdint>

#include "framework/base/header.h"
#include "framework/engine/storageengine.h"

namespace zot {

// How to write: only compression 0 exists; bit count 0 chooses by the image.
class ZOT_WriteDIBOption {
 public:
  ZOT_WriteDIBOption(uint32_t compression, double x_dpi, double y_dpi, uint32_t bit_count, bool bottom_up)
      : compression(compression),
        x_pixels_per_metre(static_cast<int32_t>(x_dpi * 39.37007874015748)),
        y_pixels_per_metre(static_cast<int32_t>(y_dpi * 39.37007874015748)),
        bit_count(bit_count),
        bottom_up(bottom_up) {}
  virtual ~ZOT_WriteDIBOption() = default;

  uint32_t compression;
  int32_t x_pixels_per_metre;
  int32_t y_pixels_per_metre;
  uint32_t bit_count;
  uint32_t header_size = 40;
  bool bottom_up;
};

class ZOT_WriteDIBRawEngine : public ZOT_WriteEngine {
 public:
  explicit ZOT_WriteDIBRawEngine(ZOT_Manager* manager) : ZOT_WriteEngine(manager), image_(manager) {}

  // Writes the headers, the colour table and a zero-filled pixel area; then each execute places one row.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                const ZOT_WriteDIBOption* option);
  bool execute() override;
  // Gives the row buffer back, then ends as a write engine.
  bool on_end() override;

  uint32_t stride() const { return stride_; }
  uint32_t offset() const { return offset_; }
  uint32_t bit_count() const { return bit_count_; }

 protected:
  // Information header and colour table at the storage's position.
  virtual bool write_header();
  // The same, after the BMP file header when asked for; sets the pixel data offset.
  bool write_headers(bool file_header);
  // The text of a failed bit count choice.
  virtual const char* initiate_text() const { return "ZOT_WriteDIBRawEngine::initiate()"; }

  uint32_t colour_table_count() const;
  uint32_t colour_entry_bytes() const { return header_size_ == 12 ? 3 : 4; }
  int32_t written_height() const;
  bool write_palette();

  uint32_t stride_ = 0;
  uint32_t offset_ = 0;
  uint32_t bit_count_ = 0;
  uint32_t header_size_ = 40;
  uint32_t compression_ = 0;
  int32_t x_pixels_per_metre_ = 0;
  int32_t y_pixels_per_metre_ = 0;

 private:
  bool accepts_image(const ZOT_Header& h) const;
  bool is_supported_option(const ZOT_Header& h, const ZOT_WriteDIBOption& option);
  bool move_file_position_by_line(uint32_t line);

  ZOT_Header image_;
  uint32_t lines_written_ = 0;
  uint8_t* row_ = nullptr;
  uint8_t last_byte_mask_ = 0xFF;
  bool bottom_up_ = true;
};

}  // namespace zot

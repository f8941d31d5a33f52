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

// Where everything of a file image goes, known before its first byte is written.
struct ZOT_DIBLayout {
  uint32_t bit_count = 0;
  uint32_t stride = 0;
  uint32_t colours = 0;  // colour table entries
  uint32_t offset = 0;   // of the pixel rows
  uint32_t file_size = 0;
};

class ZOT_WriteDIBRawEngine : public ZOT_WriteEngine {
 public:
  explicit ZOT_WriteDIBRawEngine(ZOT_Manager* manager) : ZOT_WriteEngine(manager), image_(manager) {}

  // The layout of the file the engine writes for an image and option, with or without the 14-byte
  // file header; false after the report the engine's initiate would make (`bit_count_text` names a
  // failed bit count choice).
  static bool layout(ZOT_Manager* manager, const ZOT_Header& header, const ZOT_WriteDIBOption& option,
                     bool file_header, const char* bit_count_text, ZOT_DIBLayout* out);

  // Writes the headers and the colour table. A storage that does not yet hold the pixel area gets it
  // as zeros, so that rows can be placed in any order; then each execute places one whole row, once.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                const ZOT_WriteDIBOption* option);
  bool execute() override;
  // Gives the row buffer back, then ends as a write engine.
  bool on_end() override;

  uint32_t stride() const { return stride_; }
  uint32_t offset() const { return offset_; }
  uint32_t bit_count() const { return bit_count_; }

 protected:
  // Information header and colour table at the storage's position, after the BMP file header when
  // the engine writes one.
  virtual bool write_header();
  // Whether the file starts with the BMP file header.
  virtual bool file_header() const { return false; }
  // The text of a failed bit count choice.
  virtual const char* initiate_text() const { return "ZOT_WriteDIBRawEngine::initiate()"; }

  int32_t written_height() const;
  bool write_palette();

  uint32_t stride_ = 0;
  uint32_t offset_ = 0;
  uint32_t bit_count_ = 0;
  uint32_t colours_ = 0;
  uint32_t file_size_ = 0;
  uint32_t header_size_ = 40;
  uint32_t compression_ = 0;
  int32_t x_pixels_per_metre_ = 0;
  int32_t y_pixels_per_metre_ = 0;

 private:
  // Gives the storage the whole pixel area as zero rows when it does not hold it yet.
  bool make_pixel_area();
  // Converts a source line into its row of the file, in place in the storage when it lends its memory.
  bool write_row(const uint8_t* line);
  void convert_row(const uint8_t* line, uint8_t* row) const;
  uint8_t* row_buffer();
  bool move_file_position_by_line(uint32_t line);

  ZOT_Header image_;
  uint32_t lines_written_ = 0;
  uint32_t line_bytes_ = 0;  // of a source line
  uint8_t* row_ = nullptr;
  uint8_t last_byte_mask_ = 0xFF;
  bool bottom_up_ = true;
};

}  // namespace zot

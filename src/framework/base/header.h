// The description of the raster an engine delivers: size, sample layout, types and optional palette.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/base/types.h"

namespace zot {

class ZOT_Header : public ZOT_Utility {
 public:
  // A colour map: count entries of `channels` components of `bits` bits, in manager memory.
  class ZOT_Palette : public ZOT_Utility {
   public:
    explicit ZOT_Palette(ZOT_Manager* manager) : ZOT_Utility(manager) {}
    ZOT_Palette(const ZOT_Palette&) = delete;
    ~ZOT_Palette() override;

    // Replaces the data by a copy of `size` bytes; the size must equal channels x bits x count / 8
    // (null data goes with size 0 and empties the palette's data).
    bool value(const uint8_t* data, uint64_t size);
    // Copies bits, channels, count and data from another palette.
    bool assign(const ZOT_Palette& other);
    ZOT_Palette& operator=(const ZOT_Palette&) = delete;

    bool empty() const { return bits_ == 0 && channels_ == 0 && count_ == 0 && data_ == nullptr; }
    bool is_valid() const;
    uint64_t byte_size() const { return uint64_t{channels_} * bits_ * count_ / 8; }
    bool operator==(const ZOT_Palette& other) const;
    bool operator!=(const ZOT_Palette& other) const { return !(*this == other); }

    uint16_t bits() const { return bits_; }
    uint16_t channels() const { return channels_; }
    uint32_t count() const { return count_; }
    const uint8_t* data() const { return data_; }
    void bits(uint16_t v) { bits_ = v; }
    void channels(uint16_t v) { channels_ = v; }
    void count(uint32_t v) { count_ = v; }

   private:
    uint16_t bits_ = 0;
    uint16_t channels_ = 0;
    uint32_t count_ = 0;
    uint8_t* data_ = nullptr;
  };

  explicit ZOT_Header(ZOT_Manager* manager) : ZOT_Utility(manager), palette_(manager) {}
  ZOT_Header(const ZOT_Header&) = delete;
  ZOT_Header& operator=(const ZOT_Header&) = delete;

  // A header copy in manager memory (null after a report); released by its owner.
  static ZOT_Header* create(ZOT_Manager* manager, const ZOT_Header& from);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint16_t bits_per_sample() const { return bits_per_sample_; }
  uint16_t samples_per_pixel() const { return samples_per_pixel_; }
  const ZOT_DataType* data_type() const { return data_type_; }
  const ZOT_EncodeType* encode_type() const { return encode_type_; }
  const ZOT_ColorType* color_type() const { return color_type_; }
  const ZOT_Palette& palette() const { return palette_; }

  void width(uint32_t v) { width_ = v; }
  void height(uint32_t v) { height_ = v; }
  void bits_per_sample(uint16_t v) { bits_per_sample_ = v; }
  void samples_per_pixel(uint16_t v) { samples_per_pixel_ = v; }
  bool data_type(const ZOT_DataType* type);
  bool encode_type(const ZOT_EncodeType* type);
  bool color_type(const ZOT_ColorType* type);
  bool palette(const ZOT_Palette& other);

  bool assign(const ZOT_Header& other);
  bool operator==(const ZOT_Header& other) const;
  bool operator!=(const ZOT_Header& other) const { return !(*this == other); }
  bool is_valid() const;

  // Bytes of one raw line, (bits x samples x width + 7) / 8, exact in 64 bits.
  uint64_t line_bytes() const;
  bool is_raw() const { return encode_type_ == ZOT_EncodeType::raw(); }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint16_t bits_per_sample_ = 0;
  uint16_t samples_per_pixel_ = 0;
  const ZOT_DataType* data_type_ = ZOT_DataType::u_integer;
  const ZOT_EncodeType* encode_type_ = ZOT_EncodeType::raw();
  const ZOT_ColorType* color_type_ = ZOT_ColorType::none();
  ZOT_Palette palette_;
};

// x and y resolution in pixels per unit; unit 1 inch, 3 centimetre, 0 none.
class ZOT_ResolutionInfo {
 public:
  virtual ~ZOT_ResolutionInfo() = default;
  void value(double x, double y, int32_t unit) {
    x_resolution_ = x;
    y_resolution_ = y;
    unit_ = unit;
  }
  double x_resolution() const { return x_resolution_; }
  double y_resolution() const { return y_resolution_; }
  int32_t unit() const { return unit_; }

 private:
  double x_resolution_ = 0.0;
  double y_resolution_ = 0.0;
  int32_t unit_ = 1;
};

class ZOT_InputStorage;

// A header that loads itself from an input storage (TIFF, TIFF-FX, JPEG, JBIG information).
class ZOT_FormatInfo : public ZOT_Header {
 public:
  explicit ZOT_FormatInfo(ZOT_Manager* manager) : ZOT_Header(manager) {}

  virtual const char* format_key() const = 0;
  const ZOT_Header* header() const { return this; }
  ZOT_ResolutionInfo& resolution() { return resolution_; }
  const ZOT_ResolutionInfo& resolution() const { return resolution_; }
  bool loaded() const { return loaded_; }

  // Reads the format's header from the storage's position; on failure the storage moves back there,
  // so a caller can try another format from the same place.
  bool load(ZOT_InputStorage* storage);

 protected:
  virtual bool load_internal(ZOT_InputStorage* storage) = 0;
  // For formats whose own load operations (by page, by offset) bypass `load`.
  void loaded(bool value) { loaded_ = value; }

 private:
  bool loaded_ = false;
  ZOT_ResolutionInfo resolution_;
};

}  // namespace zot

// The header information of one JPEG stream (size, precision, components, colour, its APP segments and
// the flags derived from them), sharing the stream's decoding context with the decode engine.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/jpeg/jpeginfointernal.h"
#include "core/jpeg/jpegtableinfo.h"
#include "framework/base/header.h"
#include "framework/utility/sharedhandle.h"

namespace zot {

class ZOT_JPEGStrips;

struct ZOT_JPEGTypes {
  // A kept APPn segment; the payload belongs to the stream's context and lives as long as it.
  struct APPSegment {
    int32_t marker = 0;  // 224 to 239
    uint16_t length = 0;
    const uint8_t* data = nullptr;
  };
};

class ZOT_JPEGInfo : public ZOT_FormatInfo {
 public:
  explicit ZOT_JPEGInfo(ZOT_Manager* manager);
  ZOT_JPEGInfo(const ZOT_JPEGInfo&) = delete;
  ZOT_JPEGInfo& operator=(const ZOT_JPEGInfo&) = delete;

  const char* format_key() const override { return "jpeg"; }
  // Reads the header of the stream at the storage's position with the page's colour type, borrowing
  // the tables of `tables` when it holds some; `strip_rows` is the height of separately coded old-style
  // strips (0: one stream). A null or closed storage is refused with 0x80800000; a header that cannot
  // be read moves the storage back; a frame without width is refused with 0x80200000.
  virtual bool load(ZOT_InputStorage* storage, const ZOT_ColorType* colour, const ZOT_JPEGTableInfo* tables,
                    uint32_t strip_rows);
  // Copies size, precision, components, colour, flags and APP segments from the stream's context.
  bool update();
  // After a load with strip rows: the strips after the first, each read from its own start where its
  // strip begins (see ZOT_JPEGContextOwner::follow_with). False after a report.
  bool follow_with(ZOT_JPEGStrips* strips);

  bool is_lossless() const { return !internal_.empty() && internal_.object->is_lossless(); }
  bool is_progressive() const { return !internal_.empty() && internal_.object->is_progressive(); }
  bool has_subimages() const { return !internal_.empty() && internal_.object->has_subimages(); }
  jdl_sampling_code sampling_code() const;
  // Whether the stream can be decoded at a reduced size.
  bool is_scalable() const;

  const ZOT_SharedHandle<ZOT_JPEGInfoInternal>& internal() const { return internal_; }
  const ZOT_JPEGTableInfo& table_info() const { return table_info_; }
  int64_t start_position() const { return start_position_; }

  bool jfif = false;
  bool exif = false;
  bool g3fax = false;
  bool adobe = false;
  ZOT_Vector<ZOT_JPEGTypes::APPSegment> app_segments;

 protected:
  bool load_internal(ZOT_InputStorage* storage) override;

 private:
  ZOT_SharedHandle<ZOT_JPEGInfoInternal> internal_;
  int64_t start_position_ = 0;
  ZOT_JPEGTableInfo table_info_;
};

}  // namespace zot

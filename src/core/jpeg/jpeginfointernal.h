// The context of one JPEG stream: read up to its first scan by the stream information, then decoded row
// by row by the decode engine, both holding a share of this object.
#pragma once

#include <cstdint>

#include "core/jpeg/jpegcontextowner.h"
#include "core/jpeg/jpegtableinfointernal.h"
#include "framework/utility/sharedhandle.h"

namespace zot {

class ZOT_ColorType;

class ZOT_JPEGInfoInternal final : public ZOT_JPEGContextOwner {
 public:
  using ZOT_JPEGContextOwner::ZOT_JPEGContextOwner;

  // Reads the stream's header from the storage's position, borrowing the tables of `table` when it
  // holds a table internal. `strip_rows` is the old-style strip height (0: one stream). The storage is
  // read again while rows are decoded; this object keeps it alive until it ends.
  bool initiate(ZOT_InputStorage* storage, const ZOT_ColorType* colour,
                ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> table, uint32_t strip_rows);
  bool get_jpeginfo(ZOT_InputStorage* storage, const ZOT_ColorType* colour, uint32_t strip_rows);

  uint32_t width() const { return jdl_width(context_); }
  uint32_t height() const { return jdl_height(context_); }
  int precision() const { return jdl_precision(context_); }
  int components() const { return jdl_components(context_); }
  jdl_color color_code() const { return jdl_output_color(context_); }
  jdl_sampling_code sampling_code() const { return jdl_sampling_code_of(context_); }
  int app_segment_count() const { return jdl_app_segment_count(context_); }
  const jdl_app_segment* app_segment(int i) const { return jdl_app_segment_at(context_, i); }
  bool is_lossless() const { return jdl_is_lossless(context_); }
  bool is_progressive() const { return jdl_is_progressive(context_); }
  bool has_subimages() const { return jdl_has_subimages(context_); }
  bool has_jfif() const;
  bool has_exif() const;
  bool has_g3fax() const;
  bool has_adobe() const;

  jdl_result set_scale(int denominator) { return jdl_set_scale(context_, denominator); }
  jdl_result set_luminance_only(bool flag) { return jdl_set_luminance_only(context_, flag ? 1 : 0); }
  jdl_result start() { return jdl_start(context_); }
  jdl_result read_rows(uint8_t* row) { return jdl_read_rows(context_, row); }

  // Reports a library result with "ZOT_JPEGInfoInternal::" and the method text. A read failure, a
  // stream that is not JPEG and a marker or end of image met where rows were due all count as corrupt
  // data, so that no failure goes unreported.
  void regist_status(jdl_result result, const char* method);

 private:
  // The first kept APP segment with this marker, at least `length` payload bytes and this prefix.
  bool has_app(int32_t marker, uint16_t length, const char* prefix, size_t prefix_length) const;

  ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> table_;
};

// A new initiated stream internal, or null after a report; the table handle is dropped on return.
ZOT_JPEGInfoInternal* create_jpeg_info_internal(ZOT_Manager* manager, ZOT_InputStorage* storage,
                                                const ZOT_ColorType* colour,
                                                ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> table,
                                                uint32_t strip_rows);

}  // namespace zot

// The stream context: header, settings, rows, and the flags of its APP segments.
#include "core/jpeg/jpeginfointernal.h"

#include <cstdio>
#include <cstring>

#include "core/jpeg/jpegregiststatus.h"
#include "framework/base/create.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Setup runs in a fixed order: the storage is checked and tied to this object, attach() is called
// and the table share is stored, because get_jpeginfo() then creates the context and takes the
// borrowed tables from table_.
bool ZOT_JPEGInfoInternal::initiate(ZOT_InputStorage* storage, const ZOT_ColorType* colour,
                                    ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> table, uint32_t strip_rows) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGInfoInternal::initiate()");
    return false;
  }
  // The context reads the storage for as long as rows are decoded.
  if (!depend(storage)) return false;
  attach();
  table_ = table;
  return get_jpeginfo(storage, colour, strip_rows);
}

bool ZOT_JPEGInfoInternal::get_jpeginfo(ZOT_InputStorage* storage, const ZOT_ColorType* colour,
                                        uint32_t strip_rows) {
  storage_ = storage;
  int error = jdl_ok;
  if (create_context(true, &error) == nullptr) {
    regist_status(error, "get_jpeginfo()");
    return false;
  }
  jdl_context* tables = table_.object != nullptr ? table_.object->context() : nullptr;
  jdl_result r = jdl_read_header(context_, zot_jpeg_color_code(colour), 0, tables);
  if (r != jdl_ok) {
    regist_status(r, "get_jpeginfo()");
    // A result above zero other than jdl_ok is reported but does not end the load; only zero or a
    // negative one does.
    if (r <= 0) return false;
  }
  jdl_set_luminance_only(context_, 0);
  // A strip as high as the frame or higher (RowsPerStrip 2^32 - 1 among them) is no strip at all; the
  // count must not turn negative in the library's 32 bits.
  jdl_set_strip_rows(context_, strip_rows < jdl_height(context_) ? static_cast<int32_t>(strip_rows) : 0);
  r = jdl_set_scale(context_, 1);
  if (r <= 0) {
    regist_status(r, "get_jpeginfo()");
    return false;
  }
  return true;
}

// Scans the kept segments in order and stops at the first match. `length` must be at least
// `prefix_length`: the length test runs before memcmp, and that alone keeps the comparison inside
// the payload.
bool ZOT_JPEGInfoInternal::has_app(int32_t marker, uint16_t length, const char* prefix,
                                   size_t prefix_length) const {
  const int n = app_segment_count();
  for (int i = 0; i < n; ++i) {
    const jdl_app_segment* s = app_segment(i);
    if (s != nullptr && s->marker == marker && s->length >= length &&
        std::memcmp(s->payload, prefix, prefix_length) == 0) {
      return true;
    }
  }
  return false;
}

// The fifth byte compared is the literal's terminating zero, so a payload starting with "JFIFX"
// does not match.
bool ZOT_JPEGInfoInternal::has_jfif() const {
  return has_app(0xE0, 5, "JFIF", 5);
}

// Only the four letters are compared, yet a payload of fewer than six bytes is refused: "Exif"
// followed by one byte gives false.
bool ZOT_JPEGInfoInternal::has_exif() const {
  return has_app(0xE1, 6, "Exif", 4);
}

bool ZOT_JPEGInfoInternal::has_g3fax() const {
  return has_app(0xE1, 10, "G3FAX", 6);
}

// The five letters are compared without a terminating zero, unlike the JFIF and G3FAX prefixes.
bool ZOT_JPEGInfoInternal::has_adobe() const {
  return has_app(0xEE, 12, "Adobe", 5);
}

void ZOT_JPEGInfoInternal::regist_status(jdl_result result, const char* method) {
  // Without this step zot_jpegregiststatus() would silently drop jdl_error_not_jpeg and
  // jdl_marker_met, and jdl_error_read would come out as error_io.
  if (result == jdl_error_read || result == jdl_error_not_jpeg || result == jdl_end_of_scans ||
      result == jdl_marker_met) {
    result = jdl_error_corrupt;
  }
  char text[96];
  std::snprintf(text, sizeof text, "ZOT_JPEGInfoInternal::%s", method);
  zot_jpegregiststatus(manager(), result, text);
}

ZOT_JPEGInfoInternal* create_jpeg_info_internal(ZOT_Manager* manager, ZOT_InputStorage* storage,
                                                const ZOT_ColorType* colour,
                                                ZOT_SharedHandle<ZOT_JPEGTableInfoInternal> table,
                                                uint32_t strip_rows) {
  return create<ZOT_JPEGInfoInternal>(manager, storage, colour, table, strip_rows);
}

}  // namespace zot

// Status words of library results, colour codes, the library's attach and detach, and the callbacks
// through which a library context reads a storage and takes memory from a manager.
#include "core/jpeg/jpegregiststatus.h"

#include <climits>

#include "core/jpeg/jpegcontextowner.h"
#include "framework/base/types.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "platform/mutex.h"

namespace zot {

namespace {

// Users attached to the library; read and written only under the JPEG mutex.
int32_t use_count = 0;

// The cast is unchecked, so the pointer handed to the library must have been a
// ZOT_JPEGContextOwner* when it became void*.
ZOT_JPEGContextOwner* owner(void* user) {
  return static_cast<ZOT_JPEGContextOwner*>(user);
}

// Positions and sizes as the library's 32-bit values (owners refuse storages that do not fit).
int low_int(int64_t value) {
  // Clamps rather than truncates: 3000000000 gives 2147483647, where a plain cast could turn
  // negative, and each negative value becomes -1.
  return value < 0 ? -1 : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

void zot_jpegregiststatus(ZOT_Manager* manager, jdl_result result, const char* text) {
  struct Mapping {
    jdl_result result;
    ZOT_StatusCode code;
  };
  // A failed allocation has been reported by the manager; the others have nothing to report.
  static constexpr jdl_result kSilent[] = {jdl_ok, jdl_error_memory, jdl_error_not_jpeg, jdl_marker_met};
  static constexpr Mapping kCodes[] = {
      {jdl_warning_data_ended, ZOT_StatusCode::warning_corrupt_data},
      {jdl_warning_corrected, ZOT_StatusCode::warning_invalid_attribute},
      {jdl_warning_marker_skipped, ZOT_StatusCode::warning_unsupported},
      {jdl_error_argument, ZOT_StatusCode::error_invalid_argument},
      {jdl_error_corrupt, ZOT_StatusCode::error_corrupt_data},
      {jdl_error_read, ZOT_StatusCode::error_io},
      {jdl_error_malformed, ZOT_StatusCode::error_invalid_attribute},
      {jdl_error_marker, ZOT_StatusCode::error_invalid_attribute},
      {jdl_error_unsupported, ZOT_StatusCode::error_unsupported},
  };
  for (jdl_result r : kSilent) {
    if (r == result) return;
  }
  // A result in neither table, such as jdl_end_of_scans, keeps this general error, so it is still
  // reported.
  ZOT_StatusCode code = ZOT_StatusCode::error;
  for (const Mapping& m : kCodes) {
    if (m.result == result) code = m.code;
  }
  ZOT_REPORT(manager, code, text);
}

namespace {

struct ColourCode {
  jdl_color code;
  const ZOT_ColorType* (*type)();
};

// Both lookups below walk this table and take the first match, so a row repeating an earlier code
// could be found by its type but never by that code.
constexpr ColourCode kColours[] = {
    {jdl_color_rgb, ZOT_ColorType::s_rgb},
    {jdl_color_ycbcr, ZOT_ColorType::ycbcr},
    {jdl_color_itu_lab, ZOT_ColorType::itu_lab},
    {jdl_color_gray, ZOT_ColorType::gray},
    {jdl_color_gray_reversed, ZOT_ColorType::gray_reverse},
    {jdl_color_lstar, ZOT_ColorType::lstar},
    {jdl_color_cmyk, ZOT_ColorType::cmyk},
    {jdl_color_cmy, ZOT_ColorType::cmy},
    {jdl_color_icc_lab, ZOT_ColorType::icc_lab},
};

}  // namespace

jdl_color zot_jpeg_color_code(const ZOT_ColorType* colour) {
  // Adobe RGB has no row in the table, so its mapping is one-way: it goes out as jdl_color_rgb,
  // and zot_jpeg_color_type() turns that code back into s_rgb.
  if (colour == ZOT_ColorType::adobe_rgb()) return jdl_color_rgb;
  for (const ColourCode& c : kColours) {
    if (colour == c.type()) return c.code;
  }
  return jdl_color_as_stored;
}

const ZOT_ColorType* zot_jpeg_color_type(jdl_color code) {
  for (const ColourCode& c : kColours) {
    if (code == c.code) return c.type();
  }
  return ZOT_ColorType::unknown();
}

void zot_jpeg_lock() {
  sys::jpeg_mutex().lock();
}

void zot_jpeg_unlock() {
  sys::jpeg_mutex().unlock();
}

int zot_jpeg_attach(const jdl_allocator* allocator, void* user) {
  // Identification runs on every call and before the count is touched, so a 0 from here leaves no
  // user to detach.
  if (jdl_cpu_init() == 0) return 0;
  if (++use_count == 1) return jdl_library_init(allocator, user);
  return 1;
}

void zot_jpeg_detach(const jdl_allocator* allocator, void* user) {
  // Without this guard the count could reach -1, and the next attach would raise it to 0 and skip
  // the library's initialisation.
  if (use_count == 0) return;
  if (--use_count == 0) jdl_library_term(allocator, user);
}

// Takes the mutex itself, unlike attach and detach, which leave that to their caller. The count
// may have changed by the time the caller sees it.
int32_t zot_jpeg_users() {
  zot_jpeg_lock();
  const int32_t n = use_count;
  zot_jpeg_unlock();
  return n;
}

int zot_jpeg_src_getc(void* user) {
  return owner(user)->source_getc();
}

int zot_jpeg_src_read(void* user, void* buffer, int n) {
  // A zero or negative count returns 0 without asking the owner to read.
  if (n <= 0) return 0;
  return low_int(owner(user)->source_read(buffer, n));
}

int zot_jpeg_src_tell(void* user) {
  return low_int(owner(user)->source_tell());
}

int zot_jpeg_src_seek(void* user, int position) {
  return owner(user)->source_seek(position) ? 1 : -1;
}

int zot_jpeg_src_end(void* user) {
  return low_int(owner(user)->source_size());
}

int zot_jpeg_src_strip(void* user, int32_t strip) {
  return owner(user)->to_strip(strip) ? 1 : 0;
}

void zot_jpeg_src_read_on(void* user, int on) {
  owner(user)->read_on(on != 0);
}

// The memory comes from the manager of the owner passed as `user`, so it must be released through
// an owner with that same manager.
void* zot_jpeg_alloc(void* user, size_t size) {
  return owner(user)->manager()->allocate(size);
}

void zot_jpeg_dealloc(void* user, void* memory) {
  owner(user)->manager()->deallocate(memory);
}

}  // namespace zot

// The glue between the library's JPEG classes and the JPEG decoding library: results turned into status
// words, colour types into colour codes, the process-wide attach and detach under the JPEG mutex, and
// the source and allocator callbacks over an input storage and a manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/qvjpeg/jdl.h"

namespace zot {

class ZOT_ColorType;
class ZOT_Manager;

// Reports the status word a library result maps to, with `text` naming the reporting class and method.
// 1, -1 (the manager has reported the allocation), -12 and -9999 report nothing.
void zot_jpegregiststatus(ZOT_Manager* manager, jdl_result result, const char* text);

// The library's colour code for a colour type; null and colour types without a code give
// jdl_color_as_stored.
jdl_color zot_jpeg_color_code(const ZOT_ColorType* colour);
// The colour type of a library colour code; codes without one give unknown.
const ZOT_ColorType* zot_jpeg_color_type(jdl_color code);

// The process-wide JPEG mutex: attach and detach run only while it is held.
void zot_jpeg_lock();
void zot_jpeg_unlock();
// One more user of the library: the first one identifies the processor and initialises the library.
// 0 only when the processor identification fails; else the library's initialisation result for the
// first user, 1 for the others.
int zot_jpeg_attach(const jdl_allocator* allocator, void* user);
// One user fewer; the last one terminates the library. Nothing happens without users.
void zot_jpeg_detach(const jdl_allocator* allocator, void* user);
// Attached users now (read under the mutex); for tests.
int32_t zot_jpeg_users();

// Source callbacks; the user is a ZOT_JPEGContextOwner (jpegcontextowner.h). Positions and sizes reach
// the library as 32-bit values: an owner refuses storages of 2 GiB or more before any of these runs.
int zot_jpeg_src_getc(void* user);
int zot_jpeg_src_read(void* user, void* buffer, int n);
int zot_jpeg_src_tell(void* user);
// 1 when the storage moved there, -1 when it did not (the library takes a negative result as failure).
int zot_jpeg_src_seek(void* user, int position);
int zot_jpeg_src_end(void* user);
// 1 when the source moved to the start of strip `strip` of separately coded strips, 0 when it has none.
int zot_jpeg_src_strip(void* user, int32_t strip);
// Whether reads go on from one strip into the next (1) or end with each strip (0).
void zot_jpeg_src_read_on(void* user, int on);
// Allocator callbacks through the owner's manager (which reports a failed allocation itself).
void* zot_jpeg_alloc(void* user, size_t size);
void zot_jpeg_dealloc(void* user, void* memory);

}  // namespace zot

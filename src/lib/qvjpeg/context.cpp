// The JPEG decoding library's context: creation and release, header reading, start, rows, settings,
// queries, the source and allocator wrappers and the library's own memory and stdio sources.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/dispatched.h"
#include "lib/qvjpeg/encoding.h"
#include "lib/qvjpeg/lossless.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/progressive.h"
#include "lib/qvjpeg/rgbproducers.h"
#include "lib/qvjpeg/sequential.h"
#include "lib/qvjpeg/strips.h"
#include "lib/qvjpeg/subimage.h"

namespace zot {

namespace {

// The index is the place in coding order and the value the row-major place in the block: entry 2
// is 8, the first column of the second row.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The C heap, the allocator of contexts created without one.
void* heap_allocate(void*, size_t bytes) {
  // malloc(0) may return null, which callers here read as out of memory, so at least one byte is
  // asked for.
  return std::malloc(bytes > 0 ? bytes : 1);
}

void heap_free(void*, void* memory) {
  std::free(memory);
}

// The bytes stay the caller's; only this record is allocated. position stays between start and
// start + size, which every function below keeps to.
struct memory_state {
  const uint8_t* start;
  const uint8_t* position;
  int size;
};

bool lossless_colour(const jdl_context* c) {
  return c->sof == 0xC3;
}

// The colour a frame of n components is taken as when the caller's colour does not fit it; 0 when no
// colour fits (two components, or none).
jdl_color colour_for(int n, jdl_color wanted, bool lossless) {
  switch (n) {
    case 1:
      // The wanted colour still counts for one component: either Lab colour gives L*, anything
      // else gray.
      return wanted == jdl_color_itu_lab || wanted == jdl_color_icc_lab ? jdl_color_lstar : jdl_color_gray;
    case 3:
      return lossless ? jdl_color_rgb : jdl_color_ycbcr;
    case 4:
      return jdl_color_cmyk;
    default:
      return 0;
  }
}

// Every frame component must be in the scan with tables to decode it: a scan that names a component
// twice leaves another without them.
jdl_result check_scan_tables(const jdl_context* c) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const int td = c->dc_selector[i];
    const int ta = c->ac_selector[i];
    // The selectors come from the stream, so both are checked against the table counts before they
    // index the arrays. A number below the count may still have no table, which shows as null
    // bits.
    if (!c->in_scan[i] || td >= c->dc_count || ta >= c->ac_count || c->dc_tables[td].bits == nullptr ||
        c->ac_tables[ta].bits == nullptr) {
      return jdl_error_malformed;
    }
  }
  return jdl_ok;
}

// The library's own sources are known by their read function. For memory only the position record
// is freed, not the data; a stdio file is closed; any other handle is left to the caller.
void release_source(jdl_context* c) {
  if (c->source.read == jdl_memory_read) {
    jdl_free(c, c->source_handle);
  } else if (c->source.read == jdl_stdio_read && c->source_handle != nullptr) {
    std::fclose(static_cast<FILE*>(c->source_handle));
  }
  c->source_handle = nullptr;
}

}  // namespace

const uint8_t* jdl_zigzag() {
  return kZigzag;
}

// An unknown colour, or one without a fixed channel count, gives 0. That matches no frame with
// components, so jdl_read_header then picks a colour with colour_for.
int jdl_color_channels(jdl_color color) {
  switch (color) {
    case jdl_color_rgb:
    case jdl_color_ycbcr:
    case jdl_color_itu_lab:
    case jdl_color_cmy:
    case jdl_color_icc_lab:
      return 3;
    case jdl_color_gray:
    case jdl_color_gray_reversed:
    case jdl_color_lstar:
      return 1;
    case jdl_color_cmyk:
      return 4;
    default:
      return 0;
  }
}

jdl_result jdl_library_init(const jdl_allocator*, void*) {
  return jdl_ok;
}

void jdl_library_term(const jdl_allocator*, void*) {}

// ---- wrappers

int jdl_src_getc(jdl_context* c) {
  return c->source.getc(c->source_handle);
}

int jdl_src_read(jdl_context* c, void* buffer, int n) {
  return c->source.read(c->source_handle, buffer, n);
}

// High byte first: 0x01 0x2C gives 300. When the source ends between the two bytes the result is
// -1 and the first byte has been consumed.
int jdl_src_read_u16(jdl_context* c) {
  const int hi = jdl_src_getc(c);
  if (hi < 0) return -1;
  const int lo = jdl_src_getc(c);
  if (lo < 0) return -1;
  return hi << 8 | lo;
}

int jdl_src_tell(jdl_context* c) {
  return c->source.tell != nullptr ? c->source.tell(c->source_handle) : 0;
}

int jdl_src_seek(jdl_context* c, int position) {
  return c->source.seek != nullptr ? c->source.seek(c->source_handle, position) : -1;
}

// A source without an end function also gives 0, so 0 does not prove that the data is used up.
int jdl_src_remaining(jdl_context* c) {
  return c->source.end != nullptr ? c->source.end(c->source_handle) - jdl_src_tell(c) : 0;
}

void* jdl_alloc(jdl_context* c, size_t bytes) {
  return c->allocator.allocate(c->user, bytes);
}

void* jdl_calloc(jdl_context* c, size_t count, size_t size) {
  // The division finds a product that would wrap around; without it a huge count could get a small
  // block that the caller then overruns.
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  void* p = jdl_alloc(c, count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void jdl_free(jdl_context* c, void* memory) {
  if (memory != nullptr) c->allocator.free(c->user, memory);
}

// ---- life cycle

jdl_context* jdl_create(const jdl_source* source, const jdl_allocator* allocator, void* user, int* error) {
  // Only getc and read are required; the wrappers above give tell, seek and end a fallback when
  // they are null.
  if (source == nullptr || source->getc == nullptr || source->read == nullptr) {
    if (error != nullptr) *error = jdl_error_argument;
    return nullptr;
  }
  jdl_allocator use{heap_allocate, heap_free};
  // An allocator lacking either function is ignored as a whole, so memory is never taken from one
  // heap and given back to another.
  if (allocator != nullptr && allocator->allocate != nullptr && allocator->free != nullptr) use = *allocator;
  auto* c = static_cast<jdl_context*>(use.allocate(user, sizeof(jdl_context)));
  if (c == nullptr) {
    if (error != nullptr) *error = jdl_error_memory;
    return nullptr;
  }
  // The zeros matter: they make the state jdl_state_created and leave pointers null and counts 0,
  // so that jdl_destroy can run on a context that never got further.
  std::memset(static_cast<void*>(c), 0, sizeof(jdl_context));
  c->allocator = use;
  c->user = user;
  // Zero would mean the first sub-image, so a main context needs -1 set explicitly.
  c->subimage_index = -1;
  c->source = *source;
  // The library's own sources use the handle in their record. A caller's functions get the user
  // word instead, the same one the allocator gets, and source->handle is not used.
  const bool own_handle = source->getc == jdl_stdio_getc || source->getc == jdl_memory_getc;
  c->source_handle = own_handle ? source->handle : user;
  c->scale = 1;
  c->zigzag = kZigzag;
  return c;
}

// The context goes last, because each release before it still needs its allocator, user word and
// fields.
jdl_result jdl_destroy(jdl_context* c) {
  if (c == nullptr) return jdl_ok;
  jdl_release_planes(c);
  jdl_release_blocks(c);
  jdl_entropy_end(c);
  jdl_release_quant(c);
  jdl_free(c, c->private_state);
  c->private_state = nullptr;
  jdl_free(c, c->comment);
  for (uint32_t i = 0; i < c->app_count; ++i) jdl_free(c, c->app[i].payload);
  c->app_count = 0;
  release_source(c);
  if (c->scan_list != nullptr) c->scan_list->release(c, c->scan_list);
  c->allocator.free(c->user, c);
  return jdl_ok;
}

jdl_result jdl_read_header(jdl_context* c, jdl_color wanted, int length, jdl_context* tables) {
  // A header is read once per context. A failed marker read also moves the state on, so it cannot
  // be retried, and jdl_start refuses it by header_result.
  if (c->state != jdl_state_created) return jdl_error_state;
  // The lent tables go in before any marker is read, so that a table segment in this stream can
  // still replace them.
  if (tables != nullptr) {
    const jdl_result r = jdl_copy_tables(c, tables);
    if (r <= 0) return r;
  }
  c->wanted_color = wanted;
  c->length = length;
  c->start_position = jdl_src_tell(c);
  const jdl_result r = jdl_read_markers(c);
  c->header_result = r;
  if (r <= 0) {
    c->state = jdl_state_header;
    return r;
  }
  // In a lossless frame the restart interval must be whole rows: with width 100, 200 passes and
  // 250 is malformed. The width is tested first because the remainder would otherwise divide by
  // zero.
  if (c->sof == 0xC3 && (c->width == 0 || c->restart_interval % c->width != 0)) return jdl_error_malformed;
  if (c->container_bits == 0) c->container_bits = 8;
  const int n = static_cast<int>(c->component_count);
  const bool sub = c->subimage_index >= 0;
  c->output_components = sub ? 1 : static_cast<uint32_t>(n);

  jdl_color w = wanted;
  // The caller's colour is kept only if its channel count equals the frame's. Wanting CMYK for a
  // three-component frame gives YCbCr, or RGB when it is lossless.
  if (w == jdl_color_as_stored || n != jdl_color_channels(w)) w = colour_for(n, wanted, lossless_colour(c));
  if (w == 0) {
    c->header_result = jdl_error_marker;
    c->state = jdl_state_header;
    return jdl_error_marker;
  }
  // A colour the stream declared itself wins over the caller's as long as its channel count fits
  // the frame.
  if (c->stream_color == jdl_color_as_stored || n != jdl_color_channels(c->stream_color)) c->stream_color = w;
  c->output_color = sub ? jdl_color_gray : c->stream_color;

  if (length <= 0) {
    c->entropy.unfetched = -1;
  } else {
    // What is left after the header: start 100, length 5000 and position 700 give 4400. The sum is
    // 64-bit so it cannot overflow, and a negative rest becomes 0 because negative means no limit.
    const int64_t left = int64_t{c->start_position} + length - jdl_src_tell(c);
    c->entropy.unfetched = left > 0 ? left : 0;
  }
  c->state = jdl_state_header;
  return r;
}

jdl_result jdl_check_frame(jdl_context* c) {
  if (c->component_count > jdl_max_components) return jdl_error_unsupported;
  if (c->sof != 0xC0 && c->sof != 0xC2 && c->sof != 0xC3) return jdl_error_unsupported;
  // Only lossless frames may have a precision other than 8 bits.
  if (c->sof != 0xC3 && c->precision != 8) return jdl_error_unsupported;
  return jdl_kernel_take_path(c);
}

jdl_result jdl_start(jdl_context* c) {
  // A header that failed leaves records half filled: nothing decodes from them.
  if (c->state != jdl_state_header || c->header_result <= 0) return jdl_error_state;
  // Zero strip rows means the whole image is one strip. The countdown is copied here, so strip
  // rows must be set before the start.
  if (c->strip_rows == 0) c->strip_rows = c->height;
  c->strip_countdown = c->strip_rows;
  c->strip_index = 0;
  // Encoding leaves before any of the decoding checks, which do not apply to it.
  if (c->encoding.mode == jdl_mode_encode) return jdl_start_encoding(c);
  jdl_result r = jdl_check_rgb_output(c);
  if (r <= 0) return r;
  if (c->scan_list != nullptr) return jdl_start_subimages(c);
  r = jdl_check_frame(c);
  if (r <= 0) return r;
  if (c->sof == 0xC3) return jdl_start_lossless(c);
  if (c->sof != 0xC0 && c->sof != 0xC2) return jdl_error_unsupported;
  if (c->width == 0 || c->height == 0) return jdl_error_malformed;
  if (c->sof == 0xC2) return jdl_start_progressive(c);
  if (c->subimage_index >= 0) return jdl_start_subdecoder(c);
  // Only the baseline path gets here; progressive, lossless and sub-image decoding have branched
  // off above, without this check.
  r = check_scan_tables(c);
  if (r <= 0) return r;

  r = jdl_scan_start(c, 8);
  if (r <= 0) return r;
  r = jdl_select_idct(c);
  if (r <= 0) return r;
  r = jdl_prepare_quant(c);
  if (r <= 0) return r;
  r = jdl_setup_output(c);
  if (r <= 0) return r;
  // The producers are tried from special to general: a direct RGB one if it exists, then luminance
  // only, then the ordinary sequential one.
  const jdl_producer rgb = jdl_rgb_producer(c);
  return jdl_start_rows(c, rgb != nullptr       ? rgb
                           : jdl_luma_output(c) ? jdl_produce_luma
                                                : jdl_produce_sequential);
}

jdl_result jdl_start_rows(jdl_context* c, jdl_producer producer) {
  const jdl_result r = jdl_choose_row_writer(c);
  if (r <= 0) return r;
  jdl_choose_upsamplers(c);
  c->producer = producer;
  // Zero rows left makes the first jdl_read_rows call decode a band.
  c->band_rows_left = 0;
  c->state = jdl_state_started;
  jdl_strips_begin(c);
  return jdl_ok;
}

// Rows are decoded a band at a time: with a band of 16 rows, one call decodes and writes the first
// row and the next 15 only write. A positive status from decoding is returned with the band's
// first row, and the other rows return jdl_ok.
jdl_result jdl_read_rows(jdl_context* c, uint8_t* row) {
  if (c->state != jdl_state_started) return jdl_error_state;
  if (c->scan_list != nullptr) return jdl_read_subimage_rows(c, row);
  // Lossless producers decode and write one row per call.
  if (c->sof == 0xC3) {
    c->lossless_destination = row;
    return c->producer(c);
  }
  jdl_result r = jdl_ok;
  if (c->band_rows_left == 0) {
    if (c->strip_countdown <= 0) {
      // An old-style strip ends here.
      r = jdl_strips_next(c);
      if (r <= 0) return r;
    }
    r = jdl_strips_decode_band(c);
    if (r <= 0) return r;
  }
  // With fused output the row writer is skipped, but both counters still step, since they decide
  // when the next band or strip begins.
  if (!c->fused_output) c->row_writer(c, row);
  --c->band_rows_left;
  --c->strip_countdown;
  return r;
}

// ---- settings

jdl_result jdl_set_scale(jdl_context* c, int denominator) {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) return jdl_error_argument;
  c->scale = static_cast<uint32_t>(denominator);
  return jdl_ok;
}

jdl_result jdl_set_luminance_only(jdl_context* c, int flag) {
  // Call this after jdl_read_header, which sets the stream colour tested here and overwrites the
  // output fields. Only colours with a separate lightness channel change their output; for RGB or
  // CMYK just the flag is stored.
  c->luminance_only = flag;
  const jdl_color s = c->stream_color;
  if (s == jdl_color_ycbcr || s == jdl_color_itu_lab || s == jdl_color_icc_lab) {
    if (flag != 0) {
      c->output_components = 1;
      c->output_color = s == jdl_color_ycbcr ? jdl_color_gray : jdl_color_lstar;
    } else {
      c->output_components = c->component_count;
      c->output_color = s;
    }
  }
  return jdl_ok;
}

jdl_result jdl_set_strip_rows(jdl_context* c, int32_t rows) {
  c->strip_rows = rows;
  return jdl_ok;
}

jdl_result jdl_set_strip_source(jdl_context* c, const jdl_strips* strips) {
  // The record is copied, so the caller's may go away afterwards. Null goes back to strips that
  // follow one another in the source.
  c->strips = strips != nullptr ? *strips : jdl_strips{};
  return jdl_ok;
}

jdl_result jdl_set_account_bytes(jdl_context* c, int flag) {
  c->account_bytes = flag;
  return jdl_ok;
}

jdl_result jdl_set_strips_apart(jdl_context* c, int flag) {
  c->strips_apart = flag;
  return jdl_ok;
}

int jdl_bytes_after_rows(const jdl_context* c) {
  return c->bytes_after_rows;
}

bool jdl_bytes_accounted(jdl_context* c) {
  if (c->state != jdl_state_started) return false;
  // These paths answer true without looking at the data; only the generic sequential path checks
  // for padding bits and for what follows the last row.
  if (c->sof == 0xC2 || c->sof == 0xC3 || c->scan_list != nullptr || c->dispatched) return true;
  return !jdl_padding_taken(c) && jdl_rest_ends_data(c);
}

// ---- queries

uint16_t jdl_width(const jdl_context* c) {
  return c->width;
}
uint16_t jdl_height(const jdl_context* c) {
  return c->height;
}
uint32_t jdl_width32(const jdl_context* c) {
  return c->width;
}
int jdl_precision(const jdl_context* c) {
  return static_cast<int>(c->container_bits);
}
int jdl_frame_precision(const jdl_context* c) {
  return static_cast<int>(c->precision);
}
int jdl_components(const jdl_context* c) {
  return static_cast<int>(c->component_count);
}
jdl_color jdl_output_color(const jdl_context* c) {
  return c->output_color;
}
jdl_color jdl_stream_color(const jdl_context* c) {
  return c->stream_color;
}
// One byte per component, H in the high four bits and V in the low: factors 2x2, 1x1, 1x1 give
// 0x221111. Frames of fewer than three components report 0x111111 whatever their factors.
jdl_sampling_code jdl_sampling_code_of(const jdl_context* c) {
  const int n = static_cast<int>(c->frame.components);
  if (n < 3) return 0x111111;
  int code = 0;
  for (int i = 0; i < n && i < jdl_max_components; ++i) code = code << 8 | c->frame.spec[i][1];
  return code;
}
bool jdl_is_lossless(const jdl_context* c) {
  return c->sof == 0xC3;
}
bool jdl_is_progressive(const jdl_context* c) {
  return c->sof == 0xC2;
}
bool jdl_has_subimages(const jdl_context* c) {
  return c->scan_list != nullptr;
}
bool jdl_is_main_context(const jdl_context* c) {
  return c->subimage_index < 0;
}
int jdl_app_segment_count(const jdl_context* c) {
  return static_cast<int>(c->app_count);
}
const jdl_app_segment* jdl_app_segment_at(const jdl_context* c, int i) {
  // The pointer leads into the context and is valid only until jdl_destroy; an index out of range
  // gives null.
  return i >= 0 && static_cast<uint32_t>(i) < c->app_count ? &c->app[i] : nullptr;
}
const char* jdl_comment(const jdl_context* c) {
  return c->comment;
}

// ---- the library's sources

jdl_result jdl_memory_source(jdl_context* c, const uint8_t* data, int size, jdl_source* source) {
  // The data is not copied and must outlive the source. A negative size counts as empty.
  auto* state = static_cast<memory_state*>(c != nullptr ? jdl_alloc(c, sizeof(memory_state))
                                                        : heap_allocate(nullptr, sizeof(memory_state)));
  if (state == nullptr) return jdl_error_memory;
  state->start = data;
  state->position = data;
  state->size = size > 0 ? size : 0;
  *source = {jdl_memory_getc, jdl_memory_read, jdl_memory_tell, jdl_memory_seek, jdl_memory_end, state};
  return jdl_ok;
}

int jdl_memory_getc(void* handle) {
  auto* s = static_cast<memory_state*>(handle);
  if (s->position >= s->start + s->size) return -1;
  return *s->position++;
}

// Reads may be short: with 10 bytes left, asking for 64 returns 10 and the next call -1.
int jdl_memory_read(void* handle, void* buffer, int n) {
  auto* s = static_cast<memory_state*>(handle);
  const int64_t left = s->start + s->size - s->position;
  if (left <= 0) return -1;
  const int take = n < left ? (n > 0 ? n : 0) : static_cast<int>(left);
  std::memcpy(buffer, s->position, static_cast<size_t>(take));
  s->position += take;
  return take;
}

int jdl_memory_tell(void* handle) {
  auto* s = static_cast<memory_state*>(handle);
  return static_cast<int>(s->position - s->start);
}

// Positions are clamped and the one reached is returned: seeking to 150 in 100 bytes returns 100,
// so a caller detects a miss by comparing.
int jdl_memory_seek(void* handle, int position) {
  auto* s = static_cast<memory_state*>(handle);
  if (position > s->size) position = s->size;
  if (position < 0) position = 0;
  s->position = s->start + position;
  return position;
}

int jdl_memory_end(void* handle) {
  return static_cast<memory_state*>(handle)->size;
}

int jdl_stdio_getc(void* handle) {
  return std::fgetc(static_cast<FILE*>(handle));
}

// The end of the file gives 0 here but -1 from jdl_memory_read, so callers must take both as no
// data.
int jdl_stdio_read(void* handle, void* buffer, int n) {
  return n > 0 ? static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(n), static_cast<FILE*>(handle)))
               : 0;
}

}  // namespace zot

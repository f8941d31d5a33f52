// The JPEG decoding library: plain functions over one context per stream that parse a JPEG stream,
// decode it and hand out its rows one at a time, in the colour space the stream is in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zot {

// The result of every operation: 1 success, positive warnings, negative failures.
using jdl_result = int;

enum : jdl_result {
  jdl_ok = 1,
  // The entropy-coded data ended early; rows not decoded carry their pre-set value.
  jdl_warning_data_ended = 3,
  // The stream deviated from its declared structure and was taken as corrected.
  jdl_warning_corrected = 13,
  // A reserved or uninterpreted marker was skipped.
  jdl_warning_marker_skipped = 14,
  jdl_error_memory = -1,
  jdl_error_argument = -2,
  jdl_error_corrupt = -3,
  jdl_error_read = -11,
  jdl_error_not_jpeg = -12,
  jdl_error_malformed = -13,
  jdl_error_marker = -14,
  jdl_error_unsupported = -50,
  jdl_error_state = -9997,
  // Internal: the end of image followed the scans of every component (component sub-images).
  jdl_end_of_scans = -9998,
  // Internal: a marker met inside entropy-coded data ends the current interval.
  jdl_marker_met = -9999,
};

// Colour codes of a stream or of the output.
using jdl_color = int;

enum : jdl_color {
  jdl_color_rgb = 1,
  jdl_color_ycbcr = 2,
  jdl_color_itu_lab = 3,
  jdl_color_gray = 4,
  jdl_color_gray_reversed = 5,
  jdl_color_lstar = 6,
  jdl_color_cmyk = 7,
  jdl_color_cmy = 8,
  jdl_color_icc_lab = 9,
  jdl_color_as_stored = 99999,
};

// Channels a colour code stands for; 0 for codes that name no channel count.
int jdl_color_channels(jdl_color color);

// Sampling factors of a three- or four-component frame, one byte per component (first component in the
// highest byte used, H in the high and V in the low nibble): 0x221111 is 4:2:0. One or two components
// read 0x111111.
using jdl_sampling_code = int;

// The data source. The operations get `handle` when getc is the library's stdio or memory getc, and the
// user pointer given to jdl_create otherwise.
struct jdl_source {
  int (*getc)(void* handle);                       // next byte, -1 at the end or on failure
  int (*read)(void* handle, void* buffer, int n);  // bytes read (0 at the end)
  int (*tell)(void* handle);
  int (*seek)(void* handle, int position);  // negative on failure
  int (*end)(void* handle);                 // size of the stream in bytes
  void* handle;
};

// Memory for a context and everything it owns; null operations mean the C heap.
struct jdl_allocator {
  void* (*allocate)(void* user, size_t bytes);
  void (*free)(void* user, void* memory);
};

// One kept APPn segment; the payload belongs to the context.
struct jdl_app_segment {
  int32_t marker;   // 0xE0 to 0xEF
  uint16_t length;  // payload bytes
  uint8_t* payload;
};

inline constexpr int jdl_max_app_segments = 128;

struct jdl_context;

// Process-wide set-up. The range-limit table is a constant of the library, so both always succeed; they
// remain for callers that pair them with their attach and detach.
jdl_result jdl_library_init(const jdl_allocator* allocator, void* user);
void jdl_library_term(const jdl_allocator* allocator, void* user);

// A new context in the created state, or null with *error set to -2 (no source) or -1 (no memory).
jdl_context* jdl_create(const jdl_source* source, const jdl_allocator* allocator, void* user, int* error);
// Releases everything the context owns and the context; null is accepted. Always 1.
jdl_result jdl_destroy(jdl_context* context);
// Reads the markers up to the first scan header and settles the output colour. `wanted` is the colour
// the caller expects (jdl_color_as_stored when it has none); `length` bounds the bytes read while
// decoding (0: until the source ends); `tables` is a tables-only context whose tables this one borrows.
jdl_result jdl_read_header(jdl_context* context, jdl_color wanted, int length, jdl_context* tables);
// Prepares decoding; refuses frames the library cannot decode.
jdl_result jdl_start(jdl_context* context);
// Writes the next output row (output width x output components samples) into `row`.
jdl_result jdl_read_rows(jdl_context* context, uint8_t* row);

// Settings, made between jdl_read_header and jdl_start.
// 1, 2, 4 or 8: the output is that many times smaller; any other value gives -2 and keeps the old one.
jdl_result jdl_set_scale(jdl_context* context, int denominator);
// Only the luminance of a YCbCr or L*a*b* stream (one output component).
jdl_result jdl_set_luminance_only(jdl_context* context, int flag);
// Rows after which the entropy decoder restarts as at an independent, byte-aligned segment without a
// marker (old-style TIFF JPEG strips); 0 means the image height.
jdl_result jdl_set_strip_rows(jdl_context* context, int32_t rows);
// The strips of a caller that keeps a sequential frame's separately coded strips apart (see
// jdl_set_strip_rows), each in a part of the source of its own, in index order.
struct jdl_strips {
  // Moves the source to the first byte of strip `strip` (1 for the second strip); above 0 when it did, 0
  // when there is no such strip.
  int (*to_strip)(void* handle, int32_t strip);
  // Whether a read at the end of a strip goes on at the first byte of the next one (1), or finds the
  // input ended there (0).
  void (*read_on)(void* handle, int on);
};
// With strips_apart (jdl_set_strips_apart) every strip is an independent, byte-aligned segment read from
// its own first byte, with the predictions and the restart interval starting afresh: its rows end at its
// end or at a marker, and whatever it holds after that marker is not read; a strip may open with its
// scan's SOS segment or with the RST marker of the interval before. A strip read apart that runs out
// inside its rows, or holds coded bytes after them before its end, is data that ended early. Without it,
// the strips are bytes of one stream, read through in index order. Strips lower than a band, or
// progressive and lossless frames, are always read through.
jdl_result jdl_set_strip_source(jdl_context* context, const jdl_strips* strips);
// Holds a sequential frame's decoding to its bytes (1), for a caller that has more than one way to read
// them: a restart interval that leaves coded bytes before its marker gives jdl_warning_data_ended as data
// that ended early, and the generic path decodes (not the dispatched one, which does not tell).
jdl_result jdl_set_account_bytes(jdl_context* context, int flag);
// The strips of the strip source are read apart (1), or through as one stream (0, the default).
jdl_result jdl_set_strips_apart(jdl_context* context, int flag);
// Whether a strip read apart held bytes other than zero padding after the marker its rows ended at, which
// were not read.
int jdl_bytes_after_rows(const jdl_context* context);
// After the last row: whether what the data holds after it is no coded byte (fill bits, zero bytes of
// padding, then nothing or a marker; after an RST marker, of a stream read through, nothing but zero
// bytes up to the end or EOI: coded intervals left unread are no picture of the frame), and no bit was
// taken past its end. Frames not decoded band by band
// (progressive, lossless, one scan per component) account for their bytes as their scans read them.
bool jdl_bytes_accounted(jdl_context* context);

// Queries.
uint16_t jdl_width(const jdl_context* context);
uint16_t jdl_height(const jdl_context* context);
uint32_t jdl_width32(const jdl_context* context);
int jdl_precision(const jdl_context* context);  // sample container bits: 8 or 16
int jdl_frame_precision(const jdl_context* context);
int jdl_components(const jdl_context* context);
jdl_color jdl_output_color(const jdl_context* context);
jdl_color jdl_stream_color(const jdl_context* context);
jdl_sampling_code jdl_sampling_code_of(const jdl_context* context);
bool jdl_is_lossless(const jdl_context* context);
bool jdl_is_progressive(const jdl_context* context);
bool jdl_has_subimages(const jdl_context* context);
bool jdl_is_main_context(const jdl_context* context);
int jdl_app_segment_count(const jdl_context* context);
const jdl_app_segment* jdl_app_segment_at(const jdl_context* context, int i);
// The COM payloads joined by line feeds, or null.
const char* jdl_comment(const jdl_context* context);

// A source over a byte range; its state is allocated through the context's allocator and released
// with the context that reads it (-1 when it cannot be allocated).
jdl_result jdl_memory_source(jdl_context* context, const uint8_t* data, int size, jdl_source* source);
int jdl_memory_getc(void* handle);
int jdl_memory_read(void* handle, void* buffer, int n);
int jdl_memory_tell(void* handle);
int jdl_memory_seek(void* handle, int position);
int jdl_memory_end(void* handle);
// Reading a C stream (a FILE* as handle); the caller supplies tell, seek and end.
int jdl_stdio_getc(void* handle);
int jdl_stdio_read(void* handle, void* buffer, int n);

}  // namespace zot

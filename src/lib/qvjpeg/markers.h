// The marker layer of the JPEG decoding library: the segment readers up to the first scan header, the
// Huffman and quantisation tables, the markers read between intervals and scans, and the two input
// modes (direct through the source, or through the read-ahead buffer once decoding has started).
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// Whether a marker code is one of the eight restart markers RST0 to RST7.
inline bool jdl_is_rst(int code) {
  return code >= 0xD0 && code <= 0xD7;
}

// Parses from the current position to the end of the first scan header (a component sub-decoder: to
// the end of its own scan header).
jdl_result jdl_read_markers(jdl_context* c);

// Segment readers, each called with its marker consumed.
jdl_result jdl_read_sof(jdl_context* c);
jdl_result jdl_read_dht(jdl_context* c);
jdl_result jdl_read_dqt(jdl_context* c);
jdl_result jdl_read_dri(jdl_context* c);
jdl_result jdl_read_sos(jdl_context* c);
jdl_result jdl_read_dnl(jdl_context* c);
jdl_result jdl_read_app(jdl_context* c, int marker);
jdl_result jdl_read_com(jdl_context* c);
jdl_result jdl_skip_segment(jdl_context* c);
jdl_result jdl_parse_jfif(jdl_context* c, const jdl_app_segment* segment);
jdl_result jdl_parse_g3fax(jdl_context* c, const jdl_app_segment* segment);

// The next marker code (1 to 0xFE) or a failure; a pending marker is handed out first. Expect: the next
// bytes must be a marker. Next: anything up to the next marker is skipped.
int jdl_expect_marker(jdl_context* c);
int jdl_next_marker(jdl_context* c);
// Reads the height from a DNL segment further on when the SOF gives 0 lines.
jdl_result jdl_find_dnl(jdl_context* c);
// From the end of one scan's entropy data to the next scan header, reading DHT and DRI on the way.
jdl_result jdl_next_scan(jdl_context* c);

// Marker readers after an interval: the sequential path, the progressive scan loop, and the
// resynchroniser that skips to the n-th following RST marker.
jdl_result jdl_read_restart_marker(jdl_context* c);
jdl_result jdl_read_scan_marker(jdl_context* c);
jdl_result jdl_resync_restart(jdl_context* c, int n);
// For the readers of the paths with their own input buffers, whose bytes come from `next` (the next
// byte, or below 0 when the input has ended): a marker's code, the byte after a run of 0xFF whose first
// one has been taken (fill bytes may stand before a code); and the DNL segment after its marker, whose
// lines become the height when the frame gave none (the interval still failed: -3, or -11 when the
// segment is cut short).
using jdl_byte_reader = int (*)(jdl_context*);
int jdl_marker_code_from(jdl_context* c, jdl_byte_reader next);
jdl_result jdl_read_dnl_from(jdl_context* c, jdl_byte_reader next);

// Index of the frame component with this identifier, or -13.
int jdl_find_component(const jdl_context* c, int id);

// Tables.
jdl_result jdl_grow_huff_tables(jdl_context* c, int more, bool ac);
jdl_result jdl_grow_quant_tables(jdl_context* c, int more);
// Derives a table record from a DHT table: -2 for more values than the limit or a value not below it,
// -13 for counts that do not fit their code lengths, -1 for memory.
jdl_result jdl_build_huff_table(jdl_context* c, jdl_huff_table* table, const uint8_t* bits,
                                const uint8_t* huffval, int value_limit);
void jdl_release_huff_tables(jdl_context* c);
void jdl_release_quant_tables(jdl_context* c);
// Takes over the tables of a tables-only context (called by jdl_read_header).
jdl_result jdl_copy_tables(jdl_context* c, const jdl_context* tables);

// Input: the read-ahead buffer once it is attached, the source before.
int jdl_buffered_getc(jdl_context* c);
int jdl_buffered_read(jdl_context* c, void* buffer, int n);
// Refills the read-ahead buffer; false when the input has ended.
bool jdl_buffered_refill(jdl_context* c);
int jdl_in_getc(jdl_context* c);
int jdl_in_read(jdl_context* c, void* buffer, int n);
int jdl_in_u16(jdl_context* c);

// The sub-image scan list, released through its own operation.
jdl_result jdl_create_scan_list(jdl_context* c);

}  // namespace zot

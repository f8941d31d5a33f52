// Lossless decoding on the generic path: the start of a lossless frame, the scan set-up with its input
// buffer and fast tables, the row callbacks over the fast row decoder, the reconstruction with
// predictors 5 to 7, and the markers read between restart intervals from the same buffer.
#pragma once

#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/fastlossless.h"
#include "lib/qvjpeg/markers.h"

namespace zot {

// The generic path's lossless state: the input buffer the row decoders read without bounds checks, and
// the fast tables of the scan.
struct jdl_lossless_state {
  uint8_t* buffer;
  const uint8_t* position;  // the next byte the entropy decoder has not finished with
  int consumed;             // bytes from the buffer start to the position
  int remaining;            // valid bytes from the position on; negative after a row overran them
  int filled;               // valid bytes from the buffer start
  int capacity;             // the most bytes one refill brings: width x components x 9
  lossless_table_block* block;
  int fused;       // rows of predictor 1 without point transform are reconstructed while decoded
  int* first_row;  // the all-components first-row flag the fused decoders read and clear
  int direct;      // the block holds the direct kind of tables
  // Bytes allocated: the capacity and then the largest row's need and a margin, zero behind the valid
  // data, so that a row starting anywhere in the valid data reads nothing outside the buffer.
  int size;
};

// The start of an SOF3 frame, called by jdl_start after the frame check: refuses scans and settings this
// path does not decode, sets up the scan, the reconstruction, the output and the row producer.
jdl_result jdl_start_lossless(jdl_context* c);
// The frame index of the one component a component sub-decoder decodes; -1 when all are decoded.
int jdl_lossless_selected(const jdl_context* c);

jdl_result jdl_lossless_scan_setup(jdl_context* c);
// The DC table slots as the fast decoder's builders take them: per slot its symbol count, HUFFVAL and
// BITS (0 and null for a slot without a table).
struct jdl_lossless_tables {
  int count = 0;
  int nsym[jdl_max_tables] = {};
  const uint8_t* values[jdl_max_tables] = {};
  const uint8_t* bits[jdl_max_tables] = {};
};
jdl_lossless_tables jdl_lossless_table_lists(const jdl_context* c);
// The fast tables of the scan from every DC table slot: two-level, else direct. 1, -1 or -3.
jdl_result jdl_lossless_build_tables(jdl_context* c);
// At least `need` bytes readable from the position while the input lasts. 1, or -3 after an overrun.
jdl_result jdl_lossless_fill_input(jdl_context* c, int need);
// The scan-start and restart hook: picks the row callback and resets the bit state. 1 or -50.
jdl_result jdl_lossless_pick_row(jdl_context* c);
// Stores the reconstruction for the scan's predictor: predictors 5 to 7 here, the others through the
// reconstruction kernels.
jdl_result jdl_lossless_pick_predictor(jdl_context* c);
// One row of each component with a difference row: the first-row rule, or the predictor row. 1.
jdl_result jdl_lossless_reconstruct(jdl_context* c, int16_t* const* differences,
                                    const uint16_t* const* previous, uint16_t* const* output, int components,
                                    const int* widths, int* first_row);
void jdl_lossless_predict_5(const int16_t* differences, const uint16_t* previous, uint16_t* output,
                            int width);
void jdl_lossless_predict_6(const int16_t* differences, const uint16_t* previous, uint16_t* output,
                            int width);
void jdl_lossless_predict_7(const int16_t* differences, const uint16_t* previous, uint16_t* output,
                            int width);
// Frees the buffer and the table block of a lossless frame on this path (nothing for other frames).
void jdl_lossless_release(jdl_context* c);

// Markers between restart intervals, read from the lossless input buffer.
int jdl_lossless_getc(jdl_context* c);  // a byte, or -1 when the input has ended
void jdl_lossless_install_markers(jdl_context* c);
jdl_result jdl_lossless_read_restart_marker(jdl_context* c);
// The marker after an interval of fast rows, which stop inside the byte holding their last bits, its
// bytes taken from `next`: one byte before the 0xFF is passed over, and so is the stuffed 0x00 after a
// last data byte 0xFF. 1 for RSTn or EOI; -3 for anything else (after a DNL segment, whose lines become
// the height when the frame gave none); -11 when the input ends first.
jdl_result jdl_lossless_read_marker_from(jdl_context* c, jdl_byte_reader next);
jdl_result jdl_lossless_resync_restart(jdl_context* c, int n);

}  // namespace zot

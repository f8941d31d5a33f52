// The output of lossless frames: the three-row sample planes, the row writers that apply the point
// transform and interleave the components, and the row producers that decode, reconstruct and write one
// row per call with restart intervals and failed rows.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// Per component: a buffer of three rows of 16-bit samples (the decoded differences, the previous row and
// the row being reconstructed). 1 or -1.
jdl_result jdl_setup_lossless_planes(jdl_context* c);
// Picks the row writer by component count and sample container, then sets up the planes.
jdl_result jdl_choose_lossless_row_writer(jdl_context* c);
// Picks the row producer: the fused ones when the row decoders write the output themselves.
void jdl_choose_lossless_producer(jdl_context* c);

// Row writers: each sample shifted left by the point transform, as a byte (its low 8 bits) or a 16-bit
// value in the machine's byte order, components interleaved.
void jdl_write_row_lossless_1(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_1_16(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_3(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_3_16(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_4(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_4_16(jdl_context* c, uint8_t* row);
void jdl_write_row_lossless_n(jdl_context* c, uint8_t* row);
// A component sub-decoder's row: its component's 16-bit samples as stored.
void jdl_write_row_lossless_sub(jdl_context* c, uint8_t* row);

// Row producers, one output row per call into the context's lossless destination: 1, or 3 when the row
// or the marker after its interval failed (a failed row reads 0x80 in every byte).
jdl_result jdl_produce_lossless_fused_1(jdl_context* c);
jdl_result jdl_produce_lossless_fused_3(jdl_context* c);
jdl_result jdl_produce_lossless_fused_4(jdl_context* c);
jdl_result jdl_produce_lossless_1_16(jdl_context* c);
jdl_result jdl_produce_lossless(jdl_context* c);
jdl_result jdl_produce_lossless_sub(jdl_context* c);

}  // namespace zot

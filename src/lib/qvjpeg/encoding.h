// The encoding side of the JPEG library: mode 1 of the start operations, which prepares quality-scaled
// quantisation tables, encoding planes, row feeders, down-samplers and MCU builders instead of decoding.
#pragma once

#include <array>

#include "lib/qvjpeg/context.h"

namespace zot {

inline constexpr int jdl_mode_decode = 0;
inline constexpr int jdl_mode_encode = 1;
// Luminance and chrominance: the most quantisation tables mode 1 makes.
inline constexpr int jdl_encode_max_tables = 2;

// Where the forward DCT's reciprocal tables go. `block` holds (tables x 64 + 16) 16-bit values, zero
// filled; tables[t].start is table t's 64 reciprocals round(32768 / q) in natural order, 16-byte
// aligned inside the block. The encoder that provides the record owns it and must keep it while the
// context holds the block (until the context's quantisation tables are released).
struct jdl_reciprocal_record {
  void* encoder;  // the encoder's own word
  uint16_t* block;
  struct {
    uint16_t* start;
    void* spare;
  } tables[jdl_encode_max_tables];
};

// Entry i (the quality index) is about 2^26 x (100 - i) / 100: entry x 2^-25 scales the standard tables.
extern const std::array<int32_t, 101> jdl_quality_factor;
// T.81 Tables K.1 (luminance) and K.2 (chrominance) in natural order.
extern const std::array<int32_t, 64> jdl_standard_luminance;
extern const std::array<int32_t, 64> jdl_standard_chrominance;

// jdl_start's branch for mode 1: the frame check, then the start operations below with mode 1 (the
// quantisation tables for DCT frames only). State 3 on success, from which no row is decoded.
jdl_result jdl_start_encoding(jdl_context* c);

// The start operations with a mode: 0 runs the decoding set-up of the same name.
// Mode 1: the standard tables scaled by `quality` (0 to 100; else -2), one or two of them, with a
// division table each (64 x 512 int32, [k][v] = (v + q_k / 2) / q_k) on the generic path, and the
// reciprocal tables in the encoder's record (none: -2). -50 after a 16-bit DQT table, -1 for memory.
// On failure the context keeps its former tables and the record is untouched.
jdl_result jdl_prepare_quant(jdl_context* c, int mode, int quality);
// Fills the reciprocal-table record from the context's tables: -2 without a record, -1 for memory.
jdl_result jdl_encode_reciprocal_tables(jdl_context* c);
// Mode 1: blocks per MCU from the components' ratios, 16-bit block areas, the MCU builder.
jdl_result jdl_setup_output(jdl_context* c, int mode);
jdl_result jdl_alloc_blocks(jdl_context* c, int count, int mode);
// Mode 1: one interleaved band in plane 0 (per-component bands for 4:1:1), or three 16-bit rows per
// lossless component (the whole image plus two with the whole-image flag).
jdl_result jdl_setup_planes(jdl_context* c, int mode);
// Mode 1: the row feeder (-3 for a component count no feeder takes), then the planes.
jdl_result jdl_choose_row_writer(jdl_context* c, int mode);
// Mode 1: down-samplers for the components of 4:1:1 frames.
void jdl_choose_upsamplers(jdl_context* c, int mode);

// Releases what mode 1 added to the quantisation tables (division tables, the reciprocal block); the
// quantisation-table release runs it first.
void jdl_encode_release_quant(jdl_context* c);

}  // namespace zot

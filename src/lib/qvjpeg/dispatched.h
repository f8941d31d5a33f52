// The dispatched-kernel path of the JPEG decoding library: full-size baseline and lossless streams decoded
// through the processor-dispatched kernels (Huffman blocks and lossless rows, dequantisation with the
// inverse DCT) and the fast lossless row decoder over the path's own input buffer, with the hooks, marker
// readers and resynchroniser the MCU-row loop and the lossless row producers call.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

struct huff_dec_table;
struct huff_dec_state;
struct lossless_table_block;

// One prepared 16-bit quantisation table: `block` (in the first entry only) is the allocation that
// holds every table, `table` the 16-byte-aligned start of this one.
struct jdl_kernel_quant {
  int16_t* block;
  int16_t* table;
};

// The state of the dispatched path, the context's private record while the path is taken.
struct jdl_kernel_state {
  huff_dec_state* bits;
  jdl_kernel_quant* quant;
  huff_dec_table** dc_tables;
  huff_dec_table** ac_tables;
  uint8_t* buffer;
  const uint8_t* read;  // the next byte the decoders have not consumed
  int consumed;         // bytes taken since the last refill
  int remaining;        // valid bytes from `read` on
  int filled;           // valid bytes from the buffer start after the last refill
  int capacity;         // the most bytes one refill brings in
  // Lossless scans: the fast row decoder's tables (null when the scan decodes with the kernel rows),
  // whether its rows also reconstruct with predictor 1 and write the output, and the all-components
  // first-row flag those fused rows read and clear.
  lossless_table_block* fast_block;
  int fast;
  int fused;
  int* first_row;
  int dc_slots;  // pointers in dc_tables and ac_tables
  int ac_slots;
  int ended;  // a read brought nothing: the source has no more bytes
  int size;   // bytes allocated for the buffer: the capacity and, on lossless scans, room behind it
};

// Bytes of input the block decoder makes sure of before each block: the longest block of a baseline
// stream (1665 bits, 209 bytes) with every byte stuffed, and some.
inline constexpr int jdl_kernel_block_need = 512;
inline constexpr int jdl_kernel_sequential_capacity = 4096;
// Bytes behind a lossless scan's largest row need that a fast row may still read. Before each code the
// fast decoder holds 32 bits or more; when it loads, it looks at the next 8 bytes and then holds at most
// 64 bits, its bytes one or two of input each (an 0xFF and the byte passed over after it). A row of n
// codes of at most 31 bits, starting inside the valid data, so reads fewer than 10 + 7.75 n bytes from
// its start (15 for one code), and its need is 9 n: 8 bytes more cover every width.
inline constexpr int jdl_kernel_lossless_margin = 8;

inline jdl_kernel_state* jdl_kernel_state_of(const jdl_context* c) {
  return static_cast<jdl_kernel_state*>(c->private_state);
}

// The part of the frame check that decides the path: sets the dispatched flag and the sampling class
// and allocates the path's state when a full-size baseline frame can take it; 1, or -1 for memory.
jdl_result jdl_kernel_take_path(jdl_context* c);

jdl_result jdl_kernel_prepare_quant(jdl_context* c);
jdl_result jdl_kernel_setup(jdl_context* c);
jdl_result jdl_kernel_start_sequential(jdl_context* c);
// The restart hook of lossless scans: picks the row decoder (fused, fast or kernel rows) and starts the
// bit states on a whole byte. 1, or 0 when the kernel refuses its bit state.
jdl_result jdl_kernel_start_lossless(jdl_context* c);
jdl_result jdl_kernel_decode_block(jdl_context* c, jdl_block* b, int component);
void jdl_kernel_inverse_transform(jdl_context* c, jdl_block* b, int component);
jdl_result jdl_kernel_build_huff_table(jdl_context* c, const uint8_t* bits, const uint8_t* huffval,
                                       huff_dec_table** table);
// The two-level fast tables of a lossless scan from every DC table slot: 1; -50 when that kind cannot
// hold them (the scan then decodes with the kernel rows); -1 for memory; -3 for tables it refuses.
jdl_result jdl_kernel_build_fast_tables(jdl_context* c);

// Lossless row decoders: 1, or -3 when the row failed (a code without an entry, data that ended or a
// marker in the way, or bytes used past the valid data). `component` is the component count to decode
// every component, else the one component of a sub-decoder (kernel rows only).
// Kernel rows: the differences of every component through the Huffman row kernel, bounds-checked.
jdl_result jdl_kernel_decode_row(jdl_context* c, jdl_row_job* job, int component);
// One component's differences through the fast decoder.
jdl_result jdl_kernel_fast_row(jdl_context* c, jdl_row_job* job, int component);
// Samples of one or three components reconstructed with predictor 1 while decoded, written to the
// job's first row (the destination), 8- or 16-bit by the precision.
jdl_result jdl_kernel_fused_row_1(jdl_context* c, jdl_row_job* job, int component);
jdl_result jdl_kernel_fused_row_3(jdl_context* c, jdl_row_job* job, int component);

// Input for the marker readers: one byte (-11 when the source has none), the next marker skipping
// anything before it, the marker after an interval, and the skip to the n-th next restart marker.
jdl_result jdl_kernel_read_byte(jdl_context* c, uint8_t* byte);
int jdl_kernel_next_marker(jdl_context* c);
jdl_result jdl_kernel_read_marker(jdl_context* c);
// The marker after an interval of fast rows, which stop inside the byte holding their last bits: one
// byte before the 0xFF is passed over, and so is the 0x00 after a last data byte 0xFF.
jdl_result jdl_kernel_read_marker_lenient(jdl_context* c);
jdl_result jdl_kernel_resync(jdl_context* c, int n);

void jdl_kernel_release_quant(jdl_context* c);
void jdl_kernel_release_scan(jdl_context* c);

}  // namespace zot

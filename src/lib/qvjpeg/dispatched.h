// The dispatched-kernel path of the JPEG decoding library: full-size baseline streams decoded through the
// processor-dispatched kernels (Huffman blocks, dequantisation with the inverse DCT) over the path's own
// input buffer, with the hooks, marker readers and resynchroniser the MCU-row loop calls.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

struct huff_dec_table;
struct huff_dec_state;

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
  void* fast_block;     // the fast lossless tables of the scan (none on baseline scans)
  int fast;
  int fused;
  int* first_row;
  int dc_slots;  // pointers in dc_tables and ac_tables
  int ac_slots;
  int ended;  // a read brought nothing: the source has no more bytes
};

// Bytes of input the block decoder makes sure of before each block: the longest block of a baseline
// stream (1665 bits, 209 bytes) with every byte stuffed, and some.
inline constexpr int jdl_kernel_block_need = 512;
inline constexpr int jdl_kernel_sequential_capacity = 4096;

inline jdl_kernel_state* jdl_kernel_state_of(const jdl_context* c) {
  return static_cast<jdl_kernel_state*>(c->private_state);
}

// The part of the frame check that decides the path: sets the dispatched flag and the sampling class
// and allocates the path's state when a full-size baseline frame can take it; 1, or -1 for memory.
jdl_result jdl_kernel_take_path(jdl_context* c);

jdl_result jdl_kernel_prepare_quant(jdl_context* c);
jdl_result jdl_kernel_setup(jdl_context* c);
jdl_result jdl_kernel_start_sequential(jdl_context* c);
jdl_result jdl_kernel_decode_block(jdl_context* c, jdl_block* b, int component);
void jdl_kernel_inverse_transform(jdl_context* c, jdl_block* b, int component);
jdl_result jdl_kernel_build_huff_table(jdl_context* c, const uint8_t* bits, const uint8_t* huffval,
                                       huff_dec_table** table);

// Input for the marker readers: one byte (-11 when the source has none), the next marker skipping
// anything before it, the marker after an interval, and the skip to the n-th next restart marker.
jdl_result jdl_kernel_read_byte(jdl_context* c, uint8_t* byte);
int jdl_kernel_next_marker(jdl_context* c);
jdl_result jdl_kernel_read_marker(jdl_context* c);
jdl_result jdl_kernel_resync(jdl_context* c, int n);

void jdl_kernel_release_quant(jdl_context* c);
void jdl_kernel_release_scan(jdl_context* c);

}  // namespace zot

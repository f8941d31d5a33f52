// The records of the Huffman encoding kernels (the encoder lookup table and the bit writer's state) and
// the magnitude category that the encoders and the statistics kernels share.
#pragma once

#include <bit>
#include <cstdint>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// The encoder table of one DC or AC table, indexed by symbol value: (code length << 16) | code, the code
// right-aligned. An entry of length 0 means that the symbol has no code. The record has no pointers, so
// its size (1024 bytes, huff_enc_table_size) is the same on every platform.
struct huff_enc_table {
  uint32_t entries[256];
};
static_assert(sizeof(huff_enc_table) == 1024);

// The bit writer's state of one entropy-coded segment (huff_enc_state_size: 1048 bytes), cleared by
// huff_enc_state_init before the segment's first call and by the flush that ends it.
struct huff_enc_state {
  uint32_t accumulator;  // the `count` pending bits in bits 23 down to 24 - count, the oldest in bit 23
  int32_t last_emit;     // set to 0 by every successful byte-wise emit; nothing reads it
  int32_t count;         // pending bits, 0 to 7 between calls
  int32_t reserved[3];
  uint8_t reserved_area[1024];
};
static_assert(sizeof(huff_enc_state) == 1048);

// The magnitude category of a DC or AC value or a lossless difference (T.81 Tables F.1, F.2 and H.2):
// 0 for 0, otherwise the number of bits of |v| (16 for -32768, up to 17 for 32-bit differences).
inline int magnitude_category(int32_t v) {
  const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return std::bit_width(magnitude);
}

}  // namespace zot

// The zig-zag order of 8x8 blocks (T.81 Figure A.6) as the kernels index it: the natural-order index of
// every zig-zag position, and the zig-zag position of every natural-order index.
#pragma once

#include <cstdint>

namespace zot {

// Natural-order index (8 x row + column) of each zig-zag position; positions 64 to 71, which a corrupt
// run of a decoder can reach, are guards that land on 63.
inline constexpr int32_t kernel_zigzag_natural[72] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63};

struct natural_to_zigzag_table {
  int32_t position[64];
  constexpr natural_to_zigzag_table() : position{} {
    for (int32_t k = 0; k < 64; ++k) position[kernel_zigzag_natural[k]] = k;
  }
  constexpr int32_t operator[](int32_t natural) const { return position[natural]; }
};

// The inverse of the first 64 entries above: the zig-zag position of natural index n.
inline constexpr natural_to_zigzag_table natural_to_zigzag{};

}  // namespace zot

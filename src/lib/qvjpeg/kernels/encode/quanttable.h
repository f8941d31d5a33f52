// Quantisation tables for the forward DCT: a DQT table (step sizes in zig-zag order) becomes 16-bit
// reciprocals scaled by 2^15 in natural order. The helpers are the steps of quant_table_prepare in the
// generic variant's form.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// Widens a width x height region of bytes to 16-bit values, zero-extended; steps are in bytes. -8 for a
// null pointer, then -6 for a width or height below 1, then -14 for a step below 1; else 0.
kernel_status convert_8u16s_2d(const uint8_t* source, int32_t source_step, int16_t* destination,
                               int32_t destination_step, int32_t width, int32_t height);

// destination[n] = source[natural_to_zigzag[n]] for the 64 entries of a block; -8 for a null pointer.
// Source and destination must not overlap.
kernel_status zigzag_to_natural_16s(const int16_t* source, int16_t* destination);

// buffer[i] = value / buffer[i] rounded to nearest, with the rules of vec_reciprocal_16 (0xFFFF and the
// warning 6 for a zero); -8 for a null buffer, -6 for a count below 1.
kernel_status reciprocal_16_inplace(uint16_t value, uint16_t* buffer, int32_t count);

}  // namespace zot

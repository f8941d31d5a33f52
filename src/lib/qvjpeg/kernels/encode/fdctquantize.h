// Forward DCT with quantisation of one 8x8 block of level-shifted samples. The helpers are the two
// steps of fdct_quantize in the generic variant's form.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// The generic forward DCT in place (eleven multiplications per pass, rows first), normalised as T.81
// A.3.3: a constant block of c gives 8c at index 0. Samples in [-128, 128] never overflow. -8 for null.
kernel_status fdct_8x8_16s(int16_t* block);

// destination[i] = source[i] x table[i] / 2^shift, rounded to nearest with ties to even, clamped to 16
// bits (source signed, table unsigned; shift 0 to 31). -8 for a null pointer, -6 for a count below 1,
// -5 for a shift outside 0 to 31. Source and destination may be the same array.
kernel_status quantize_mul_shift_16s(const uint16_t* table, const int16_t* source, int16_t* destination,
                                     int32_t count, int32_t shift);

}  // namespace zot

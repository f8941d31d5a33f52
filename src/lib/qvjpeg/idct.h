// Inverse DCTs of the JPEG decoding library's generic path, in place on a block's 64 ints: the AAN
// form at full size (on coefficients dequantised with the AAN-scaled tables) and the reduced 4x4, 2x2
// and 1x1 outputs of scaled decoding (on plainly dequantised coefficients). Results are samples
// minus 128, not yet limited. Damaged streams can carry any 32-bit coefficient: the arithmetic wraps
// modulo 2^32 instead of overflowing.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/context.h"

namespace zot {

// The transforms on a bare block; `quant` (natural order) dequantises first when given.
void jdl_idct_8x8_block(int32_t* block, const int32_t* quant = nullptr);
void jdl_idct_4x4_block(int32_t* block);
void jdl_idct_2x2_block(int32_t* block);
void jdl_idct_1x1_block(int32_t* block);

// The per-component operations stored in the context.
void jdl_idct_8x8(jdl_context* c, jdl_block* b, int component);
void jdl_dequant_idct_8x8(jdl_context* c, jdl_block* b, int component);
void jdl_idct_4x4(jdl_context* c, jdl_block* b, int component);
void jdl_idct_2x2(jdl_context* c, jdl_block* b, int component);
void jdl_idct_1x1(jdl_context* c, jdl_block* b, int component);

}  // namespace zot

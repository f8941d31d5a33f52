// Sequential DCT decoding on the generic path: scan start and decoder reset, look-ahead tables, block
// decoding with dequantisation, the choice of inverse DCT per component, quantisation-table preparation,
// the range-limit table and the MCU-row loop with restart intervals and resynchronisation.
#pragma once

#include <array>

#include "lib/qvjpeg/context.h"

namespace zot {

// The range-limit table: entry 640 + v limits an inverse-DCT result v (-511 to 767) to a sample.
extern const std::array<int32_t, 2048> jdl_range_limit;

jdl_result jdl_scan_start(jdl_context* c, int lookahead_bits);
jdl_result jdl_reset_decoder(jdl_context* c);
jdl_result jdl_build_lookahead(jdl_context* c, jdl_huff_table* t, int lookahead_bits);
jdl_result jdl_build_all_lookahead(jdl_context* c, int lookahead_bits);
jdl_result jdl_decode_block(jdl_context* c, jdl_block* b, int component);

jdl_result jdl_select_idct(jdl_context* c);
bool jdl_is_444(const jdl_context* c);
bool jdl_is_422(const jdl_context* c);
bool jdl_is_420(const jdl_context* c);
bool jdl_is_411(const jdl_context* c);

jdl_result jdl_check_quant(jdl_context* c);
jdl_result jdl_prepare_quant(jdl_context* c);
void jdl_release_quant(jdl_context* c);
// The table a component's coefficients are dequantised with: AAN-scaled for full-size inverse DCTs,
// plain for the reduced ones.
const int32_t* jdl_component_quant(const jdl_context* c, int component);

void jdl_entropy_end(jdl_context* c);

// Decodes one MCU row into the local planes (one per component); `luma_only` transforms and stores only
// component 0. 1, or 3 when a block failed or an interval had to be resynchronised.
jdl_result jdl_decode_mcu_row_sequential(jdl_context* c, jdl_local_plane* planes, bool luma_only);

}  // namespace zot

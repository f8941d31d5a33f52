// Progressive DCT decoding on the generic path: the whole image's coefficients held at once, the four
// block decoders of first and refining DC and AC scans, the walk over every scan up to EOI, and the
// producers that turn one MCU row of stored coefficients into a band.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/context.h"

namespace zot {

// The largest coefficient store a context allocates (64 ints per block of the image); a frame that
// needs more is refused with -1 before anything is allocated. 512 MiB holds an A4 page at 600 dpi
// without subsampling.
inline constexpr uint64_t jdl_max_coefficient_bytes = uint64_t{1} << 29;
// Scans decoded at most; a stream with more is taken as ended there (warning 13). Real scripts use a
// dozen or so; a few bytes of scan header and EOB runs can otherwise make every scan walk the image.
inline constexpr int jdl_max_progressive_scans = 1000;

// The block grid a scan of component i alone covers (T.81 A.2.2): the component's samples, whose size
// follows its sampling factors, in whole blocks.
int jdl_component_blocks_across(const jdl_context* c, int i);
int jdl_component_blocks_down(const jdl_context* c, int i);

// After one restart unit (an MCU; a block of a scan of one component) that is not the scan's last: at
// the end of an interval the decoder is reset and the marker after it read. When the marker is not there the
// decoder skips to the next RST and skip_carry counts the units of the intervals passed over, which keep what
// they had. 1, or warning 3 when the marker was missing.
jdl_result jdl_end_restart_unit(jdl_context* c);

// Bytes of the coefficient store of the context's frame (after jdl_setup_output), or 0 when it would
// pass jdl_max_coefficient_bytes.
uint64_t jdl_coefficient_bytes(const jdl_context* c);

// Set-up of a progressive frame at start (after the frame check): scan start with the progressive
// marker reader, quantisation preparation, output geometry, the coefficient store and the producer.
jdl_result jdl_start_progressive(jdl_context* c);

// The block decoder of the current scan, by Ss and Ah.
jdl_block_decoder jdl_progressive_block_decoder(const jdl_context* c);
jdl_result jdl_decode_dc_first(jdl_context* c, jdl_block* b, int component);
jdl_result jdl_decode_ac_first(jdl_context* c, jdl_block* b, int component);
jdl_result jdl_decode_dc_refine(jdl_context* c, jdl_block* b, int component);
jdl_result jdl_decode_ac_refine(jdl_context* c, jdl_block* b, int component);

// Decodes the current scan and every following one up to EOI into the coefficient store: 1, warning 3
// when the input ended inside the data, 13 past the scan limit, or a failure.
jdl_result jdl_decode_all_scans(jdl_context* c);

// The stored coefficients of block `index` (MCU order, as an interleaved scan holds them).
int32_t* jdl_stored_block(jdl_context* c, int64_t index);

// Row producers: one band (one MCU row) per call; the first call decodes every scan.
jdl_result jdl_produce_progressive(jdl_context* c);
jdl_result jdl_produce_progressive_luma(jdl_context* c);

}  // namespace zot

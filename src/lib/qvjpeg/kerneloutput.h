// The output stage of the dispatched-kernel path: block stores of 16-bit inverse-DCT results (samples
// minus 128, saturated), the shared three-row band buffer of the sampling classes 4:4:4, 4:2:2, 4:2:0 and
// 4:1:1 with chroma replicated as it is stored, and the row writer that interleaves that buffer.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// The block store of a frame on the dispatched path.
jdl_block_store jdl_kernel_block_store(const jdl_context* c);
// The 16-bit coefficient areas of `count` block records: 128 bytes each from a 16-byte boundary.
jdl_result jdl_kernel_alloc_block_areas(jdl_context* c, int count);
// One buffer for the three components of a sampling class: per band row the rows of components 0, 1
// and 2 at a stride of W + W mod 16 (16-byte aligned), every plane record stepping over all three.
jdl_result jdl_setup_shared_planes(jdl_context* c);

void jdl_store_kernel_block_gray(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_kernel_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_kernel_444(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_kernel_422(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_kernel_420(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_kernel_411(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);

void jdl_write_row_interleaved(jdl_context* c, uint8_t* row);

}  // namespace zot

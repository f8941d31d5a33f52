// The row side of the JPEG library's encoding: feeders that copy caller rows into the component buffers,
// down-samplers of one band, and MCU builders that turn buffered samples into level-shifted 8x8 blocks.
#pragma once

#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// Row feeders (see jdl_row_feeder). W is the frame width, f the planes' padded width: DCT rows are
// padded to f by repeating their last pixel and the read rows move on; lossless rows become 16-bit
// samples shifted right by the scan's point transform, one row per component, and the read rows stay.
jdl_result jdl_feed_gray(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_interleaved(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_split(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_rgb_to_ycc(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_lossless_8_1(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_lossless_8_3(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_lossless_8_4(jdl_context* c, const uint8_t* row);
// 16-bit samples in the platform's byte order.
jdl_result jdl_feed_lossless_16_1(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_lossless_16_3(jdl_context* c, const uint8_t* row);
jdl_result jdl_feed_lossless_16_4(jdl_context* c, const uint8_t* row);

// Down-samplers (see jdl_downsampler), sums of 8-bit samples: jdl_downsample_h averages h neighbours
// (>> h / 2), jdl_downsample_hv h x h squares (>> h), jdl_downsample_hv8 h x v boxes (>> 3), the
// vertical decimation v rows (>> 1, or >> 2 for 4). Sums beyond 255 are kept at 255.
void jdl_downsample_h(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                      int out_rows);
void jdl_downsample_hv(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                       int out_rows);
void jdl_downsample_hv8(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                        int out_rows);
void jdl_decimate_v(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                    int out_rows);

// MCU builders (see jdl_mcu_builder): every sample s becomes s - 128.
void jdl_mcu_gray(const jdl_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_mcu_planes(const jdl_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_mcu_level_shift(const jdl_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_mcu_rgb_to_ycc(const jdl_plane* planes, jdl_context* c, jdl_block* blocks);

// The MCU conversion kernel for the frame's sampling over the interleaved band (row step: plane 0's
// width x the components): 4:4:4 into blocks 0, 1, 2; 4:2:2 into 0 (two Y blocks), 2, 3; 4:2:0 into 0
// (four Y blocks), 4, 5; other samplings are left alone.
using jdl_mcu_kernel = jdl_kernel_forwarder<mcu_convert_fn>;
void jdl_mcu_by_sampling(const uint8_t* first_pixel, jdl_context* c, jdl_block* blocks,
                         const jdl_mcu_kernel& k444, const jdl_mcu_kernel& k422, const jdl_mcu_kernel& k420);

}  // namespace zot

// The output stage of the JPEG decoding library: output geometry and block records, per-component band
// buffers, block stores with range limiting, in-place up-sampling, row writers and the row producers of
// sequential frames.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

jdl_result jdl_setup_output(jdl_context* c);
jdl_result jdl_alloc_blocks(jdl_context* c, int count);
void jdl_release_blocks(jdl_context* c);
jdl_result jdl_setup_planes(jdl_context* c);
void jdl_release_planes(jdl_context* c);
// Read rows back to the band starts; every band buffer filled with 128.
void jdl_start_band(jdl_context* c);
// Picks the row writer, sets up the planes and reduces the output size for scales above 1.
jdl_result jdl_choose_row_writer(jdl_context* c);
void jdl_choose_upsamplers(jdl_context* c);
void jdl_band_begin(jdl_context* c, jdl_local_plane* planes);
void jdl_band_end(jdl_context* c, jdl_local_plane* planes);
// True when only component 0 of a YCbCr or L*a*b* stream is delivered.
bool jdl_luma_output(const jdl_context* c);

// Block stores.
void jdl_store_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_luma_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);
void jdl_store_block_gray(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks);

// In-place resampling of a band (see jdl_upsampler).
void jdl_upsample_h(uint8_t* buffer, int width, int rows, int stride, int h, int v, int out_stride,
                    int out_rows);
void jdl_upsample_v(uint8_t* buffer, int width, int rows, int stride, int h, int v, int out_stride,
                    int out_rows);
void jdl_upsample_hv(uint8_t* buffer, int width, int rows, int stride, int h, int v, int out_stride,
                     int out_rows);

// Row writers.
void jdl_write_row_gray(jdl_context* c, uint8_t* row);
void jdl_write_row_luma(jdl_context* c, uint8_t* row);
void jdl_write_row_3(jdl_context* c, uint8_t* row);
// Three components at a reduced size: each plane's rows as far apart as they were stored, its stride
// divided by the component's reduced horizontal ratio (at most by the scale).
void jdl_write_row_3_reduced(jdl_context* c, uint8_t* row);
void jdl_write_row_4(jdl_context* c, uint8_t* row);

// Row producers: one band per call.
jdl_result jdl_produce_sequential(jdl_context* c);
jdl_result jdl_produce_luma(jdl_context* c);

int jdl_max_of(const int* values, int n);
int jdl_max_byte(const uint8_t* values, int n);

}  // namespace zot

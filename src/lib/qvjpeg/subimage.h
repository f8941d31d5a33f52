// Component sub-images: a non-progressive frame whose components are coded one scan each is decoded by
// one sub-decoder context per scan over a copy of the stream, and their rows are interleaved into the
// caller's row.
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// The main context's start when it has a scan list: walks the scans to the end of the image, copies the
// stream, creates, reads and starts a sub-decoder per scan. 13 when a component has no scan.
jdl_result jdl_start_subimages(jdl_context* c);
// One row of every sub-decoder, interleaved in frame order; components without a scan get the mid value.
jdl_result jdl_read_subimage_rows(jdl_context* c, uint8_t* row);
// A context over the main context's copy of the stream that decodes scan `index`; null with *result set
// (-1 or -2) when it cannot be made.
jdl_context* jdl_create_subdecoder(jdl_context* main, int index, jdl_result* result);

// The start of a sub-decoder of a DCT frame (after the frame check): its one component, block row by
// block row, one output sample per column.
jdl_result jdl_start_subdecoder(jdl_context* c);
jdl_result jdl_produce_sub(jdl_context* c);
void jdl_write_row_sub(jdl_context* c, uint8_t* row);

}  // namespace zot

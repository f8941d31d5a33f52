// The reconstruction of lossless rows through the processor-dispatched reconstruction kernels, which
// serve the predictors the generic path does not reconstruct itself (1 to 4).
#pragma once

#include "lib/qvjpeg/context.h"

namespace zot {

// Stores jdl_kernel_reconstruct as the context's reconstruction. 1.
jdl_result jdl_kernel_pick_reconstruct(jdl_context* c);
// Rows of the components with a difference row: the first-row rule while the flag is set (then cleared),
// else the scan's predictor over the row above. 1.
jdl_result jdl_kernel_reconstruct(jdl_context* c, int16_t* const* differences,
                                  const uint16_t* const* previous, uint16_t* const* output, int components,
                                  const int* widths, int* first_row);

}  // namespace zot

// Row producers that deliver a YCbCr baseline stream as RGB rows: the colour conversion runs on the
// dequantised coefficients before the inverse DCT, so subsampled chroma is transformed once per MCU.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/context.h"

namespace zot {

// True when the caller asked for RGB rows from a YCbCr stream (and not for luminance only).
bool jdl_converts_to_rgb(const jdl_context* c);
// Refuses what the RGB producers cannot deliver: progressive and lossless frames (-2), scales above 1,
// samplings other than 4:4:4, 4:2:2 and 4:2:0 and frames coded one component per scan (-50). 1 when
// the frame needs no conversion or can take it.
jdl_result jdl_check_rgb_output(const jdl_context* c);
// The RGB producer for the frame, or null when its rows are not converted.
jdl_producer jdl_rgb_producer(const jdl_context* c);

// A weighted sum of coefficients scaled by 512, rounded to the nearest integer, halves away from zero.
int32_t jdl_rgb_weigh(int64_t sum);

jdl_result jdl_produce_rgb_444(jdl_context* c);
jdl_result jdl_produce_rgb_422(jdl_context* c);
jdl_result jdl_produce_rgb_420(jdl_context* c);

}  // namespace zot

// The colour page the JPEG benchmarks decode: A4 at 300 dpi (2480 x 3508) that looks scanned, paper with
// a little noise, a photograph of smooth colour, and text.
#pragma once

#include "support/libjpeg_oracle.h"

namespace zot::bench {

inline constexpr int kA4Width = 2480, kA4Height = 3508;

test::jpeg_samples a4_colour_page();

}  // namespace zot::bench

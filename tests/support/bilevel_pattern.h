// Deterministic bi-level test images: a text-like page, random noise, a mostly white page and a
// horizontally periodic pattern.
#pragma once

#include <cstdint>

#include "support/pnm.h"

namespace zot::test {

// Lines of "words" made from a small set of glyph shapes, with margins and paragraph gaps, at
// roughly the density of a printed page scanned at 300 dpi.
bilevel_image text_like_page(uint32_t width, uint32_t height, uint64_t seed);
// Every pixel black with the given probability.
bilevel_image random_noise(uint32_t width, uint32_t height, double density, uint64_t seed);
// White with a few scattered marks: long runs of blank lines and stripes.
bilevel_image mostly_white(uint32_t width, uint32_t height, uint64_t seed);
// Rows of random bits (black with probability `density`) repeating every `period` pixels, a new
// cycle on every row, with a little noise: the pixel `period` to the left predicts well and the
// lines above do not, which draws an encoder's adaptive-template moves to that offset.
bilevel_image periodic_pattern(uint32_t width, uint32_t height, uint32_t period, uint64_t seed,
                               double density = 0.5);

}  // namespace zot::test

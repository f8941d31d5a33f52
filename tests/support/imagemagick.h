// ImageMagick as an independent oracle for raster operations: a test raster written as a PNM file, one
// `convert` operation applied, the result read back.
#pragma once

#include <string>

#include "support/raster.h"

namespace zot::test {

// True when ImageMagick's convert can be run.
bool have_imagemagick();
// Applies `operation` (for example "-rotate 90") to an 8-bit gray or RGB raster, or a bilevel one
// (1 = black, as in PBM), in a temporary directory (ZOT_TEST_TMP); false when a step failed.
bool imagemagick(const Raster& in, const std::string& operation, Raster* out);

}  // namespace zot::test

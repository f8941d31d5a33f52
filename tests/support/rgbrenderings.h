// Independent RGB renderings to compare the export's images with: a TIFF page as Pillow renders it
// (Debian's /usr/bin/python3 with python3-pil), a palette page's indices as Pillow decodes them, and a
// JPEG stream as djpeg decodes it with chroma replicated and the accurate integer transform, which is
// how the library up-samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/libtiffdecode.h"

namespace zot::test {

// Page `page` of the file as Pillow renders it in RGB (files go to `dir`); none when Pillow is missing
// or cannot read the page.
std::optional<Samples> pillow_rgb(const std::string& dir, const std::string& path, uint32_t page);

// The first page of a palette file in RGB: Pillow's indices coloured by the file's ColorMap, black for
// an index the ColorMap has no entry for (tests/fixtures/palette_page.py). None when Pillow is missing or
// cannot read the page.
std::optional<Samples> pillow_palette_rgb(const std::string& dir, const std::string& path);

// The streams decoded by `djpeg -nosmooth -dct int` in RGB (gray for one component) and stacked top to
// bottom; a stream without tables takes those of the tables-only stream `tables` when one is given.
// None when djpeg is missing or fails.
std::optional<Samples> djpeg_rgb(const std::string& dir, const std::vector<std::vector<uint8_t>>& streams,
                                 const std::vector<uint8_t>* tables = nullptr);

// Gray samples (djpeg's of one component) as 8-bit RGB, each repeated in the three channels; others as
// they are.
Samples gray_as_rgb(const Samples& in);

// The largest difference between two samples at the same place (over the bytes both hold).
int max_difference(const Samples& a, const Samples& b);

}  // namespace zot::test

// Pixel lengths in millimetres or inches, after the page's resolution and its TIFF resolution unit.
#pragma once

#include <cstdint>

namespace zot {

enum : uint32_t { IVUNIT_PIXEL = 0, IVUNIT_MILLIMETRE = 1, IVUNIT_INCH = 2 };

// Converts `*length` from `from_unit` to `to_unit` (only conversions from pixels change it).
// `resolution_unit` is the TIFF ResolutionUnit: 2 per inch, 3 per centimetre; 0 or 1 (no unit) and a
// resolution of 0 both count as 72 per inch. Always 0.
int IVConvertLength(double* length, uint32_t from_unit, uint32_t to_unit, uint32_t resolution,
                    uint32_t resolution_unit);

}  // namespace zot

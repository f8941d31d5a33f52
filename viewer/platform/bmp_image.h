// Turns the library's BMP file image into a QImage, the stand-in for drawing it with StretchDIBits.
#pragma once

#include <QImage>

#include <cstdint>

#include "zot_interface.h"

namespace zot {

// Null image when the bytes do not hold a whole BMP: a header that promises more than `size` bytes
// (or an image larger than its file) is refused rather than read past.
QImage CIVImageFromBmp(const ZOTBytes* bytes, uint32_t size);

}  // namespace zot

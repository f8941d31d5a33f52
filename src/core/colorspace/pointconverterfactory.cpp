// The converters to and from XYZ of each colour type.
#include "core/colorspace/pointconverterfactory.h"

#include "core/colorspace/xyzconverter.h"
#include "framework/base/create.h"

namespace zot {

// Picks a converter by comparing the colour type's address with the shared type objects, so an
// equal copy of a type would match nothing. Each result has three channels on the XYZ side and
// one, three or four on the other, which lets a caller chain a converter from each method through
// XYZ.
template <class T>
ZOT_CsPointConverter<double>* ZOT_CsPointConverterFactory<T>::to_xyz(const ZOT_ColorType* c) {
  ZOT_Manager* m = manager();
  if (c == ZOT_ColorType::gray()) return construct<Gray2xyz>(m);
  if (c == ZOT_ColorType::gray_reverse()) return construct<Grayrev2xyz>(m);
  if (c == ZOT_ColorType::s_rgb()) return construct<Srgb2xyz>(m);
  if (c == ZOT_ColorType::adobe_rgb()) return construct<Adobergb2xyz>(m);
  if (c == ZOT_ColorType::ycbcr()) return construct<Ycbcr2xyz>(m);
  if (c == ZOT_ColorType::lstar()) return construct<Lstar2xyz>(m);
  if (c == ZOT_ColorType::icc_lab()) return construct<Icclab2xyz>(m);
  // The one case here that passes T on: code 128 of 255 must give a* = 0, so the offset is 85.33
  // for 8 bits but about 85.001 for 16.
  if (c == ZOT_ColorType::itu_lab()) return construct<Itulab2xyz<T>>(m);
  if (c == ZOT_ColorType::hsl()) return construct<Hsl2xyz>(m);
  if (c == ZOT_ColorType::cmy()) return construct<Cmy2xyz>(m);
  if (c == ZOT_ColorType::cmyk()) return construct<Cmyk2xyz>(m);
  return nullptr;
}

// Mirrors the list in to_xyz; a type added to just one of them converts in one direction only.
template <class T>
ZOT_CsPointConverter<double>* ZOT_CsPointConverterFactory<T>::from_xyz(const ZOT_ColorType* c) {
  ZOT_Manager* m = manager();
  if (c == ZOT_ColorType::gray()) return construct<Xyz2gray>(m);
  if (c == ZOT_ColorType::gray_reverse()) return construct<Xyz2grayrev>(m);
  if (c == ZOT_ColorType::s_rgb()) return construct<Xyz2srgb>(m);
  if (c == ZOT_ColorType::adobe_rgb()) return construct<Xyz2adobergb>(m);
  if (c == ZOT_ColorType::ycbcr()) return construct<Xyz2ycbcr>(m);
  if (c == ZOT_ColorType::lstar()) return construct<Xyz2lstar>(m);
  if (c == ZOT_ColorType::icc_lab()) return construct<Xyz2icclab>(m);
  if (c == ZOT_ColorType::itu_lab()) return construct<Xyz2itulab<T>>(m);
  if (c == ZOT_ColorType::hsl()) return construct<Xyz2hsl>(m);
  if (c == ZOT_ColorType::cmy()) return construct<Xyz2cmy>(m);
  if (c == ZOT_ColorType::cmyk()) return construct<Xyz2cmyk>(m);
  return nullptr;
}

// The member bodies live in this source file, so other files can link against these two sample
// types only.
template class ZOT_CsPointConverterFactory<uint8_t>;
template class ZOT_CsPointConverterFactory<uint16_t>;

}  // namespace zot

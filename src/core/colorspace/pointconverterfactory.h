// Makes the converters between each colour type and CIE XYZ, in manager memory (the caller releases
// them). T is the image's sample type, which the ITU L*a*b* encoding depends on.
#pragma once

#include "core/colorspace/pointconverter.h"
#include "framework/base/types.h"

namespace zot {

template <class T>
class ZOT_CsPointConverterFactory : public ZOT_Utility {
 public:
  using ZOT_Utility::ZOT_Utility;

  // Null for xyz itself, none and unknown, and when memory runs out (the manager has reported).
  ZOT_CsPointConverter<double>* to_xyz(const ZOT_ColorType* colour);
  ZOT_CsPointConverter<double>* from_xyz(const ZOT_ColorType* colour);
};

}  // namespace zot

// Sends unsigned sources to the unsigned look-up creator and every other data type to the signed one.
#include "core/lut/lut.h"

#include "core/lut/luts8xnbits.h"
#include "core/lut/lutu8xnbits.h"

namespace zot {

ZOT_Engine* ZOT_Lut::engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Lut::engine()");
    return nullptr;
  }
  if (src->header()->data_type() == ZOT_DataType::u_integer)
    return ZOT_LutU8xNbits(manager()).engine(src, lut, colour);
  return ZOT_LutS8xNbits(manager()).engine(src, lut, colour);
}

}  // namespace zot

// Chooses the signed look-up engine by the source's sample width and the table's entry type.
#include "core/lut/luts8xnbits.h"

namespace zot {

ZOT_Engine* ZOT_LutS8xNbits::engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr || lut == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_LutS8xNbits::engine()");
    return nullptr;
  }
  if (src->header()->bits_per_sample() == 8)
    return append_lut_engine<ZOT_LutS8xNbitsEngine, int8_t>(*this, src, lut, colour);
  return append_lut_engine<ZOT_LutS8xNbitsEngine, int16_t>(*this, src, lut, colour);
}

}  // namespace zot

// Chooses the unsigned look-up engine by the source's sample width and the table's entry type.
#include "core/lut/lutu8xnbits.h"

namespace zot {

ZOT_Engine* ZOT_LutU8xNbits::engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr || lut == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_LutU8xNbits::engine()");
    return nullptr;
  }
  if (src->header()->bits_per_sample() == 8)
    return append_lut_engine<ZOT_LutU8xNbitsEngine, uint8_t>(*this, src, lut, colour);
  return append_lut_engine<ZOT_LutU8xNbitsEngine, uint16_t>(*this, src, lut, colour);
}

}  // namespace zot

// Selection of several channels: 1-bit images go bit by bit, every other width byte by byte.
#include "core/channel/selectnchannel.h"

#include "core/channel/selectnchannel1bit.h"
#include "core/channel/selectnchannel8xnbits.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_Engine* ZOT_SelectNChannel::engine(ZOT_Engine* src, uint16_t first, uint16_t count,
                                       const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_SelectNChannel::engine()");
    return nullptr;
  }
  const ZOT_Header* h = src->header();
  if (h->samples_per_pixel() == 1 || (first == 0 && count == h->samples_per_pixel())) return src;
  if (h->bits_per_sample() == 1) return ZOT_SelectNChannel1bit(manager()).engine(src, first, count, colour);
  return ZOT_SelectNChannel8xNbits(manager()).engine(src, first, count, colour);
}

}  // namespace zot

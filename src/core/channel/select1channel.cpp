// One-channel selection: 1-bit images go bit by bit, whole-byte samples sample by sample.
#include "core/channel/select1channel.h"

#include "core/channel/select1channel1bit.h"
#include "core/channel/select1channel8xnbits.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

// Chooses the creator for a one-channel selection by the source's sample width and passes channel
// and colour on to it. A one-channel source is returned as it is, before either argument is looked
// at, and a width that fits neither creator is reported and gives null.
ZOT_Engine* ZOT_Select1Channel::engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Select1Channel::engine()");
    return nullptr;
  }
  const ZOT_Header* h = src->header();
  if (h->samples_per_pixel() == 1) return src;
  if (h->bits_per_sample() == 1) return ZOT_Select1Channel1bit(manager()).engine(src, channel, colour);
  // Zero needs its own test because 0 % 8 is also 0; a width of 12 fails the second test.
  if (h->bits_per_sample() != 0 && h->bits_per_sample() % 8 == 0) {
    return ZOT_Select1Channel8xNBits(manager()).engine(src, channel, colour);
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_Select1Channel::engine()");
  return nullptr;
}

}  // namespace zot

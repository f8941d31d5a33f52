// Sends one-channel selections and selections of several channels to their creators.
#include "core/channel/selectchannel.h"

#include "core/channel/select1channel.h"
#include "core/channel/selectnchannel.h"

namespace zot {

ZOT_Engine* ZOT_SelectChannel::engine(ZOT_Engine* src, uint16_t first, uint16_t count,
                                      const ZOT_ColorType* colour) {
  if (count == 1) return ZOT_Select1Channel(manager()).engine(src, first, colour);
  return ZOT_SelectNChannel(manager()).engine(src, first, count, colour);
}

ZOT_Engine* ZOT_SelectChannel::engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour) {
  return ZOT_Select1Channel(manager()).engine(src, channel, colour);
}

}  // namespace zot

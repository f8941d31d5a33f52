// Sends 1-bit sources to the bitwise merge and every other width to the sample merge.
#include "core/channel/mergechannel.h"

#include "core/channel/mergechannel1bit.h"
#include "core/channel/mergechannel8xnbits.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_Engine* ZOT_MergeChannel::engine(const ZOT_Vector<ZOT_Engine*>& sources, const ZOT_ColorType* colour) {
  if (sources.empty() || sources[0] == nullptr || sources[0]->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MergeChannel::engine()");
    return nullptr;
  }
  if (sources.size() == 1) return sources[0];
  if (sources[0]->header()->bits_per_sample() == 1)
    return ZOT_MergeChannel1bit(manager()).engine(sources, colour);
  return ZOT_MergeChannel8xNbits(manager()).engine(sources, colour);
}

}  // namespace zot

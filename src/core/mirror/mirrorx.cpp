// Chooses the horizontal mirror by the bits per sample.
#include "core/mirror/mirrorx.h"

#include "core/mirror/mirrorx1bit.h"
#include "core/mirror/mirrorx8xnbits.h"
#include "core/operation/appendengine.h"

namespace zot {

// Passes a source to one of two creators that live only for this call: one bit per sample goes to
// the bilevel mirror, any other depth to the whole-byte mirror, which reports unsupported ones.
ZOT_Engine* ZOT_MirrorX::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MirrorX::engine()");
    return nullptr;
  }
  if (source->header()->bits_per_sample() == 1) {
    ZOT_MirrorX1Bit bilevel(manager());
    return bilevel.engine(source);
  }
  ZOT_MirrorX8xNBits bytes(manager());
  return bytes.engine(source);
}

}  // namespace zot

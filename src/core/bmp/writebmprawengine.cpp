// The BMP engine's own gate before the bitmap writer's initiation.
#include "core/bmp/writebmprawengine.h"

#include "framework/manager/manager.h"

namespace zot {

bool ZOT_WriteBMPRawEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                                     const ZOT_WriteBMPOption* option) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_WriteBMPRawEngine::initiate()");
    return false;
  }
  return ZOT_WriteDIBRawEngine::initiate(header, src, storage, option);
}

}  // namespace zot

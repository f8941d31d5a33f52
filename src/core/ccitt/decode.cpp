// The source checks shared by every decoder creator.
#include "core/ccitt/decode.h"

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

// Tells a creator whether to build an engine; on false, a null result means refusal and a non-null
// one is the source itself.
bool ZOT_Decode::needs_engine(ZOT_Engine* source, const ZOT_EncodeType* output, const char* text,
                              ZOT_Engine*& result) {
  result = nullptr;
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  // Compares addresses, so an encoding must be represented by one shared object.
  if (source->header()->encode_type() == output) {
    result = source;
    return false;
  }
  return true;
}

}  // namespace zot

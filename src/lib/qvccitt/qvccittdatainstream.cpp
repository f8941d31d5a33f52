// The one-byte fallback for streams without a piecewise path.
#include "lib/qvccitt/qvccittdatainstream.h"

namespace zot {

bool QVCCITTDataInStream::get_bytes(const uint8_t*& data, uint32_t& length) {
  if (!get(one_)) return false;
  data = &one_;
  length = 1;
  return true;
}

}  // namespace zot

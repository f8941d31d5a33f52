// Binary values written in the storage's byte order.
#include "framework/io/dataoutput.h"

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Converts a value in the caller's memory to the chosen byte order, then hands it to the decorated
// storage, using the converter that initiate picked.
ZOT_DataOutput<ZOT_OutputStorage>* ZOT_DataOutput<ZOT_OutputStorage>::create(ZOT_Manager* manager,
                                                                             ZOT_OutputStorage* inner,
                                                                             int32_t little_endian) {
  return zot::create<ZOT_DataOutput>(manager, inner, little_endian);
}

bool ZOT_DataOutput<ZOT_OutputStorage>::initiate(ZOT_OutputStorage* inner, int32_t little_endian) {
  if (!ZOT_OutputStorageDecorator::initiate(inner)) return false;
  convert_ = byte_order_converter(little_endian);
  return true;
}

bool ZOT_DataOutput<ZOT_OutputStorage>::write_binary(void* src, std::size_t n) {
  if (n == 0) return true;
  // The conversion happens before the write and is not undone, even when the write falls short.
  // With the reversing converter the caller must set src anew before passing it again, or the
  // bytes are turned back.
  convert_(src, n);
  if (write(src, static_cast<int64_t>(n)) < static_cast<int64_t>(n)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_DataOutput::write_binary()");
    return false;
  }
  return true;
}

}  // namespace zot

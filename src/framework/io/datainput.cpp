// Binary values read in the storage's byte order.
#include "framework/io/datainput.h"

#include "framework/base/create.h"

namespace zot {

// Reads fixed-size values from the decorated storage into the caller's memory and converts them in
// place, with a converter that initiate picks once from the byte order flag.
ZOT_DataInput<ZOT_InputStorage>* ZOT_DataInput<ZOT_InputStorage>::create(ZOT_Manager* manager,
                                                                         ZOT_InputStorage* inner,
                                                                         int32_t little_endian) {
  return zot::create<ZOT_DataInput>(manager, inner, little_endian);
}

bool ZOT_DataInput<ZOT_InputStorage>::initiate(ZOT_InputStorage* inner, int32_t little_endian) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  convert_ = byte_order_converter(little_endian);
  return true;
}

bool ZOT_DataInput<ZOT_InputStorage>::read_binary(void* dst, std::size_t n) {
  // A short read leaves before the conversion, so dst then holds the bytes that did arrive, still
  // in the storage's order.
  if (read(dst, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) return false;
  convert_(dst, n);
  return true;
}

}  // namespace zot

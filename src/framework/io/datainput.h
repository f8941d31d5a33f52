// Input decorator that reads binary values in a chosen byte order (TIFF structures, JBIG headers).
#pragma once

#include <cstddef>
#include <cstdint>

#include <framework/zot_inputstoragedecorator>

#include "framework/utility/byteorder.h"

namespace zot {

template <class Storage>
class ZOT_DataInput;

template <>
class ZOT_DataInput<ZOT_InputStorage> final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;

  // little_endian 1: values are stored in the host's order; any other value: reversed.
  static ZOT_DataInput* create(ZOT_Manager* manager, ZOT_InputStorage* inner, int32_t little_endian);
  bool initiate(ZOT_InputStorage* inner, int32_t little_endian);

  // Reads one value of n bytes into dst and converts it; false (no report) when fewer arrived.
  bool read_binary(void* dst, std::size_t n);

 private:
  ZOT_ByteOrderConverter convert_ = keep_byte_order;
};

}  // namespace zot

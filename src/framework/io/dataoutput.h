// Output decorator that writes binary values in a chosen byte order (TIFF structures, BMP headers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/io/outputstoragedecorator.h"
#include "framework/utility/byteorder.h"

namespace zot {

template <class Storage>
class ZOT_DataOutput;

template <>
class ZOT_DataOutput<ZOT_OutputStorage> final : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;

  // little_endian 1: values are written in the host's order; any other value: reversed.
  static ZOT_DataOutput* create(ZOT_Manager* manager, ZOT_OutputStorage* inner, int32_t little_endian);
  bool initiate(ZOT_OutputStorage* inner, int32_t little_endian);

  // Converts the n bytes at src in place (the caller's buffer changes when the order is reversed)
  // and writes them; a short write reports 0x80020000.
  bool write_binary(void* src, std::size_t n);

 private:
  ZOT_ByteOrderConverter convert_ = keep_byte_order;
};

}  // namespace zot

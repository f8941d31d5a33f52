// Bit reversal on the way out of get and read.
#include "framework/io/bitreverseinput.h"

#include "framework/base/create.h"
#include "framework/io/bitreverse.h"

namespace zot {

// Wraps another input storage and reverses the bits of each byte on its way to the caller, keeping
// no state of its own.
ZOT_BitReverseInput* ZOT_BitReverseInput::create(ZOT_Manager* manager, ZOT_InputStorage* inner) {
  return zot::create<ZOT_BitReverseInput>(manager, inner);
}

int ZOT_BitReverseInput::get() {
  int byte = ZOT_InputStorageDecorator::get();
  // A negative result is passed on untouched, as it is no byte; 0x03 comes out as 0xC0.
  return byte < 0 ? byte : ZOT_BIT_REVERSE_TABLE[byte & 0xFF];
}

int64_t ZOT_BitReverseInput::read(void* data, int64_t n) {
  int64_t k = ZOT_InputStorageDecorator::read(data, n);
  // Covers just the k bytes delivered, so a short read leaves the rest of the caller's memory
  // alone.
  reverse_bits(static_cast<uint8_t*>(data), static_cast<std::size_t>(k));
  return k;
}

int64_t ZOT_BitReverseInput::read_at(int64_t pos, void* data, int64_t n) {
  int64_t k = ZOT_InputStorageDecorator::read_at(pos, data, n);
  reverse_bits(static_cast<uint8_t*>(data), static_cast<std::size_t>(k));
  return k;
}

}  // namespace zot

// The a*/b* shift table: v -> (v - half range) mod range, which is a flip of the top bit.
#include "core/tiff/cielababshift.h"

#include <cstdint>
#include <cstring>

#include "core/lut/lut.h"
#include "core/lut/lutdata.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// channels 3: L* kept, a* and b* shifted; channels 1: one shifted channel.
template <class T>
ZOT_Engine* shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channels) {
  constexpr uint32_t entries = uint32_t{1} << (8 * sizeof(T));
  constexpr uint32_t half = entries / 2;
  const uint64_t bytes = uint64_t{channels} * entries * sizeof(T);
  T* table = static_cast<T*>(manager->allocate(bytes));
  if (table == nullptr) return nullptr;
  for (uint32_t v = 0; v < entries; ++v) {
    for (uint16_t c = 0; c < channels; ++c) {
      table[uint64_t{c} * entries + v] = static_cast<T>(channels == 3 && c == 0 ? v : v ^ half);
    }
  }
  ZOT_LutData lut(manager);
  lut.bits = static_cast<uint16_t>(8 * sizeof(T));
  lut.channels = channels;
  lut.entries = entries;
  lut.data_type = ZOT_DataType::u_integer;
  bool filled = lut.value(reinterpret_cast<const uint8_t*>(table), bytes);
  manager->deallocate(table);
  if (!filled) return nullptr;
  return ZOT_Lut(manager).engine(source, &lut, nullptr);
}

}  // namespace

namespace {

ZOT_Engine* shift_by_bits(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channels) {
  if (source == nullptr || source->header() == nullptr) return nullptr;
  switch (source->header()->bits_per_sample()) {
    case 8:
      return shift<uint8_t>(manager, source, channels);
    case 16:
      return shift<uint16_t>(manager, source, channels);
    default:
      return nullptr;
  }
}

}  // namespace

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source) {
  return shift_by_bits(manager, source, 3);
}

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel) {
  return channel == 0 ? source : shift_by_bits(manager, source, 1);
}

}  // namespace zot

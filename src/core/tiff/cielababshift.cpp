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

template <class T>
ZOT_Engine* shift(ZOT_Manager* manager, ZOT_Engine* source) {
  constexpr uint32_t entries = uint32_t{1} << (8 * sizeof(T));
  constexpr uint32_t half = entries / 2;
  const uint64_t bytes = uint64_t{3} * entries * sizeof(T);
  T* table = static_cast<T*>(manager->allocate(bytes));
  if (table == nullptr) return nullptr;
  for (uint32_t v = 0; v < entries; ++v) {
    table[v] = static_cast<T>(v);
    table[entries + v] = static_cast<T>(v ^ half);
    table[2 * entries + v] = static_cast<T>(v ^ half);
  }
  ZOT_LutData lut(manager);
  lut.bits = static_cast<uint16_t>(8 * sizeof(T));
  lut.channels = 3;
  lut.entries = entries;
  lut.data_type = ZOT_DataType::u_integer;
  bool filled = lut.value(reinterpret_cast<const uint8_t*>(table), bytes);
  manager->deallocate(table);
  if (!filled) return nullptr;
  return ZOT_Lut(manager).engine(source, &lut, nullptr);
}

}  // namespace

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source) {
  if (source == nullptr || source->header() == nullptr) return nullptr;
  switch (source->header()->bits_per_sample()) {
    case 8:
      return shift<uint8_t>(manager, source);
    case 16:
      return shift<uint16_t>(manager, source);
    default:
      return nullptr;
  }
}

}  // namespace zot

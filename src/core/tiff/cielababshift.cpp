// The a*/b* shift table: v -> (v - half range) mod range, which is a flip of the top bit; every other
// sample (L*, extra samples) maps to itself.
#include "core/tiff/cielababshift.h"

#include <cstdint>

#include "core/lut/lut.h"
#include "core/lut/lutdata.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

bool is_ab(uint16_t channel) {
  return channel == 1 || channel == 2;
}

// One table per sample of the source's pixel: `channels` 1 is a single a* or b* plane; otherwise
// samples 1 and 2 (a*, b*) are shifted and the rest kept.
template <class T>
ZOT_Engine* shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channels) {
  constexpr uint32_t entries = uint32_t{1} << (8 * sizeof(T));
  constexpr uint32_t half = entries / 2;
  const uint64_t bytes = uint64_t{channels} * entries * sizeof(T);
  T* table = static_cast<T*>(manager->allocate(bytes));
  if (table == nullptr) return nullptr;
  for (uint16_t c = 0; c < channels; ++c) {
    const uint32_t flip = channels == 1 || is_ab(c) ? half : 0;
    T* channel_table = table + uint64_t{c} * entries;
    for (uint32_t v = 0; v < entries; ++v) channel_table[v] = static_cast<T>(v ^ flip);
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

ZOT_Engine* shift_by_bits(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channels) {
  switch (source->header()->bits_per_sample()) {
    case 8:
      return shift<uint8_t>(manager, source, channels);
    case 16:
      return shift<uint16_t>(manager, source, channels);
    default:
      return nullptr;
  }
}

bool has_header(ZOT_Engine* source) {
  return source != nullptr && source->header() != nullptr;
}

}  // namespace

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source) {
  if (!has_header(source)) return nullptr;
  const uint16_t samples = source->header()->samples_per_pixel();
  return samples >= 3 ? shift_by_bits(manager, source, samples) : nullptr;
}

ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel) {
  if (!is_ab(channel)) return source;
  return has_header(source) ? shift_by_bits(manager, source, 1) : nullptr;
}

}  // namespace zot

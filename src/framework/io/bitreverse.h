// Bit reversal inside every byte (FillOrder 2 data): the shared table, the engine and its creator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

// Entry i is i with its eight bits in reverse order (0x01 -> 0x80, 0x0F -> 0xF0).
inline constexpr std::array<uint8_t, 256> ZOT_BIT_REVERSE_TABLE = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}();

// The table, one byte at a time: the scalar twin of reverse_bits.
inline void reverse_bits_scalar(uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) data[i] = ZOT_BIT_REVERSE_TABLE[data[i]];
}

// Eight bytes at a time by swapping bit pairs, pairs of pairs and nibbles inside every byte (the
// compiler turns this into vector code); the tail through the table.
inline void reverse_bits(uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, data + i, 8);
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    std::memcpy(data + i, &x, 8);
  }
  reverse_bits_scalar(data + i, n - i);
}

// Works on blocks of bytes of any encode type: one source block in, the same length out.
class ZOT_BitReverseEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
};

class ZOT_BitReverse : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source);
};

}  // namespace zot

// A small LZW encoder for test streams: TIFF's codes (most significant bit first, the width growing
// one code early) or GIF's (least significant bit first, no early change), 8-bit literals, with a
// choice of how long the encoder goes on once its table is full before it sends Clear.
#pragma once

#include <cstdint>
#include <vector>

namespace zot::test {

struct lzw_coding {
  bool tiff = true;  // false: GIF's codes, without the sub-blocks around them
  // Codes written after the encoder's table has reached 4096 entries, before Clear. The decoder,
  // one entry behind, adds its entry 4095 for the first of them and reads the others with a full
  // table: 0 clears at 4095 entries, 1 right after the table fills. Negative: never Clear.
  int32_t codes_when_full = 1;
};

std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& data, const lzw_coding& coding);

}  // namespace zot::test

// Greedy LZW: the longest string in the table is written as one code, and that string followed by
// the next byte becomes the next entry.
#include "support/lzw_encoder.h"

#include <unordered_map>

namespace zot::test {

namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirstEntry = 258, kTableSize = 4096;

class code_packer {
 public:
  explicit code_packer(bool msb_first) : msb_first_(msb_first) {}

  void put(uint32_t code, int width) {
    if (msb_first_) {
      bits_ = bits_ << width | code;
      count_ += width;
      while (count_ >= 8) bytes_.push_back(static_cast<uint8_t>(bits_ >> (count_ -= 8)));
    } else {
      bits_ |= uint64_t{code} << count_;
      count_ += width;
      for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<uint8_t>(bits_));
    }
  }

  // The last bits padded with zeros to a whole byte.
  std::vector<uint8_t> finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(msb_first_ ? bits_ << (8 - count_) : bits_));
    return bytes_;
  }

 private:
  bool msb_first_;
  uint64_t bits_ = 0;
  int count_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& data, const lzw_coding& coding) {
  const uint32_t early = coding.tiff ? 1 : 0;
  // The width the decoder reads a code with, from the size of its table at that moment.
  auto width = [&](uint32_t decoder_next) {
    int w = 9;
    while (w < 12 && decoder_next + early >= (1u << w)) ++w;
    return w;
  };
  code_packer out(coding.tiff);
  std::unordered_map<uint32_t, uint32_t> table;  // (string code << 8 | byte) -> code
  uint32_t next = kFirstEntry;
  bool first = true;  // no code since Clear: the decoder's table is as large as this one's
  int32_t written_when_full = 0;
  int64_t string = -1;  // the code of the string matched so far
  out.put(kClear, width(next));
  for (const uint8_t byte : data) {
    const uint32_t key = static_cast<uint32_t>(string) << 8 | byte;
    if (string < 0) {
      string = byte;
      continue;
    }
    if (const auto found = table.find(key); found != table.end()) {
      string = found->second;
      continue;
    }
    // The decoder adds each entry only when it reads the code after the one that made it.
    out.put(static_cast<uint32_t>(string), width(first ? next : next - 1));
    first = false;
    if (next < kTableSize) {
      table[key] = next++;
    } else {
      ++written_when_full;
    }
    if (next == kTableSize && coding.codes_when_full >= 0 && written_when_full >= coding.codes_when_full) {
      out.put(kClear, 12);
      table.clear();
      next = kFirstEntry;
      first = true;
      written_when_full = 0;
    }
    string = byte;
  }
  if (string >= 0) {
    out.put(static_cast<uint32_t>(string), width(first ? next : next - 1));
    first = false;
  }
  // By the end code the decoder has caught up.
  out.put(kEnd, width(next));
  return out.finish();
}

}  // namespace zot::test

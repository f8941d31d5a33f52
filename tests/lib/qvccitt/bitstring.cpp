// Packing bit strings and spelling T.4 codes from their names.
#include "bitstring.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace zot::test {

// Only '0' and '1' advance the bit count, so other characters never shift the packing; "1011"
// gives the single byte 0xB0.
std::vector<uint8_t> bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    // Opening a zero byte at each eighth bit keeps back() valid below and leaves unused low bits
    // clear; text without digits gives no bytes.
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<uint8_t>(out.back() | (0x80 >> (n % 8)));
    ++n;
  }
  return out;
}

// The codes are joined without separators or padding, "W2 B3" giving "011110", so callers can
// append tag or fill bits before packing.
std::string codes(const std::string& names) {
  // Some names share a pattern, such as B1 and VL1; only the decoder's current mode tells them
  // apart.
  static const std::map<std::string, std::string> table = {
      {"W0", "00110101"},
      {"W1", "000111"},
      {"W2", "0111"},
      {"W3", "1000"},
      {"W4", "1011"},
      {"W5", "1100"},
      {"W6", "1110"},
      {"W7", "1111"},
      {"W8", "10011"},
      {"W50", "01010011"},
      {"W63", "00110100"},
      {"MW64", "11011"},
      {"MW128", "10010"},
      {"MW1728", "010011011"},
      {"MX1792", "00000001000"},
      {"MX2560", "000000011111"},
      {"B0", "0000110111"},
      {"B1", "010"},
      {"B2", "11"},
      {"B3", "10"},
      {"B4", "011"},
      {"B5", "0011"},
      {"B8", "000101"},
      {"B63", "000001100111"},
      {"MB64", "0000001111"},
      {"EOL", "000000000001"},
      {"V0", "1"},
      {"VR1", "011"},
      {"VR2", "000011"},
      {"VR3", "0000011"},
      {"VL1", "010"},
      {"VL2", "000010"},
      {"VL3", "0000010"},
      {"H", "001"},
      {"P", "0001"},
  };
  std::istringstream in(names);
  std::string name, out;
  while (in >> name) {
    auto it = table.find(name);
    // Throwing keeps a mistyped name from silently shortening the stream.
    if (it == table.end()) throw std::invalid_argument("no code named " + name);
    out += it->second;
  }
  return out;
}

}  // namespace zot::test

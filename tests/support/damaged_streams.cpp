// Deterministic damage: a splitmix64 sequence picks positions and values.
#include "support/damaged_streams.h"

#include <algorithm>

namespace zot::test {

// Builds the list in four passes over the same input: cuts, changed bytes, insertions and
// deletions. The last three draw from one generator started at `seed`, so adding or dropping a
// draw changes the copies made after it. An empty input gives an empty list.
std::vector<damaged_stream> damaged_copies(const std::vector<uint8_t>& good, uint64_t seed, int per_kind) {
  uint64_t state = seed;
  auto below = [&](uint64_t n) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return n == 0 ? 0 : (z ^ (z >> 31)) % n;
  };
  std::vector<damaged_stream> out;
  const std::size_t n = good.size();
  for (int i = 0; i <= per_kind && n > 0; ++i) {
    // Stays below n, so the whole stream is never among the cuts: with n = 82 and per_kind = 40
    // they keep 0, 2, 4 and so on up to 80 bytes.
    const std::size_t keep = n * static_cast<std::size_t>(i) / static_cast<std::size_t>(per_kind + 1);
    out.push_back({"cut to " + std::to_string(keep), std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep))});
  }
  for (int i = 0; i < per_kind && n > 0; ++i) {
    std::vector<uint8_t> b = good;
    const std::size_t at = below(n);
    const uint8_t value = i % 3 == 0 ? 0xFF : static_cast<uint8_t>(below(256));
    // A byte that already holds the value is flipped instead, so that each copy differs from the
    // input: 0xFF becomes 0xA5.
    b[at] = b[at] == value ? static_cast<uint8_t>(value ^ 0x5A) : value;
    out.push_back({"byte " + std::to_string(at) + " set to " + std::to_string(b[at]), std::move(b)});
  }
  for (int i = 0; i < per_kind && n > 0; ++i) {
    std::vector<uint8_t> b = good;
    const std::size_t at = below(n);
    const std::size_t count = 1 + below(8);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), count, static_cast<uint8_t>(below(256)));
    out.push_back({std::to_string(count) + " bytes inserted at " + std::to_string(at), std::move(b)});
  }
  for (int i = 0; i < per_kind && n > 1; ++i) {
    std::vector<uint8_t> b = good;
    const std::size_t at = below(n - 1);
    // Stops short of the last byte, which stays: with n = 10 and at = 8 the bound is 1 and just
    // byte 8 goes.
    const std::size_t count = 1 + below(std::min<uint64_t>(16, n - at - 1));
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
    out.push_back({std::to_string(count) + " bytes deleted at " + std::to_string(at), std::move(b)});
  }
  return out;
}

}  // namespace zot::test

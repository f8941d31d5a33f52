// Damaged copies of a coded stream for robustness tests: cut at many lengths, single bytes changed,
// bytes inserted and ranges deleted; the same copies for the same seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

struct damaged_stream {
  std::string what;
  std::vector<uint8_t> bytes;
};

std::vector<damaged_stream> damaged_copies(const std::vector<uint8_t>& good, uint64_t seed, int per_kind = 40);

}  // namespace zot::test

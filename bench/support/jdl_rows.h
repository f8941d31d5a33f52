// Every row of a JPEG stream held in memory through the JPEG decoding library, for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/qvjpeg/jdl.h"

namespace zot::bench {

// The rows as `Sample` values (uint8_t, or uint16_t for lossless frames of more than 8 bits); the sum
// of one sample per row keeps the work observable, and is 0 when a row fails. `generic` keeps the frame
// on the generic path (strip rows beyond the height). With `all`, every row.
template <class Sample>
uint64_t jdl_all_rows(const std::vector<uint8_t>& stream, bool generic, std::vector<Sample>* all = nullptr) {
  jdl_source source{};
  jdl_memory_source(nullptr, stream.data(), static_cast<int>(stream.size()), &source);
  int error = 0;
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  uint64_t sum = 0;
  bool failed = false;
  if (jdl_read_header(c, jdl_color_as_stored, 0, nullptr) > 0 &&
      jdl_set_strip_rows(c, generic ? jdl_height(c) + 1 : 0) > 0 && jdl_start(c) > 0) {
    std::vector<Sample> row(size_t{jdl_width(c)} * jdl_color_channels(jdl_output_color(c)));
    for (int y = 0; y < jdl_height(c); ++y) {
      if (jdl_read_rows(c, reinterpret_cast<uint8_t*>(row.data())) != jdl_ok) failed = true;
      sum += row[static_cast<size_t>(y) % row.size()];
      if (all != nullptr) all->insert(all->end(), row.begin(), row.end());
    }
  }
  jdl_destroy(c);
  return failed ? 0 : sum;
}

}  // namespace zot::bench

// Run-length (qv_rle) lines made from and turned back into bilevel pixels on the test side, so that the
// run-length operations can be compared with the raw ones on the same page.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"
#include "support/raster.h"

namespace zot::test {

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

// The runs of set pixels of every line of a 1-bit, 1-sample raster.
std::vector<Runs> runs_of(const Raster& bilevel);
// Lines of runs as the byte stream: (start, end) pairs, each line closed by (0xFFFFFFFF, 0xFFFFFFFF).
std::vector<uint8_t> run_bytes(const std::vector<Runs>& lines);
// The stream cut back into lines of runs; false when it does not end with a closed line or holds a
// stray closing value.
bool parse_runs(const std::vector<uint8_t>& bytes, std::vector<Runs>* lines);
// Pixels of the runs; false when a run lies outside the width.
bool raster_of(const std::vector<Runs>& lines, uint32_t width, Raster* out);

// A run-length source of that size delivering `bytes` in units of `unit` bytes.
ZOT_Engine* run_source(ZOT_Manager* manager, uint32_t width, uint32_t height,
                       const std::vector<uint8_t>& bytes, uint32_t unit);

}  // namespace zot::test

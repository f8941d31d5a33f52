// Test-side conversions between bilevel pixels and run-length lines.
#include "support/runlength.h"

#include <cstring>

#include "support/pipeline.h"

namespace zot::test {

// Ends are inclusive: the pixels 01110010 give (1, 3) and (6, 6). A line without set pixels keeps
// an empty entry, so the index in the result is always the row number.
std::vector<Runs> runs_of(const Raster& bilevel) {
  std::vector<Runs> lines(bilevel.height);
  for (uint32_t y = 0; y < bilevel.height; ++y) {
    for (uint32_t x = 0; x < bilevel.width;) {
      if (bilevel.sample(x, y, 0) == 0) {
        ++x;
        continue;
      }
      uint32_t s = x;
      while (x < bilevel.width && bilevel.sample(x, y, 0) != 0) ++x;
      // The scan stopped one past the run, at a clear pixel or at the width, hence x - 1.
      lines[y].emplace_back(s, x - 1);
    }
  }
  return lines;
}

// Values are 32-bit in machine byte order. A line holding (1, 3) takes 16 bytes, 8 for the run and
// 8 for the closing pair; an empty line is the closing pair alone.
std::vector<uint8_t> run_bytes(const std::vector<Runs>& lines) {
  std::vector<uint32_t> values;
  for (const Runs& line : lines) {
    for (auto [s, e] : line) {
      values.push_back(s);
      values.push_back(e);
    }
    values.push_back(0xFFFFFFFFu);
    values.push_back(0xFFFFFFFFu);
  }
  std::vector<uint8_t> bytes(values.size() * 4);
  // Skipped for no lines, since data() of an empty vector may be null and memcpy must not be given
  // that.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Reads one 8-byte pair at a time. Empty input is valid and gives no lines. On failure `lines`
// keeps those closed before the fault.
bool parse_runs(const std::vector<uint8_t>& bytes, std::vector<Runs>* lines) {
  lines->clear();
  if (bytes.size() % 8 != 0) return false;
  Runs line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    uint32_t v[2];
    std::memcpy(v, bytes.data() + i, 8);
    // Each pair marks the line as open and only a closing pair clears that, so a stream that stops
    // after a run is refused at the end.
    open = true;
    if (v[0] == 0xFFFFFFFFu && v[1] == 0xFFFFFFFFu) {
      lines->push_back(line);
      line.clear();
      open = false;
    } else if (v[0] == 0xFFFFFFFFu || v[1] == 0xFFFFFFFFu) {
      return false;
    } else {
      // The order and range of the values are not checked here; raster_of does that against a
      // width.
      line.emplace_back(v[0], v[1]);
    }
  }
  return !open;
}

bool raster_of(const std::vector<Runs>& lines, uint32_t width, Raster* out) {
  *out = Raster(width, static_cast<uint32_t>(lines.size()), 1, 1);
  for (uint32_t y = 0; y < lines.size(); ++y) {
    for (auto [s, e] : lines[y]) {
      // With s <= e established, testing e alone also bounds s. On failure the runs before this
      // one are already drawn in `out`.
      if (s > e || e >= width) return false;
      for (uint32_t x = s; x <= e; ++x) out->set(x, y, 0, 1);
    }
  }
  return true;
}

ZOT_Engine* run_source(ZOT_Manager* manager, uint32_t width, uint32_t height,
                       const std::vector<uint8_t>& bytes, uint32_t unit) {
  ZOT_Header h(manager);
  describe(h, width, height, 1, 1, ZOT_ColorType::gray());
  // The header describes the decoded 1-bit page; only the encode type says that the bytes are
  // runs.
  h.encode_type(ZOT_EncodeType::qv_rle());
  return memory_source(manager, h, bytes, unit);
}

}  // namespace zot::test

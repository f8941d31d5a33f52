// Decoding a JPEG stream held in memory the way the TIFF reader does, for the tests of the JPEG classes:
// a table info over the tables-only stream (when there is one), the stream information, the option and
// the decode engine, then every row pulled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/base/types.h"
#include "support/countingmanager.h"
#include "support/libjpeg_oracle.h"

namespace zot::test {

struct engine_options {
  const std::vector<uint8_t>* tables = nullptr;  // a tables-only stream (the TIFF JPEGTables field)
  const ZOT_ColorType* colour = ZOT_ColorType::unknown();
  uint32_t strip_rows = 0;
  int32_t scale = 256;
  bool luminance_only = false;
};

struct engine_run {
  bool loaded = false;  // the stream information loaded
  bool built = false;   // the engine initiated
  bool pulled = false;  // every row arrived
  int32_t status = 0;   // the request's first error or warning
  std::string where;    // the text of that report
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  const ZOT_ColorType* colour = nullptr;
  std::vector<uint8_t> rows;
  int64_t outstanding = 0;  // allocations not given back after the request ended

  // 8-bit rows as samples for comparisons.
  jpeg_samples image() const;
};

// Runs one request on its own manager.
engine_run run_engine(const std::vector<uint8_t>& stream, const engine_options& options = {});
// The same on the caller's manager (not finished); true when every row arrived without an error.
bool run_engine(CountingManager& m, const std::vector<uint8_t>& stream, const engine_options& options,
                engine_run* out);

}  // namespace zot::test

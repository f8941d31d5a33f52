// Baseline JPEG streams decoded block by block through the JPEG kernels of one variant, for tests and
// benchmarks: a small marker reader for single-scan SOF0 streams (tables, sampling, restart interval)
// and an MCU walk that calls huff_decode_block (and dequantize_idct) from a chosen dispatch slot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot::test {

struct jpeg_scan_component {
  int h = 1, v = 1, quant_table = 0, dc_table = 0, ac_table = 0;
  int width_in_blocks = 0, height_in_blocks = 0;  // the grid the scan codes (whole MCUs when interleaved)
};

struct jpeg_baseline_scan {
  int width = 0, height = 0, max_h = 1, max_v = 1, restart_interval = 0;
  int mcu_columns = 0, mcu_rows = 0;
  bool interleaved = false;
  std::vector<jpeg_scan_component> components;  // in scan order
  uint8_t bits[2][4][16] = {};                  // [0] DC, [1] AC
  uint8_t values[2][4][256] = {};
  bool table_present[2][4] = {};
  int16_t quant[4][64] = {};     // natural order
  std::vector<uint8_t> entropy;  // everything after the SOS header
};

// The first scan of an SOF0 stream whose scan holds every component; nothing for other streams.
std::optional<jpeg_baseline_scan> read_baseline_scan(const std::vector<uint8_t>& stream);

struct jpeg_kernel_result {
  kernel_status status = kernel_ok;          // of the first failing kernel call
  std::vector<std::vector<int16_t>> blocks;  // per component: 64 values per block, row-major grid
};

// Decodes every block through slot `variant` of the kernel tables, handling restart markers; with
// `transform` each block also goes through dequantize_idct in place. Without `keep` the blocks go
// through one scratch block and the result holds only the status (for timing).
jpeg_kernel_result decode_baseline_scan(const jpeg_baseline_scan& scan, int variant, bool transform,
                                        bool keep = true);

}  // namespace zot::test

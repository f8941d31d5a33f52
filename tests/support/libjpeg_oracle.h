// libjpeg (libjpeg-turbo, linked into the tests only) as an oracle for JPEG streams: the quantised
// coefficients of every block, as jpeg_read_coefficients gives them, with the frame's sampling.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zot::test {

struct libjpeg_component {
  int h = 1, v = 1, quant_table = 0;
  // The stored block grid: the component's blocks rounded up to whole MCUs, as libjpeg keeps them.
  int width_in_blocks = 0, height_in_blocks = 0;
  std::vector<int16_t> coefficients;  // 64 per block in natural order, block rows top to bottom

  const int16_t* block(int row, int column) const {
    return coefficients.data() + (static_cast<size_t>(row) * width_in_blocks + column) * 64;
  }
};

struct libjpeg_coefficients {
  int width = 0, height = 0;
  std::vector<libjpeg_component> components;
  uint16_t quant[4][64] = {};  // natural order
};

// The coefficients of a baseline, extended or progressive stream; nothing when libjpeg refuses it.
std::optional<libjpeg_coefficients> read_libjpeg_coefficients(const std::vector<uint8_t>& stream);

}  // namespace zot::test

// libjpeg (libjpeg-turbo, linked into the tests only) as an oracle for JPEG streams and a fixture maker:
// the quantised coefficients of every block, as jpeg_read_coefficients gives them, with the frame's
// sampling; stream headers as libjpeg reads them; samples decoded in the stream's own colour space with
// chroma replicated (no fancy up-sampling) and the accurate integer inverse DCT; and streams encoded with
// free sampling factors, component counts, restart intervals and scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// Samples of one image, components interleaved, rows top to bottom.
struct jpeg_samples {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> samples;

  const uint8_t* at(int x, int y) const {
    return samples.data() + (static_cast<size_t>(y) * width + x) * components;
  }
};

struct libjpeg_header {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  int restart_interval = 0;  // in MCUs
  bool progressive = false;
  bool jfif = false;
  struct component {
    int id = 0, h = 0, v = 0, quant_table = 0;
  };
  std::vector<component> component_info;
  // The first scan: the frame indices of its components with their DC and AC tables, and Ss, Se, Ah, Al.
  std::vector<int> scan_components;
  std::vector<int> scan_dc, scan_ac;
  int ss = 0, se = 0, ah = 0, al = 0;
  bool quant_present[4] = {};
  uint16_t quant[4][64] = {};  // natural order
  bool dc_present[4] = {}, ac_present[4] = {};
  uint8_t dc_bits[4][16] = {}, ac_bits[4][16] = {};
  std::vector<uint8_t> dc_values[4], ac_values[4];
};

// The header of a stream; `tables` is a tables-only stream read first (the TIFF JPEGTables field).
std::optional<libjpeg_header> libjpeg_read_header(const std::vector<uint8_t>& stream,
                                                  const std::vector<uint8_t>* tables = nullptr);

// The samples of a stream decoded at 1/scale (1, 2, 4, 8), in its colour space; nothing when libjpeg
// refuses the stream.
std::optional<jpeg_samples> libjpeg_decode(const std::vector<uint8_t>& stream, int scale = 1,
                                           const std::vector<uint8_t>* tables = nullptr);

struct libjpeg_encoding {
  int quality = 75;
  // Sampling factors (H, V) per component; empty means 1x1 for all.
  std::vector<std::pair<int, int>> sampling;
  int restart_mcus = 0;
  bool optimize = false;
  bool jfif = true;
  // One scan per component instead of one interleaved scan.
  bool component_scans = false;
};

// Encodes samples as they are (no colour conversion): 1 component as gray, 3 as YCbCr, 4 as CMYK and
// any other count as unknown colour. Empty when libjpeg refuses the parameters.
std::vector<uint8_t> libjpeg_encode(const jpeg_samples& image, const libjpeg_encoding& encoding);

}  // namespace zot::test

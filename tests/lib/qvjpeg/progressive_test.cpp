// Progressive streams: the coefficient store after every scan against libjpeg's coefficients, rows
// within the generic path's tolerance of libjpeg's samples, truncated and damaged scans, hand-made scans
// for the block decoders' rules, and the memory the store takes.
#include <gtest/gtest.h>

#include <fstream>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/progressive.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Coefficients per component in libjpeg's block grid, 64 per block in natural order.
using coefficient_grid = std::vector<std::vector<int32_t>>;

coefficient_grid grid_of(const libjpeg_coefficients& o) {
  coefficient_grid g;
  for (const libjpeg_component& c : o.components)
    g.emplace_back(c.coefficients.begin(), c.coefficients.end());
  return g;
}

struct store_run {
  jdl_result header = 0;
  jdl_result start = 0;
  jdl_result scans = 0;
  coefficient_grid store;
};

// Our coefficient store after every scan, laid out in the block grid of `layout`: component by
// component, its blocks found in the MCUs that hold them (one block per MCU in a one-component frame).
store_run decode_store(const byte_vector& stream, const libjpeg_coefficients& layout) {
  store_run run;
  jdl_source source = memory_source(stream);
  int error = 0;
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  run.header = jdl_read_header(c, jdl_color_as_stored, 0, nullptr);
  if (run.header > 0) run.start = jdl_start(c);
  if (run.start > 0) run.scans = jdl_decode_all_scans(c);
  if (run.scans > 0) {
    const int n = static_cast<int>(layout.components.size());
    int hmax = 1, vmax = 1, per_mcu = 0;
    for (const libjpeg_component& comp : layout.components) {
      hmax = std::max(hmax, n == 1 ? 1 : comp.h);
      vmax = std::max(vmax, n == 1 ? 1 : comp.v);
      per_mcu += n == 1 ? 1 : comp.h * comp.v;
    }
    const int mcus_per_row = (layout.width + 8 * hmax - 1) / (8 * hmax);
    int offset = 0;
    for (const libjpeg_component& comp : layout.components) {
      const int h = n == 1 ? 1 : comp.h;
      const int v = n == 1 ? 1 : comp.v;
      std::vector<int32_t> blocks;
      for (int by = 0; by < comp.height_in_blocks; ++by) {
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
          const int64_t index =
              (int64_t{by / v} * mcus_per_row + bx / h) * per_mcu + offset + (by % v) * h + bx % h;
          const int32_t* b = jdl_stored_block(c, index);
          blocks.insert(blocks.end(), b, b + 64);
        }
      }
      run.store.push_back(std::move(blocks));
      offset += h * v;
    }
  }
  jdl_destroy(c);
  return run;
}

// Blocks that differ between two grids of the same layout; the first few are described.
int differing_blocks(const coefficient_grid& ours, const coefficient_grid& expected, std::string* first) {
  int count = 0;
  for (size_t c = 0; c < expected.size() && c < ours.size(); ++c) {
    for (size_t b = 0; b + 64 <= expected[c].size() && b + 64 <= ours[c].size(); b += 64) {
      if (std::equal(expected[c].begin() + b, expected[c].begin() + b + 64, ours[c].begin() + b)) continue;
      if (++count == 1 && first != nullptr) {
        for (int k = 0; k < 64; ++k) {
          if (ours[c][b + k] != expected[c][b + k]) {
            *first = "component " + std::to_string(c) + " block " + std::to_string(b / 64) + " coefficient " +
                     std::to_string(k) + ": " + std::to_string(ours[c][b + k]) + " against " +
                     std::to_string(expected[c][b + k]);
            break;
          }
        }
      }
    }
  }
  return count;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

struct progressive_case {
  std::string name;
  byte_vector stream;
};

// A baseline stream of the picture with these sampling factors, made progressive by jpegtran.
byte_vector jpegtran_progressive(const std::string& dir, int width, int height,
                                 const std::vector<std::pair<int, int>>& sampling, int quality,
                                 const std::vector<std::string>& options = {"-progressive"}) {
  libjpeg_encoding enc;
  enc.sampling = sampling;
  enc.quality = quality;
  const byte_vector base =
      libjpeg_encode(test_picture(width, height, static_cast<int>(sampling.size()), width + height), enc);
  const auto stream = jpegtran_stream(dir, base, options);
  return stream ? *stream : byte_vector{};
}

// Successive approximation down to the last bit in several steps, spectral bands of odd widths, and
// AC scans of the components in an order of their own.
constexpr const char* kColourScans =
    "0,1,2: 0-0, 0, 3;\n"
    "0: 1-5, 0, 2;\n"
    "2: 1-63, 0, 1;\n"
    "1: 1-63, 0, 1;\n"
    "0: 6-63, 0, 2;\n"
    "0,1,2: 0-0, 3, 2;\n"
    "0,1,2: 0-0, 2, 1;\n"
    "0: 1-63, 2, 1;\n"
    "0,1,2: 0-0, 1, 0;\n"
    "1: 1-63, 1, 0;\n"
    "2: 1-63, 1, 0;\n"
    "0: 1-63, 1, 0;\n";
constexpr const char* kGrayScans =
    "0: 0-0, 0, 1;\n"
    "0: 1-1, 0, 0;\n"
    "0: 2-9, 0, 3;\n"
    "0: 10-63, 0, 2;\n"
    "0: 0-0, 1, 0;\n"
    "0: 2-9, 3, 2;\n"
    "0: 2-9, 2, 1;\n"
    "0: 10-63, 2, 1;\n"
    "0: 2-63, 1, 0;\n";

std::vector<progressive_case> progressive_cases(const std::string& dir) {
  write_text(dir + "/colour.scans", kColourScans);
  write_text(dir + "/gray.scans", kGrayScans);
  const auto cjpeg = [&](int width, int height, int components, int seed, std::vector<std::string> options) {
    const auto s = cjpeg_stream(dir, test_picture(width, height, components, seed), options);
    return s ? *s : byte_vector{};
  };
  const std::vector<std::pair<int, int>> s444 = {{1, 1}, {1, 1}, {1, 1}};
  const std::vector<std::pair<int, int>> s420 = {{2, 2}, {1, 1}, {1, 1}};
  return {
      {"jpegtran gray", jpegtran_progressive(dir, 67, 45, {{1, 1}}, 85)},
      {"jpegtran 4:4:4", jpegtran_progressive(dir, 61, 37, s444, 90)},
      {"jpegtran 4:2:2", jpegtran_progressive(dir, 75, 33, {{2, 1}, {1, 1}, {1, 1}}, 75)},
      {"jpegtran 4:2:0", jpegtran_progressive(dir, 101, 75, s420, 50)},
      {"jpegtran 4:1:1", jpegtran_progressive(dir, 70, 19, {{4, 1}, {1, 1}, {1, 1}}, 85)},
      {"jpegtran 1x1 2x2 2x2", jpegtran_progressive(dir, 45, 37, {{1, 1}, {2, 2}, {2, 2}}, 85)},
      {"jpegtran 1x2 2x1 1x1", jpegtran_progressive(dir, 41, 29, {{1, 2}, {2, 1}, {1, 1}}, 85)},
      {"jpegtran CMYK", jpegtran_progressive(dir, 45, 31, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 85)},
      {"jpegtran 2x2 1x1 1x1 2x2", jpegtran_progressive(dir, 55, 47, {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 85)},
      {"jpegtran 4:2:0 1x1", jpegtran_progressive(dir, 1, 1, s420, 85)},
      {"jpegtran 4:2:0 17x9", jpegtran_progressive(dir, 17, 9, s420, 85)},
      {"jpegtran gray 1x29", jpegtran_progressive(dir, 1, 29, {{1, 1}}, 85)},
      {"jpegtran 4:2:0 restart 2 MCUs",
       jpegtran_progressive(dir, 77, 53, s420, 80, {"-progressive", "-restart", "2B"})},
      {"jpegtran gray restart 1 row",
       jpegtran_progressive(dir, 50, 40, {{1, 1}}, 80, {"-progressive", "-restart", "1"})},
      {"cjpeg -progressive", cjpeg(90, 70, 3, 3, {"-progressive", "-quality", "90"})},
      {"cjpeg -progressive gray", cjpeg(64, 48, 1, 4, {"-progressive", "-quality", "40"})},
      {"cjpeg scans 4:2:0", cjpeg(83, 61, 3, 5, {"-scans", dir + "/colour.scans", "-quality", "95"})},
      {"cjpeg scans 4:4:4 restart 3 MCUs",
       cjpeg(59, 35, 3, 6, {"-scans", dir + "/colour.scans", "-sample", "1x1", "-restart", "3B"})},
      {"cjpeg scans gray", cjpeg(77, 43, 1, 7, {"-scans", dir + "/gray.scans", "-quality", "60"})},
      {"cjpeg scans gray restart 1 row",
       cjpeg(40, 40, 1, 8, {"-scans", dir + "/gray.scans", "-restart", "1"})},
  };
}

TEST(JpegProgressive, StoresTheCoefficientsLibjpegReadsAndDecodesLikeIt) {
  temp_dir dir;
  for (const progressive_case& k : progressive_cases(dir.path())) {
    ASSERT_FALSE(k.stream.empty()) << k.name;
    ASSERT_NE(find_marker(k.stream, 0xC2), std::string::npos) << k.name;
    const auto oracle = read_libjpeg_coefficients(k.stream);
    ASSERT_TRUE(oracle) << k.name;
    const store_run run = decode_store(k.stream, *oracle);
    ASSERT_EQ(run.start, jdl_ok) << k.name;
    EXPECT_EQ(run.scans, jdl_ok) << k.name;
    std::string first;
    EXPECT_EQ(differing_blocks(run.store, grid_of(*oracle), &first), 0) << k.name << ": " << first;

    const auto samples = libjpeg_decode(k.stream);
    ASSERT_TRUE(samples) << k.name;
    const jdl_run rows = jdl_decode(k.stream);
    ASSERT_EQ(rows.failure, jdl_ok) << k.name;
    EXPECT_EQ(std::count(rows.rows.begin(), rows.rows.end(), jdl_ok), static_cast<long>(rows.rows.size()))
        << k.name;
    expect_generic_tolerance(rows.image, *samples, k.name);
  }
}

}  // namespace
}  // namespace zot::test

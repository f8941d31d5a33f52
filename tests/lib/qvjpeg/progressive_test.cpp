// Progressive streams: the coefficient store after every scan against libjpeg's coefficients, rows
// within the generic path's tolerance of libjpeg's samples, truncated and damaged scans, hand-made scans
// for the block decoders' rules, and the memory the store takes.
#include <gtest/gtest.h>

#include <fstream>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/progressive.h"
#include "support/jdl_memory_use.h"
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
    expect_tolerance(rows.image, *samples, k.name);
  }
}

// ---- truncation

struct scan_data {
  size_t sos = 0;    // the scan header
  size_t start = 0;  // its entropy-coded data
  size_t end = 0;    // the marker after the data (RSTn inside it do not count)
};

std::vector<scan_data> scans_of(const byte_vector& stream) {
  std::vector<scan_data> scans;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (!scans.empty() && scans.back().end == 0 && (m.code < 0xD0 || m.code > 0xD7)) scans.back().end = m.at;
    if (m.code == 0xDA) scans.push_back({m.at, m.at + segment_size(stream, m.at), 0});
  }
  return scans;
}

byte_vector prefix(const byte_vector& stream, size_t n) {
  return byte_vector(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
}

// cjpeg's stream of a picture with the colour scan script.
std::optional<byte_vector> colour_scans_stream(const temp_dir& dir, int width, int height, uint64_t seed,
                                               std::vector<std::string> options) {
  write_text(dir.file("colour.scans"), kColourScans);
  options.insert(options.begin(), {"-scans", dir.file("colour.scans")});
  return cjpeg_stream(dir.path(), test_picture(width, height, 3, seed), options);
}

// A stream cut inside a scan keeps every block that scan completed and undoes the one it interrupted.
// libjpeg completes the interrupted block (and the rest of its MCU) from zero bits instead, so the
// blocks that differ from libjpeg's reading of the cut stream must be few, all in one MCU, and hold what
// the scans before the cut one gave them.
TEST(JpegProgressive, KeepsCompletedBlocksAndUndoesTheInterruptedOne) {
  temp_dir dir;
  const auto full = colour_scans_stream(dir, 83, 61, 9, {"-quality", "95"});
  ASSERT_TRUE(full);
  const auto layout = read_libjpeg_coefficients(*full);
  ASSERT_TRUE(layout);
  const std::vector<scan_data> scans = scans_of(*full);
  ASSERT_EQ(scans.size(), 12u);
  // A DC first scan of three components, AC first, DC refinement, AC refinement and the last scan.
  for (const size_t s : {0u, 1u, 2u, 5u, 7u, 11u}) {
    for (const double share : {0.25, 0.6, 0.95}) {
      const size_t cut =
          scans[s].start + static_cast<size_t>(share * static_cast<double>(scans[s].end - scans[s].start));
      const std::string what = "scan " + std::to_string(s) + " cut at " + std::to_string(cut);
      const byte_vector stream = prefix(*full, cut);
      const auto cut_oracle = read_libjpeg_coefficients(stream);
      ASSERT_TRUE(cut_oracle) << what;
      byte_vector before = prefix(*full, scans[s].sos);
      before.insert(before.end(), {0xFF, 0xD9});
      coefficient_grid earlier;
      if (s == 0) {
        for (const libjpeg_component& c : layout->components) earlier.emplace_back(c.coefficients.size(), 0);
      } else {
        const auto b = read_libjpeg_coefficients(before);
        ASSERT_TRUE(b) << what;
        earlier = grid_of(*b);
      }
      const store_run run = decode_store(stream, *layout);
      ASSERT_EQ(run.start, jdl_ok) << what;
      EXPECT_EQ(run.scans, jdl_warning_data_ended) << what;
      const coefficient_grid expected = grid_of(*cut_oracle);
      int differing = 0;
      int kept = 0;
      for (size_t c = 0; c < expected.size(); ++c) {
        for (size_t b = 0; b < expected[c].size(); b += 64) {
          const auto at = [&](const coefficient_grid& g) {
            return g[c].begin() + static_cast<std::ptrdiff_t>(b);
          };
          const bool like_cut = std::equal(at(expected), at(expected) + 64, at(run.store));
          const bool like_before = std::equal(at(earlier), at(earlier) + 64, at(run.store));
          if (!like_cut) {
            ++differing;
            EXPECT_TRUE(like_before) << what << ": component " << c << " block " << b / 64;
          } else if (!like_before) {
            ++kept;
          }
        }
      }
      // An AC block interrupted by the cut differs from libjpeg's zero-completed one; a DC first scan
      // of three components leaves the rest of the interrupted MCU (6 blocks) as it was.
      if (s == 0 || s == 5) {
        EXPECT_LE(differing, s == 0 ? 6 : 1) << what;
      } else {
        EXPECT_EQ(differing, 1) << what;
      }
      EXPECT_GT(kept, 0) << what;

      const jdl_run rows = jdl_decode(stream);
      ASSERT_EQ(rows.failure, jdl_ok) << what;
      ASSERT_EQ(rows.rows.size(), 61u) << what;
      EXPECT_EQ(rows.rows[0], jdl_warning_data_ended) << what;
      EXPECT_EQ(std::count(rows.rows.begin() + 1, rows.rows.end(), jdl_ok), 60) << what;
    }
  }
  // Cut between two scans, and with EOI right after the last scan: what was decoded stands.
  const store_run between = decode_store(prefix(*full, scans[6].sos), *layout);
  EXPECT_EQ(between.scans, jdl_warning_data_ended);
  byte_vector ended = prefix(*full, scans[6].sos);
  ended.insert(ended.end(), {0xFF, 0xD9});
  const store_run at_eoi = decode_store(ended, *layout);
  EXPECT_EQ(at_eoi.scans, jdl_ok);
  EXPECT_EQ(differing_blocks(between.store, grid_of(*read_libjpeg_coefficients(ended)), nullptr), 0);
  EXPECT_EQ(at_eoi.store, between.store);
}

// ---- hand-made scans

struct crafted_scan {
  int ss, se, ah, al;
  std::vector<coded_symbol> symbols;
};

// A one-component progressive stream (quantiser 1 everywhere) with these tables and scans, each scan's
// data its symbols in order, padded with 1 bits.
byte_vector crafted_progressive_stream(int width, int height, const std::vector<huffman_table>& tables,
                                       const std::vector<crafted_scan>& scans) {
  byte_vector out;
  for (const crafted_scan& scan : scans) {
    const byte_vector one = crafted_gray_stream(width, height, tables, scan.symbols);
    const size_t sos = find_marker(one, 0xDA);
    if (out.empty()) {
      out = prefix(one, sos);
      out[find_marker(out, 0xC0) + 1] = 0xC2;
    }
    byte_vector header(one.begin() + static_cast<std::ptrdiff_t>(sos),
                       one.begin() + static_cast<std::ptrdiff_t>(sos + segment_size(one, sos)));
    header[header.size() - 3] = static_cast<uint8_t>(scan.ss);
    header[header.size() - 2] = static_cast<uint8_t>(scan.se);
    header[header.size() - 1] = static_cast<uint8_t>(scan.ah << 4 | scan.al);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), one.begin() + static_cast<std::ptrdiff_t>(sos + header.size()), one.end() - 2);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// DC values 0 to 6 and fifteen AC symbols, all with codes of 3 and 4 bits.
std::vector<huffman_table> crafted_tables() {
  huffman_table dc{0, 0, {}, {0, 1, 2, 3, 4, 5, 6}};
  dc.bits[2] = 7;
  huffman_table ac{
      1, 0, {}, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x20, 0x21, 0x30, 0xF0, 0x31, 0x12, 0x41, 0x22, 0x40}};
  ac.bits[3] = 15;
  return {dc, ac};
}

coded_symbol dc_symbol(int s, int extra = 0) {
  return {0, 0, s, extra, s};
}
coded_symbol ac_symbol(int rs, int extra = 0, int size = -1) {
  return {1, 0, rs, extra, size < 0 ? rs & 15 : size};
}
coded_symbol raw_bits(int bits, int size) {
  return {0, 0, -1, bits, size};
}

// One row of eight blocks: a DC first scan with the point transform 2 and two refinements, an AC first
// scan whose EOB run of 6 leaves the five blocks after the first untouched, and an AC refinement that
// adds a value after a zero and corrects the values already there (in and after EOB runs).
TEST(JpegProgressive, DecodesHandMadeScansLikeLibjpeg) {
  std::vector<coded_symbol> dc_first;
  for (int b = 0; b < 8; ++b) dc_first.push_back(b == 0 ? dc_symbol(2, 3) : dc_symbol(0));
  std::vector<coded_symbol> dc_refine(1, raw_bits(0xA5, 8));
  const std::vector<coded_symbol> ac_first = {
      ac_symbol(0x01, 1),    ac_symbol(0x00),                       // block 0: +1 at position 1
      ac_symbol(0x20, 2, 2),                                        // blocks 1 to 6: a run of 4 + 2
      ac_symbol(0x02, 3),    ac_symbol(0x31, 0), ac_symbol(0x00)};  // block 7: +3 at 1, -1 at 5
  const std::vector<coded_symbol> ac_refine = {
      ac_symbol(0x11, 1, 1), raw_bits(1, 1), ac_symbol(0x00),  // block 0: correct 1, +1 at 3
      ac_symbol(0x20, 2, 2),                                   // blocks 1 to 6: nothing to correct
      ac_symbol(0x00),       raw_bits(1, 1), raw_bits(0, 1)};  // block 7: corrections 1 and 0
  const byte_vector stream = crafted_progressive_stream(64, 8, crafted_tables(),
                                                        {{0, 0, 0, 2, dc_first},
                                                         {0, 0, 2, 1, dc_refine},
                                                         {0, 0, 1, 0, dc_refine},
                                                         {1, 63, 0, 1, ac_first},
                                                         {1, 63, 1, 0, ac_refine}});
  const auto oracle = read_libjpeg_coefficients(stream);
  ASSERT_TRUE(oracle);
  const store_run run = decode_store(stream, *oracle);
  ASSERT_EQ(run.start, jdl_ok);
  EXPECT_EQ(run.scans, jdl_ok);
  std::string first;
  EXPECT_EQ(differing_blocks(run.store, grid_of(*oracle), &first), 0) << first;
  const std::vector<int32_t>& blocks = run.store[0];
  const uint8_t* zz = zigzag_order();
  // DC: 3 << 2, then the bits 1 (0xA5's top bit) at 1 and at 0.
  EXPECT_EQ(blocks[0], 15);
  EXPECT_EQ(blocks[zz[1]], 3);
  EXPECT_EQ(blocks[zz[3]], 1);
  for (int b = 1; b < 7; ++b) {
    EXPECT_TRUE(std::all_of(blocks.begin() + 64 * b + 1, blocks.begin() + 64 * b + 64,
                            [](int32_t v) { return v == 0; }))
        << "block " << b;
  }
  EXPECT_EQ(blocks[7 * 64 + zz[1]], 7);
  EXPECT_EQ(blocks[7 * 64 + zz[5]], -2);
}

// Runs that pass the last position fail the stream, never writing outside a block; a scan header past
// the scan limit ends decoding with what came before.
TEST(JpegProgressive, RefusesRunsPastTheBlockAndScansPastTheLimit) {
  const std::vector<coded_symbol> dc(1, dc_symbol(1, 1));
  struct run_case {
    const char* name;
    int ss;
    std::vector<coded_symbol> symbols;
  };
  const std::vector<run_case> runs = {
      {"ZRL past 63", 1, {ac_symbol(0xF0), ac_symbol(0xF0), ac_symbol(0xF0), ac_symbol(0xF0)}},
      {"value past 63", 60, {ac_symbol(0x41, 1)}},
  };
  for (const auto& [name, ss, symbols] : runs) {
    const byte_vector stream =
        crafted_progressive_stream(8, 8, crafted_tables(), {{0, 0, 0, 0, dc}, {ss, 63, 0, 0, symbols}});
    const jdl_run run = jdl_decode(stream);
    ASSERT_EQ(run.start, jdl_ok) << name;
    EXPECT_EQ(run.failure, jdl_error_corrupt) << name;
  }

  std::vector<crafted_scan> many{{0, 0, 0, 1, dc}};
  for (int i = 0; i < jdl_max_progressive_scans; ++i) many.push_back({0, 0, 1, 0, {raw_bits(1, 1)}});
  const jdl_run run = jdl_decode(crafted_progressive_stream(8, 8, crafted_tables(), many));
  ASSERT_EQ(run.failure, jdl_ok);
  EXPECT_EQ(run.rows[0], jdl_warning_corrected);
}

// ---- restarts, options, memory and robustness

// A missing RST in an AC scan: the decoder skips to the next RST and the blocks of the intervals passed
// over keep what they had, with a warning; the scans of the other components decode as they are.
TEST(JpegProgressive, ResynchronisesAtAMissingRestartMarker) {
  temp_dir dir;
  const byte_vector full = jpegtran_progressive(dir.path(), 77, 53, {{2, 2}, {1, 1}, {1, 1}}, 80,
                                                {"-progressive", "-restart", "2B"});
  ASSERT_FALSE(full.empty());
  const auto oracle = read_libjpeg_coefficients(full);
  ASSERT_TRUE(oracle);
  // The first scan of component 2 alone: the AC first scan of Cr.
  const std::vector<scan_data> scans = scans_of(full);
  size_t cr = 0;
  while (cr < scans.size() && !(full[scans[cr].sos + 4] == 1 && full[scans[cr].sos + 5] == 3)) ++cr;
  ASSERT_LT(cr, scans.size());
  size_t rst = scans[cr].start;
  for (int k = 0; k < 3; ++k) rst = find_marker(full, 0xD0 + k, rst);
  ASSERT_LT(rst, scans[cr].end);
  const byte_vector damaged = erased(full, rst, 2);

  const store_run run = decode_store(damaged, *oracle);
  ASSERT_EQ(run.start, jdl_ok);
  ASSERT_EQ(run.scans, jdl_warning_data_ended);
  const coefficient_grid expected = grid_of(*oracle);
  EXPECT_EQ(run.store[0], expected[0]);
  EXPECT_EQ(run.store[1], expected[1]);
  int cr_differs = 0;
  for (size_t b = 0; b < expected[2].size(); b += 64) {
    EXPECT_EQ(run.store[2][b], expected[2][b]) << "DC of Cr block " << b / 64;
    cr_differs +=
        !std::equal(expected[2].begin() + b, expected[2].begin() + b + 64, run.store[2].begin() + b);
  }
  EXPECT_GT(cr_differs, 0);
  const jdl_run rows = jdl_decode(damaged);
  EXPECT_EQ(rows.failure, jdl_ok);
  EXPECT_EQ(rows.rows[0], jdl_warning_data_ended);
}

// Luminance only gives component 0 of the full decoding, also when another component has the larger
// sampling factors; reduced scales are refused; rows past the last one do not reach past the store.
TEST(JpegProgressive, DeliversLuminanceOnlyAtFullScale) {
  temp_dir dir;
  for (const auto& sampling :
       std::vector<std::vector<std::pair<int, int>>>{{{2, 2}, {1, 1}, {1, 1}}, {{1, 1}, {2, 2}, {2, 2}}}) {
    const byte_vector stream = jpegtran_progressive(dir.path(), 45, 37, sampling, 85);
    const jdl_run full = jdl_decode(stream);
    ASSERT_EQ(full.failure, jdl_ok);
    jdl_run_options options;
    options.luminance_only = true;
    const jdl_run luma = jdl_decode(stream, options);
    ASSERT_EQ(luma.failure, jdl_ok);
    ASSERT_EQ(luma.image.components, 1);
    EXPECT_EQ(luma.output_color, jdl_color_gray);
    for (int y = 0; y < full.image.height; ++y) {
      for (int x = 0; x < full.image.width; ++x) ASSERT_EQ(luma.image.at(x, y)[0], full.image.at(x, y)[0]);
    }
    for (const bool only : {false, true}) {
      options.luminance_only = only;
      options.scale = 2;
      EXPECT_EQ(jdl_decode(stream, options).start, jdl_error_argument);
    }
    // Rows asked for past the last one come from bands of the fill value.
    jdl_memory_use memory(stream);
    jdl_context* c = memory.create();
    std::vector<uint8_t> image;
    ASSERT_EQ(jdl_decode_image(c, &image), jdl_ok);
    std::vector<uint8_t> row(45 * 3);
    for (int y = 0; y < 40; ++y) ASSERT_EQ(jdl_read_rows(c, row.data()), jdl_ok);
    EXPECT_EQ(row, std::vector<uint8_t>(45 * 3, 128));
    jdl_destroy(c);
  }
}

struct measured_run {
  jdl_result result = 0;
  size_t peak = 0;
  jpeg_samples image;
};

measured_run decode_measured(const byte_vector& stream) {
  measured_run run;
  jdl_memory_use memory(stream);
  jdl_context* c = memory.create();
  run.result = jdl_decode_image(c, &run.image.samples);
  run.image.width = jdl_width(c);
  run.image.height = jdl_height(c);
  run.image.components = jdl_components(c);
  jdl_destroy(c);
  EXPECT_EQ(memory.bytes(), 0u);
  run.peak = memory.peak();
  return run;
}

// The store of a 2500 x 2500 4:2:0 image holds 157 x 157 MCUs of 6 blocks (147,894 blocks of 256
// bytes, 37.9 MB); everything else the decoding holds at once is a few band rows and tables. A frame
// whose store would pass the limit is refused before anything of its size is allocated.
TEST(JpegProgressive, HoldsTheImageInItsCheckedStore) {
  temp_dir dir;
  const auto stream =
      cjpeg_stream(dir.path(), test_picture(2500, 2500, 3, 1), {"-progressive", "-quality", "85"});
  ASSERT_TRUE(stream);
  const measured_run run = decode_measured(*stream);
  ASSERT_EQ(run.result, jdl_ok);
  const size_t store = (157u * 157u * 6u + 1u) * 256u;
  EXPECT_GE(run.peak, store);
  EXPECT_LE(run.peak, store + 256 * 1024) << run.peak;
  const auto oracle = libjpeg_decode(*stream);
  ASSERT_TRUE(oracle);
  expect_tolerance(run.image, *oracle, "2500 x 2500");

  const auto small = cjpeg_stream(dir.path(), test_picture(16, 16, 3, 1), {"-progressive"});
  ASSERT_TRUE(small);
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{65535, 65535}, {12000, 12000}}) {
    byte_vector big = *small;
    const size_t sof = find_marker(big, 0xC2);
    big[sof + 5] = static_cast<uint8_t>(height >> 8);
    big[sof + 6] = static_cast<uint8_t>(height);
    big[sof + 7] = static_cast<uint8_t>(width >> 8);
    big[sof + 8] = static_cast<uint8_t>(width);
    const measured_run refused = decode_measured(big);
    EXPECT_EQ(refused.result, jdl_error_memory) << width;
    EXPECT_LT(refused.peak, 64u * 1024) << width;
  }
}

// Every allocation can fail: the operation that needed it fails with -1 and nothing leaks.
TEST(JpegProgressive, SurvivesEveryAllocationFailure) {
  temp_dir dir;
  const byte_vector s = jpegtran_progressive(dir.path(), 40, 24, {{2, 1}, {1, 1}, {1, 1}}, 75,
                                             {"-progressive", "-restart", "1"});
  expect_allocation_failures_handled(s);
}

// Cut, flipped, inserted and deleted bytes of a stream with restarts and successive approximation.
TEST(JpegProgressive, DecodesDamagedStreamsSafely) {
  temp_dir dir;
  const auto s = colour_scans_stream(dir, 40, 24, 5, {"-restart", "2B"});
  ASSERT_TRUE(s);
  expect_damaged_copies_decode_safely(*s, 7);
}

}  // namespace
}  // namespace zot::test

// Starting a context for encoding: quantisation tables scaled by quality against the exact scaling,
// libjpeg's and cjpeg's tables, division and reciprocal tables, refusals, a context without a
// reciprocal record, what each frame gets (feeder, builder, down-samplers, geometry, planes), and an
// allocation failure at every step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "jdl_encoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/encodingrows.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

std::vector<int> table_of(const jdl_context* c, int t) {
  return std::vector<int>(c->quant[t].values, c->quant[t].values + 64);
}

// libjpeg's tables of a stream, table t in natural order.
std::vector<int> libjpeg_table(const byte_vector& stream, int t) {
  const auto header = libjpeg_read_header(stream);
  EXPECT_TRUE(header && header->quant_present[t]);
  if (!header) return {};
  return std::vector<int>(header->quant[t], header->quant[t] + 64);
}

// Quality 0 to 100 scales the standard tables by (100 - q) / 50, rounded to nearest (halves up), kept
// to 1..255: 50 gives Tables K.1 and K.2 themselves, 100 all ones, 0 twice the standard values. From 50
// up this is libjpeg's scaling, so libjpeg's and cjpeg's tables must come out the same.
TEST(JpegEncodingStart, QualityScalesTheStandardTables) {
  const jpeg_samples picture = test_picture(16, 16, 3, 1);
  libjpeg_encoding at50;
  at50.quality = 50;
  const byte_vector standard_stream = libjpeg_encode(picture, at50);
  const std::vector<int> standard[2] = {libjpeg_table(standard_stream, 0), libjpeg_table(standard_stream, 1)};
  ASSERT_EQ(standard[1][63], 99);
  ASSERT_EQ(standard[0][6 * 8 + 5], 121);

  const byte_vector header = dct_header(16, 16, 3, k444);
  for (int quality = 0; quality <= 100; ++quality) {
    encode_options o;
    o.quality = quality;
    encoding_context e(header, o);
    ASSERT_EQ(e.start(), jdl_ok) << quality;
    ASSERT_EQ(e.c->quant_count, 2);
    libjpeg_encoding reference;
    reference.quality = quality;
    const byte_vector libjpeg_stream = quality >= 50 ? libjpeg_encode(picture, reference) : byte_vector{};
    for (int t = 0; t < 2; ++t) {
      std::vector<int> exact(64);
      for (int k = 0; k < 64; ++k)
        exact[k] = std::clamp(((100 - quality) * standard[t][k] + 25) / 50, 1, 255);
      EXPECT_EQ(table_of(e.c, t), exact) << "quality " << quality << ", table " << t;
      if (quality >= 50) {
        EXPECT_EQ(table_of(e.c, t), libjpeg_table(libjpeg_stream, t)) << quality;
      }
    }
    if (quality == 50) {
      EXPECT_EQ(table_of(e.c, 0), standard[0]);
    }
    if (quality == 100) {
      EXPECT_EQ(table_of(e.c, 1), std::vector<int>(64, 1));
    }
    if (quality == 0) {
      EXPECT_EQ(e.c->quant[1].values[63], 198);
      EXPECT_EQ(e.c->quant[0].values[6 * 8 + 5], 242);
    }
  }

  // The factor table: the listed entries, the rest within 3 of 2^26 (100 - i) / 100.
  const std::pair<int, int32_t> listed[] = {{0, 67108864},  {25, 50331648}, {50, 33554432},
                                            {75, 16777216}, {99, 671088},   {100, 0}};
  for (auto [i, value] : listed) EXPECT_EQ(jdl_quality_factor[i], value) << i;
  for (int i = 0; i <= 100; ++i)
    EXPECT_LE(std::abs(jdl_quality_factor[i] - 67108864.0 * (100 - i) / 100), 3) << i;
}

TEST(JpegEncodingStart, CjpegQualityTablesAreTheScaledTables) {
  test::temp_dir dir;
  const jpeg_samples picture = test_picture(24, 16, 3, 2);
  const byte_vector header = dct_header(16, 16, 3, k444);
  for (int quality : {50, 60, 75, 85, 90, 95, 99, 100}) {
    const auto stream = cjpeg_stream(dir.path(), picture, {"-quality", std::to_string(quality)});
    if (!stream) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    encode_options o;
    o.quality = quality;
    encoding_context e(header, o);
    ASSERT_EQ(e.start(), jdl_ok);
    for (int t = 0; t < 2; ++t) EXPECT_EQ(table_of(e.c, t), libjpeg_table(*stream, t)) << quality << " " << t;
  }
}

// One or two tables with their selectors; reciprocal tables round(32768 / q) in natural order, 16-byte
// aligned, 64 values apart in one zero-filled block; division tables (v + q / 2) / q on the generic path
// only.
TEST(JpegEncodingStart, DivisionAndReciprocalTables) {
  const byte_vector header = dct_header(40, 24, 3, k420);
  for (bool generic : {false, true}) {
    for (bool two : {false, true}) {
      SCOPED_TRACE(std::string(generic ? "generic" : "dispatched") + (two ? ", two tables" : ", one table"));
      encode_options o;
      o.quality = 83;
      o.two_tables = two;
      o.generic_path = generic;
      encoding_context e(header, o);
      ASSERT_EQ(e.start(), jdl_ok);
      jdl_context* c = e.c;
      EXPECT_EQ(c->dispatched, generic ? 0 : 1);
      const int n = two ? 2 : 1;
      ASSERT_EQ(c->quant_count, n);
      EXPECT_EQ(c->quant_selector[0], 0);
      EXPECT_EQ(c->quant_selector[1], n - 1);
      EXPECT_EQ(c->quant_selector[2], n - 1);

      const jdl_reciprocal_record& r = e.record;
      ASSERT_NE(r.block, nullptr);
      EXPECT_EQ(r.block, c->encoding.reciprocal_block);
      int nonzero = 0;
      for (int i = 0; i < n * 64 + 16; ++i) nonzero += r.block[i] != 0;
      EXPECT_EQ(nonzero, 64 * n);
      if (n == 1) {
        EXPECT_EQ(r.tables[1].start, nullptr);
      }
      for (int t = 0; t < n; ++t) {
        const uint16_t* start = r.tables[t].start;
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
        EXPECT_EQ(start, r.tables[0].start + 64 * t);
        EXPECT_LE(start + 64, r.block + n * 64 + 16);
        for (int k = 0; k < 64; ++k) {
          const int q = c->quant[t].values[k];
          EXPECT_EQ(start[k], (65536 + q) / (2 * q)) << "table " << t << ", coefficient " << k;
        }
        const auto* division = static_cast<const int32_t*>(c->quant[t].reciprocal);
        if (!generic) {
          EXPECT_EQ(division, nullptr);
          continue;
        }
        ASSERT_NE(division, nullptr);
        int wrong = 0;
        for (int k = 0; k < 64; ++k) {
          const int q = c->quant[t].values[k];
          for (int v = 0; v < 512; ++v) wrong += division[k * 512 + v] != (v + q / 2) / q;
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// A context without a reciprocal record: the start refuses with -2 before it makes anything, keeps the
// header's tables and can start again once it has a record. Everything the start makes, the division
// tables and the reciprocal block among them, goes with the context, and the record is left empty.
TEST(JpegEncodingStart, WithoutARecordNothingIsMade) {
  encode_options o;
  o.record = false;
  o.generic_path = true;
  encoding_context e(dct_header(40, 24, 3, k420), o);
  ASSERT_EQ(e.header, jdl_ok);
  const int count = e.c->quant_count;
  const std::vector<int> table0 = table_of(e.c, 0);
  const int64_t outstanding = e.allocator.outstanding;
  EXPECT_EQ(e.start(), jdl_error_argument);
  EXPECT_EQ(e.allocator.outstanding, outstanding);
  EXPECT_EQ(e.c->quant_count, count);
  EXPECT_EQ(table_of(e.c, 0), table0);
  EXPECT_EQ(e.c->state, jdl_state_header);
  EXPECT_EQ(e.c->encoding.reciprocal_block, nullptr);

  e.c->encoding.reciprocal_record = &e.record;
  ASSERT_EQ(e.start(), jdl_ok);
  EXPECT_NE(e.record.block, nullptr);
  EXPECT_NE(e.c->quant[1].reciprocal, nullptr);
  e.destroy();
  EXPECT_EQ(e.allocator.outstanding, 0);
  EXPECT_EQ(e.record.block, nullptr);
  EXPECT_EQ(e.record.tables[0].start, nullptr);
}

TEST(JpegEncodingStart, Refusals) {
  // A 16-bit DQT table for the frame's component.
  byte_vector wide = dct_header(16, 16, 1);
  const size_t dqt = find_marker(wide, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  byte_vector table{0x10};
  for (int k = 0; k < 64; ++k) table.insert(table.end(), {0, 1});
  wide = inserted(erased(wide, dqt, segment_size(wide, dqt)), dqt, segment(0xDB, table));

  struct refusal {
    const char* name;
    byte_vector header;
    int quality;
    jdl_result result;
  };
  const refusal cases[] = {
      {"16-bit table", wide, 75, jdl_error_unsupported},
      {"quality -1", dct_header(16, 16, 3, k444), -1, jdl_error_argument},
      {"quality 101", dct_header(16, 16, 1), 101, jdl_error_argument},
      {"four DCT components", dct_header(16, 16, 4), 75, jdl_error_corrupt},
  };
  for (const refusal& r : cases) {
    encode_options o;
    o.quality = r.quality;
    encoding_context e(r.header, o);
    ASSERT_EQ(e.header, jdl_ok) << r.name;
    EXPECT_EQ(e.start(), r.result) << r.name;
    e.destroy();
    EXPECT_EQ(e.allocator.outstanding, 0) << r.name;
  }

  // A context started for encoding decodes no rows and starts once.
  encoding_context e(dct_header(16, 16, 3, k420));
  ASSERT_EQ(e.start(), jdl_ok);
  EXPECT_EQ(e.c->state, jdl_state_encoding);
  uint8_t row[16 * 3];
  EXPECT_EQ(jdl_read_rows(e.c, row), jdl_error_state);
  EXPECT_EQ(e.start(), jdl_error_state);
}

// ---- what each frame gets

struct chosen {
  jdl_row_feeder feeder;
  jdl_mcu_builder builder = nullptr;
  jdl_downsampler chroma_downsampler = nullptr;
};

// Component 0's blocks across and down in an MCU (the other components have one), and the planes.
struct layout {
  int h_blocks, v_blocks;
  int plane_width, plane_rows, plane_size;
  bool separate_planes;  // every component has a buffer of its own
};

struct frame_case {
  const char* name;
  byte_vector header;
  encode_options options;
  chosen operations;
  layout geometry;
};

TEST(JpegEncodingStart, EachFrameGetsItsFeederBuilderAndPlanes) {
  const int w = 37, h = 20;
  const chosen interleaved{jdl_feed_interleaved, jdl_mcu_level_shift, nullptr};
  const chosen interleaved_rgb{jdl_feed_interleaved, jdl_mcu_rgb_to_ycc, nullptr};
  const chosen split{jdl_feed_split, jdl_mcu_planes, jdl_downsample_h};
  const layout lossless_rows{1, 1, w, 1, 2 * w, true};
  const frame_case cases[] = {
      {"gray", dct_header(w, h, 1), {}, {jdl_feed_gray, jdl_mcu_gray, nullptr}, {1, 1, 40, 8, 320, false}},
      {"4:4:4", dct_header(w, h, 3, k444), with_transform(0), interleaved, {1, 1, 40, 8, 3 * 40 * 8, false}},
      {"4:4:4 RGB", dct_header(w, h, 3, k444), with_transform(1), interleaved_rgb, {1, 1, 40, 8, 960, false}},
      {"4:2:2 RGB",
       dct_header(w, h, 3, k422),
       with_transform(1),
       interleaved_rgb,
       {2, 1, 48, 8, 1152, false}},
      {"4:2:0",
       dct_header(w, h, 3, k420),
       with_transform(0),
       interleaved,
       {2, 2, 48, 16, 3 * 48 * 16, false}},
      {"1x2",
       dct_header(w, h, 3, {{1, 2}, {1, 1}, {1, 1}}),
       {},
       interleaved,
       {1, 2, 40, 16, 3 * 40 * 16, false}},
      {"4:1:1", dct_header(w, h, 3, k411), with_transform(0), split, {4, 1, 64, 8, 64 * 8, true}},
      {"4:1:1 RGB",
       dct_header(w, h, 3, k411),
       with_transform(1),
       {jdl_feed_rgb_to_ycc, jdl_mcu_planes, jdl_downsample_h},
       {4, 1, 64, 8, 64 * 8, true}},
      // The feeder converts for the flag 1 only; the builder takes the planes whatever the flag.
      {"4:1:1 flag 2", dct_header(w, h, 3, k411), with_transform(2), split, {4, 1, 64, 8, 64 * 8, true}},
      {"lossless 8/1", lossless_header(8, w, h, 1, 1, 0), {}, {jdl_feed_lossless_8_1}, lossless_rows},
      {"lossless 6/3", lossless_header(6, w, h, 3, 4, 1), {}, {jdl_feed_lossless_8_3}, lossless_rows},
      {"lossless 8/4", lossless_header(8, w, h, 4, 7, 0), {}, {jdl_feed_lossless_8_4}, lossless_rows},
      {"lossless 16/1", lossless_header(16, w, h, 1, 1, 0), {}, {jdl_feed_lossless_16_1}, lossless_rows},
      {"lossless 12/3, whole image",
       lossless_header(12, w, h, 3, 1, 0),
       with_transform(0, true),
       {jdl_feed_lossless_16_3},
       lossless_rows},
      {"lossless 9/4", lossless_header(9, w, h, 4, 2, 3), {}, {jdl_feed_lossless_16_4}, lossless_rows},
  };
  for (const frame_case& f : cases) {
    SCOPED_TRACE(f.name);
    encoding_context e(f.header, f.options);
    ASSERT_EQ(e.header, jdl_ok);
    ASSERT_EQ(e.start(), jdl_ok);
    jdl_context* c = e.c;
    const int n = static_cast<int>(c->component_count);
    const bool lossless = c->sof == 0xC3;
    EXPECT_EQ(c->encoding.feeder, f.operations.feeder);
    EXPECT_EQ(c->encoding.mcu_builder, f.operations.builder);
    const layout& g = f.geometry;
    const int blocks = g.h_blocks * g.v_blocks + (n == 1 ? 0 : n - 1);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(c->comp[i].h_blocks, i == 0 ? g.h_blocks : 1) << i;
      EXPECT_EQ(c->comp[i].v_blocks, i == 0 ? g.v_blocks : 1) << i;
      EXPECT_EQ(c->encoding.downsample[i], i == 0 ? nullptr : f.operations.chroma_downsampler) << i;
      if (c->encoding.downsample[i] != nullptr) {
        EXPECT_EQ(c->encoding.downsample_width[i], 8 * c->mcus_per_row);
        EXPECT_EQ(c->encoding.downsample_rows[i], 8);
      }
    }
    const int unit = lossless ? 1 : 8;
    EXPECT_EQ(c->blocks_in_mcu, blocks);
    EXPECT_EQ(c->band_height, g.plane_rows);
    EXPECT_EQ(c->mcus_per_row, (w + unit * g.h_blocks - 1) / (unit * g.h_blocks));
    EXPECT_EQ(c->mcu_rows, (h + g.plane_rows - 1) / g.plane_rows);
    if (!lossless) {
      ASSERT_EQ(c->block_count, blocks + 1);
      for (int b = 0; b < c->block_count; ++b) {
        EXPECT_EQ(c->blocks[b].coef16, c->blocks[0].coef16 + 64 * b);
        EXPECT_EQ(c->blocks[b].coef, nullptr);
      }
      EXPECT_EQ(reinterpret_cast<uintptr_t>(c->blocks[0].coef16) % 16, 0u);
    }
    for (int i = 0; i < n; ++i) {
      const jdl_plane& p = c->planes[i];
      EXPECT_EQ(p.width, g.plane_width) << i;
      EXPECT_EQ(p.stride, g.plane_width) << i;
      EXPECT_EQ(p.rows, g.plane_rows) << i;
      if (i > 0 && !g.separate_planes) {
        EXPECT_EQ(p.buffer, nullptr) << i;
        continue;
      }
      EXPECT_EQ(p.size, g.plane_size) << i;
      ASSERT_NE(p.buffer, nullptr) << i;
      EXPECT_EQ(p.read_row, p.buffer);
      if (!lossless) continue;
      EXPECT_EQ(p.row1, p.buffer + 2 * w);
      EXPECT_EQ(p.row2, p.buffer + 4 * w);
      // Three rows, or the whole image and two more: all of it is the plane's (the sanitizer build checks).
      const int rows = f.options.whole_image ? h + 2 : 3;
      std::memset(p.buffer, 0x5A, static_cast<size_t>(rows) * 2 * w);
    }
  }
}

// ---- allocation failures

// Every allocation of the start can fail: the start returns -1, the context keeps either its header's
// tables with an untouched record or complete new tables with a complete record, a second start then
// succeeds, and destroying the context leaves nothing behind.
TEST(JpegEncodingStart, SurvivesEveryAllocationFailure) {
  struct sweep {
    const char* name;
    byte_vector header;
    encode_options options;
  };
  encode_options generic;
  generic.generic_path = true;
  generic.quality = 90;
  encode_options whole = with_transform(0, true);
  const sweep sweeps[] = {
      {"gray, generic path", dct_header(30, 20, 1), generic},
      {"4:2:0 RGB", dct_header(30, 20, 3, k420), with_transform(1)},
      {"4:1:1, generic path", dct_header(70, 9, 3, k411), generic},
      {"lossless 16/3, whole image", lossless_header(16, 30, 20, 3, 1, 0), whole},
  };
  for (const sweep& s : sweeps) {
    SCOPED_TRACE(s.name);
    encoding_context probe(s.header, s.options);
    ASSERT_EQ(probe.header, jdl_ok);
    const int64_t header_calls = probe.allocator.calls;
    const int header_tables = probe.c->quant_count;
    const std::vector<int> header_table0 = header_tables > 0 ? table_of(probe.c, 0) : std::vector<int>{};
    ASSERT_EQ(probe.start(), jdl_ok);
    const int64_t calls = probe.allocator.calls;
    const bool lossless = probe.c->sof == 0xC3;
    const std::vector<int> started_table0 = lossless ? header_table0 : table_of(probe.c, 0);
    probe.destroy();
    ASSERT_EQ(probe.allocator.outstanding, 0);
    ASSERT_GT(calls, header_calls);

    for (int64_t k = header_calls + 1; k <= calls; ++k) {
      encoding_context e(s.header, s.options, k);
      ASSERT_EQ(e.header, jdl_ok);
      EXPECT_EQ(e.start(), jdl_error_memory) << "allocation " << k;
      if (e.record.block == nullptr) {
        EXPECT_EQ(e.c->quant_count, header_tables) << "allocation " << k;
        if (header_tables > 0) {
          EXPECT_EQ(table_of(e.c, 0), header_table0) << "allocation " << k;
        }
      } else {
        EXPECT_EQ(table_of(e.c, 0), started_table0) << "allocation " << k;
        EXPECT_NE(e.record.tables[0].start, nullptr) << "allocation " << k;
      }
      EXPECT_EQ(e.start(), jdl_ok) << "allocation " << k;
      e.destroy();
      EXPECT_EQ(e.allocator.outstanding, 0) << "allocation " << k;
    }
  }
}

}  // namespace
}  // namespace zot::test

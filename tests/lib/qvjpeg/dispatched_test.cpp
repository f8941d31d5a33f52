// The dispatched-kernel path: which frames take it; rows equal to a block-by-block walk through the
// kernels of every variant, and within one of the generic path and of libjpeg; the path's input
// buffering (short and negative reads, blocks of the largest coded size) and its marker readers.
#include <gtest/gtest.h>

#include <algorithm>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/kernels/variants.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_kernel_scan.h"

namespace zot::test {
namespace {

// The rows of a baseline stream as a plain walk over its blocks through the kernels of one variant
// gives them, without the library's input buffer, band buffers or stores: each inverse-DCT result plus
// 128, saturated, chroma repeated over its sampling ratio.
jpeg_samples kernel_model(const byte_vector& stream, int variant) {
  const auto scan = read_baseline_scan(stream);
  EXPECT_TRUE(scan);
  if (!scan) return {};
  const jpeg_kernel_result blocks = decode_baseline_scan(*scan, variant, true);
  EXPECT_EQ(blocks.status, kernel_ok);
  jpeg_samples image;
  image.width = scan->width;
  image.height = scan->height;
  image.components = static_cast<int>(scan->components.size());
  image.samples.resize(static_cast<size_t>(image.width) * image.height * image.components);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int i = 0; i < image.components; ++i) {
        const jpeg_scan_component& c = scan->components[static_cast<size_t>(i)];
        const int cx = x * c.h / scan->max_h, cy = y * c.v / scan->max_v;
        const size_t block = static_cast<size_t>(cy / 8) * c.width_in_blocks + cx / 8;
        const int v = blocks.blocks[static_cast<size_t>(i)][block * 64 + (cy % 8) * 8 + cx % 8] + 128;
        image.samples[(static_cast<size_t>(y) * image.width + x) * image.components + i] =
            static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return image;
}

struct frame_case {
  const char* name;
  std::vector<std::pair<int, int>> sampling;
  int width, height, restart;
};

// Samplings, odd sizes (partial MCUs at the right and the bottom), restart intervals.
std::vector<frame_case> frame_cases() {
  return {
      {"gray", {{1, 1}}, 67, 45, 0},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, 61, 37, 0},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, 75, 33, 5},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, 101, 75, 0},
      {"420 restart every 3 MCUs", {{2, 2}, {1, 1}, {1, 1}}, 97, 50, 3},
      {"411", {{4, 1}, {1, 1}, {1, 1}}, 70, 19, 0},
      {"121111", {{1, 2}, {1, 1}, {1, 1}}, 41, 53, 0},
      {"222121", {{2, 2}, {2, 1}, {2, 1}}, 50, 41, 4},
      {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 45, 31, 0},
      {"22111122", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 55, 47, 2},
      {"1x1 colour", {{2, 2}, {1, 1}, {1, 1}}, 1, 1, 0},
  };
}

byte_vector encode(const frame_case& k, int quality = 85) {
  libjpeg_encoding enc;
  enc.sampling = k.sampling;
  enc.quality = quality;
  enc.restart_mcus = k.restart;
  return libjpeg_encode(test_picture(k.width, k.height, static_cast<int>(k.sampling.size()), 19), enc);
}

void expect_same(const jpeg_samples& got, const jpeg_samples& expected, const std::string& what) {
  ASSERT_EQ(got.width, expected.width) << what;
  ASSERT_EQ(got.height, expected.height) << what;
  ASSERT_EQ(got.components, expected.components) << what;
  const sample_differences d = compare_samples(got, expected, 0);
  EXPECT_EQ(d.max_abs, 0) << what << ": " << describe(d);
}

// ---- the path choice

TEST(JpegDispatched, FullSizeBaselineFramesTakeThePath) {
  struct choice_case {
    const char* name;
    std::vector<std::pair<int, int>> sampling;
    jdl_run_options options;
    int dispatched, sampling_class;
  };
  jdl_run_options luma, half, strips, whole_strip;
  luma.luminance_only = true;
  half.scale = 2;
  strips.strip_rows = 8;
  whole_strip.strip_rows = 64;
  const std::vector<choice_case> cases = {
      {"gray", {{1, 1}}, {}, 1, 1},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, {}, 1, 0x444},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, {}, 1, 0x422},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, {}, 1, 0x420},
      {"411", {{4, 1}, {1, 1}, {1, 1}}, {}, 1, 0x411},
      {"121111", {{1, 2}, {1, 1}, {1, 1}}, {}, 1, 1},
      {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {}, 1, 1},
      {"420 luminance only", {{2, 2}, {1, 1}, {1, 1}}, luma, 0, 0},
      {"420 at half size", {{2, 2}, {1, 1}, {1, 1}}, half, 0, 0},
      {"gray in strips of 8 rows", {{1, 1}}, strips, 0, 0},
      {"gray in one strip of the height", {{1, 1}}, whole_strip, 1, 1},
  };
  for (const choice_case& k : cases) {
    const byte_vector stream = encode({k.name, k.sampling, 48, 64, 0});
    const jdl_run run = jdl_decode(stream, k.options);
    ASSERT_EQ(run.start, jdl_ok) << k.name;
    EXPECT_EQ(run.failure, jdl_ok) << k.name;
    EXPECT_EQ(run.dispatched, k.dispatched) << k.name;
    EXPECT_EQ(run.sampling_class, k.sampling_class) << k.name;
  }
}

// The frame check alone: a progressive frame passes without the path, and a component sub-decoder of a
// 4:2:0 frame takes it without a sampling class (its rows hold one component).
TEST(JpegDispatched, FrameCheckLeavesProgressiveFramesAndClassesNoSubDecoder) {
  const byte_vector stream = encode({"420", {{2, 2}, {1, 1}, {1, 1}}, 48, 32, 0});
  for (int sub : {-1, 1}) {
    for (bool sof2 : {false, true}) {
      jdl_source source = memory_source(stream);
      int error = 0;
      jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
      ASSERT_GT(jdl_read_header(c, jdl_color_as_stored, 0, nullptr), 0);
      c->subimage_index = sub;
      if (sof2) c->sof = 0xC2;
      c->strip_rows = jdl_height(c);
      EXPECT_EQ(jdl_check_frame(c), jdl_ok);
      EXPECT_EQ(c->dispatched, sof2 ? 0 : 1) << sub << " " << sof2;
      EXPECT_EQ(c->sampling_class, sof2 ? 0 : sub < 0 ? 0x420 : 1) << sub << " " << sof2;
      jdl_destroy(c);
    }
  }
}

// ---- rows

// In every variant the processor runs, the rows are exactly the kernel walk's of that variant; the
// variants above 0 share one inverse DCT and give the same rows, variant 0 has its own form, which
// differs from theirs by at most one. The generic path (strip rows beyond the height) and libjpeg's
// accurate transform are within one of every variant.
TEST(JpegDispatched, RowsEqualTheKernelWalkInEveryVariant) {
  for (const frame_case& k : frame_cases()) {
    const byte_vector stream = encode(k);
    ASSERT_FALSE(stream.empty()) << k.name;
    const jdl_run generic = jdl_decode(stream, on_path(false));
    const auto oracle = libjpeg_decode(stream);
    ASSERT_TRUE(oracle) << k.name;
    std::vector<jpeg_samples> rows;
    for (int v : runnable_variants()) {
      const std::string what = std::string(k.name) + ", variant " + std::to_string(v);
      forced_variant force(v);
      const jdl_run run = jdl_decode(stream);
      ASSERT_EQ(run.dispatched, 1) << what;
      ASSERT_EQ(run.failure, jdl_ok) << what;
      for (jdl_result r : run.rows) EXPECT_EQ(r, jdl_ok) << what;
      expect_same(run.image, kernel_model(stream, v), what);
      EXPECT_LE(compare_samples(run.image, generic.image).max_abs, 1) << what << " against the generic path";
      // The kernels' transforms round as libjpeg's does: few samples off by one, none by more.
      const sample_differences d = compare_samples(run.image, *oracle);
      EXPECT_LE(d.max_abs, 1) << what << " against libjpeg: " << describe(d);
      if (run.image.samples.size() >= 4096) {
        EXPECT_LT(d.share_off_by_one, 0.03) << what << ": " << describe(d);
      }
      if (v >= 2) expect_same(run.image, rows.back(), what + " against the variant below");
      rows.push_back(run.image);
    }
    if (rows.size() > 1) {
      EXPECT_LE(compare_samples(rows[0], rows[1]).max_abs, 1) << k.name;
    }
  }
}

// Damaged streams (cut, flipped, inserted and deleted bytes) fail the same MCUs in every variant: the
// row results are the same, and so are the samples of the variants above 0 (variant 0 transforms with
// its own form, which parts from theirs on the extreme coefficients of damaged data).
TEST(JpegDispatched, DamagedStreamsDecodeAlikeInEveryVariant) {
  const byte_vector s = encode({"420", {{2, 2}, {1, 1}, {1, 1}}, 120, 48, 4}, 90);
  const std::vector<int> variants = runnable_variants();
  for (const damaged_stream& d : damaged_copies(s, 5, 25)) {
    std::vector<jdl_run> runs;
    for (int v : variants) {
      forced_variant force(v);
      runs.push_back(jdl_decode(d.bytes));
    }
    for (size_t i = 1; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, runs[0].start) << d.what;
      EXPECT_EQ(runs[i].rows, runs[0].rows) << d.what << ", variant " << variants[i];
      if (i >= 2) {
        EXPECT_EQ(runs[i].image.samples, runs[1].image.samples) << d.what << ", variant " << variants[i];
      }
    }
  }
}

// Luminance only (always the generic path) gives the dispatched path's component 0 within one.
TEST(JpegDispatched, LuminanceOnlyIsWithinOneOfTheDispatchedRows) {
  const frame_case k{"420", {{2, 2}, {1, 1}, {1, 1}}, 120, 72, 0};
  const byte_vector stream = encode(k, 95);
  const jdl_run full = jdl_decode(stream);
  jdl_run_options luma;
  luma.luminance_only = true;
  const jdl_run y = jdl_decode(stream, luma);
  ASSERT_EQ(full.dispatched, 1);
  ASSERT_EQ(y.dispatched, 0);
  ASSERT_EQ(y.image.components, 1);
  int worst = 0;
  for (int row = 0; row < k.height; ++row) {
    for (int x = 0; x < k.width; ++x)
      worst = std::max(worst, std::abs(y.image.at(x, row)[0] - full.image.at(x, row)[0]));
  }
  EXPECT_LE(worst, 1);
}

// ---- input

// A source that hands out its bytes a few at a time and then a negative count gives the same rows
// and results: short reads do not end the data early, and the negative count takes no valid byte away.
TEST(JpegDispatched, ShortAndNegativeReadsKeepEveryByte) {
  for (const frame_case& k : frame_cases()) {
    const byte_vector stream = encode(k);
    const jdl_run whole = jdl_decode(stream);
    for (int piece : {1, 7, 300, 4096, 1 << 20}) {
      jdl_run_options options;
      options.read_piece = piece;
      const jdl_run run = jdl_decode(stream, options);
      const std::string what = std::string(k.name) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(run.rows, whole.rows) << what;
      expect_same(run.image, whole.image, what);
    }
    // Cut inside its entropy-coded data, the stream loses the same MCUs whatever the pieces.
    const byte_vector cut(stream.begin(),
                          stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 3 / 4));
    const jdl_run cut_whole = jdl_decode(cut);
    jdl_run_options options;
    options.read_piece = 5;
    const jdl_run cut_pieces = jdl_decode(cut, options);
    EXPECT_EQ(cut_pieces.rows, cut_whole.rows) << k.name;
    expect_same(cut_pieces.image, cut_whole.image, std::string(k.name) + " cut");
  }
}

// Blocks of about the largest coded size: DC of 11 bits and 63 AC values of 10 bits after 16-bit codes,
// all of them ones but one bit in 26, so that nearly every byte is 0xFF and stuffed: about 360 bytes a
// block. Mixed with small blocks so that they start all over the input buffer, they decode wherever
// they start, as on the generic path, and give exactly the kernel walk's samples.
TEST(JpegDispatched, LargestBlocksDecodeWhereverTheyStart) {
  huffman_table dc;
  dc.bits[0] = dc.bits[1] = 1;
  dc.values = {0, 11};
  huffman_table ac;
  ac.table_class = 1;
  // Codes 0, 10, 110, ... of lengths 1 to 15, then 1111111111111110 for 0x0A (run 0, size 10).
  for (int length = 1; length <= 16; ++length) ac.bits[length - 1] = 1;
  ac.values = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
               0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x0A};
  constexpr int kBlocks = 96;
  std::vector<coded_symbol> symbols;
  for (int b = 0; b < kBlocks; ++b) {
    if (b % 3 == 1 || b % 7 == 0) {
      symbols.push_back({0, 0, 0, 0, 0});
      symbols.push_back({1, 0, 0x00, 0, 0});
      continue;
    }
    symbols.push_back({0, 0, 11, 2047, 11});
    for (int k = 1; k < 64; ++k) symbols.push_back({1, 0, 0x0A, 1023, 10});
  }
  const byte_vector stream = crafted_gray_stream(8 * kBlocks / 2, 16, {dc, ac}, symbols);
  for (int v : runnable_variants()) {
    forced_variant force(v);
    const jdl_run run = jdl_decode(stream);
    ASSERT_EQ(run.dispatched, 1);
    ASSERT_EQ(run.rows.size(), 16u);
    for (jdl_result r : run.rows) EXPECT_EQ(r, jdl_ok) << "variant " << v;
    expect_same(run.image, kernel_model(stream, v), "variant " + std::to_string(v));
  }
  const jdl_run generic = jdl_decode(stream, on_path(false));
  for (jdl_result r : generic.rows) EXPECT_EQ(r, jdl_ok);
}

}  // namespace
}  // namespace zot::test

// Entropy decoding and the inverse DCTs: every block's coefficients on both paths against libjpeg's
// (dequantised by the generic path, quantised as the kernels leave them on the dispatched one), each
// inverse DCT of the generic path against a model written from its definition, and hand-made streams
// for the generic decoder's failure rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/idct.h"
#include "support/jpeg_fixtures.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// ---- coefficients

struct recorded_block {
  int component;
  std::array<int32_t, 64> coef;
};

thread_local std::vector<recorded_block>* recording = nullptr;

// Stands in for the inverse DCT: keeps the coefficients the block decoder produced (the generic path's
// 32-bit ones, or the dispatched path's 16-bit ones).
void record_block(jdl_context* c, jdl_block* b, int component) {
  recorded_block r{component, {}};
  if (c->dispatched) {
    std::copy(b->coef16, b->coef16 + 64, r.coef.begin());
  } else {
    std::copy(b->coef, b->coef + 64, r.coef.begin());
  }
  recording->push_back(r);
}

// The AAN scale factors from their definition, independent of the library's table.
int32_t aan_scale(int k) {
  const auto s = [](int j) { return j == 0 ? 1.0 : std::sqrt(2.0) * std::cos(j * M_PI / 16); };
  return static_cast<int32_t>(std::lround(16384 * s(k / 8) * s(k % 8)));
}

// Decodes every block of a stream, in decoding order, with the transform replaced by the recorder.
std::vector<recorded_block> decoded_blocks(const byte_vector& stream, bool dispatched,
                                           const byte_vector* tables = nullptr) {
  std::vector<recorded_block> blocks;
  int error = 0;
  jdl_context* lender = nullptr;
  if (tables != nullptr) {
    jdl_source t = memory_source(*tables);
    lender = jdl_create(&t, nullptr, nullptr, &error);
    jdl_read_header(lender, jdl_color_ycbcr, 0, nullptr);
  }
  jdl_source source = memory_source(stream);
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  EXPECT_GT(jdl_read_header(c, jdl_color_as_stored, 0, lender), 0);
  if (!dispatched) take_generic_path(c);
  EXPECT_EQ(jdl_start(c), jdl_ok);
  EXPECT_EQ(c->dispatched, dispatched ? 1 : 0);
  for (int i = 0; i < jdl_components(c); ++i) c->comp[i].idct = record_block;
  recording = &blocks;
  const int row_bytes = jdl_width(c) * jdl_components(c);
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
  for (int y = 0; y < jdl_height(c); ++y) EXPECT_EQ(jdl_read_rows(c, row.data()), jdl_ok);
  recording = nullptr;
  jdl_destroy(c);
  jdl_destroy(lender);
  return blocks;
}

void expect_path_coefficients(const byte_vector& stream, const std::string& name, bool dispatched,
                              const byte_vector* tables) {
  const std::string what = name + (dispatched ? " (dispatched)" : " (generic)");
  byte_vector whole = stream;
  if (tables != nullptr) {
    // libjpeg reads the abbreviated stream after the tables-only one.
    whole = *tables;
    whole.pop_back();
    whole.pop_back();
    whole.insert(whole.end(), stream.begin() + 2, stream.end());
  }
  const auto oracle = read_libjpeg_coefficients(whole);
  ASSERT_TRUE(oracle) << what;
  const std::vector<recorded_block> blocks = decoded_blocks(stream, dispatched, tables);
  const int n = static_cast<int>(oracle->components.size());
  int hmax = 1;
  int vmax = 1;
  for (const libjpeg_component& c : oracle->components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  const int unit_h = n == 1 ? 1 : hmax;
  const int unit_v = n == 1 ? 1 : vmax;
  const int mcu_columns = (oracle->width + 8 * unit_h - 1) / (8 * unit_h);
  const int mcu_rows = (oracle->height + 8 * unit_v - 1) / (8 * unit_v);
  size_t next = 0;
  int mismatches = 0;
  for (int my = 0; my < mcu_rows; ++my) {
    for (int mx = 0; mx < mcu_columns; ++mx) {
      for (int c = 0; c < n; ++c) {
        const libjpeg_component& comp = oracle->components[c];
        const int h = n == 1 ? 1 : comp.h;
        const int v = n == 1 ? 1 : comp.v;
        for (int by = 0; by < v; ++by) {
          for (int bx = 0; bx < h; ++bx) {
            ASSERT_LT(next, blocks.size()) << what;
            const recorded_block& got = blocks[next++];
            ASSERT_EQ(got.component, c) << what;
            const int16_t* expected = comp.block(my * v + by, mx * h + bx);
            for (int k = 0; k < 64; ++k) {
              const int32_t prepared =
                  dispatched ? 1 : (oracle->quant[comp.quant_table][k] * aan_scale(k) + 8) >> 4;
              if (got.coef[k] != expected[k] * prepared && ++mismatches <= 5) {
                ADD_FAILURE() << what << ": MCU " << mx << "," << my << " component " << c << " block " << bx
                              << "," << by << " coefficient " << k << ": " << got.coef[k] << " against "
                              << expected[k] << " x " << prepared;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(next, blocks.size()) << what;
}

// Each block equals libjpeg's quantised coefficient, times the AAN-prepared quantiser on the generic
// path, in MCU order.
void expect_coefficients_like_libjpeg(const byte_vector& stream, const std::string& name,
                                      const byte_vector* tables = nullptr) {
  for (bool dispatched : {true, false}) expect_path_coefficients(stream, name, dispatched, tables);
}

TEST(JpegBlocks, DecodesCoefficientsOfCjpegStreamsLikeLibjpeg) {
  if (!tool_available("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  temp_dir dir;
  const jpeg_samples color = test_picture(203, 117, 3, 21);
  const jpeg_samples gray = test_picture(125, 61, 1, 22);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"gray q75", {"-quality", "75"}},
      {"420 q90 optimized", {"-quality", "90", "-optimize", "-sample", "2x2"}},
      {"422 q50 restart every MCU row", {"-quality", "50", "-restart", "1", "-sample", "2x1"}},
      {"444 q100 restart every 5 MCUs", {"-quality", "100", "-restart", "5B", "-sample", "1x1"}},
      {"411 q20", {"-quality", "20", "-baseline", "-sample", "4x1"}},
  };
  for (const auto& [name, options] : cases) {
    const auto stream = cjpeg_stream(dir.path(), name.rfind("gray", 0) == 0 ? gray : color, options);
    ASSERT_TRUE(stream) << name;
    expect_coefficients_like_libjpeg(*stream, name);
  }
}

TEST(JpegBlocks, DecodesCoefficientsOfFourComponentsAndTiffStripsLikeLibjpeg) {
  libjpeg_encoding enc;
  enc.sampling = {{2, 2}, {1, 1}, {1, 1}, {2, 2}};
  enc.restart_mcus = 3;
  enc.quality = 95;
  expect_coefficients_like_libjpeg(libjpeg_encode(test_picture(71, 45, 4, 4), enc), "2x2 CMYK restart 3");

  if (!have_libtiff_tools()) GTEST_SKIP() << "tiffcp is not installed";
  temp_dir dir;
  const auto page = tiffcp_jpeg_page(dir.path(), test_picture(90, 40, 3, 9), 16, "jpeg");
  ASSERT_TRUE(page);
  for (size_t s = 0; s < page->strips.size(); ++s) {
    expect_coefficients_like_libjpeg(page->strips[s], "tiffcp strip " + std::to_string(s), &page->tables);
  }
}

// ---- inverse DCTs against their definitions

// The AAN transform as defined: columns, then rows rounded to the nearest at the shift right by 13, with
// multiplications (x * c) >> 8; 64-bit arithmetic and no shortcuts.
std::array<int64_t, 64> aan_model(const std::array<int64_t, 64>& in) {
  const auto m = [](int64_t x, int64_t c) { return (x * c) >> 8; };
  const auto butterfly = [&](const int64_t* i, int64_t* o) {
    const int64_t t10 = i[0] + i[4], t11 = i[0] - i[4], t13 = i[2] + i[6];
    const int64_t t12 = m(i[2] - i[6], 362) - t13;
    const int64_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    const int64_t z13 = i[5] + i[3], z10 = i[5] - i[3], z11 = i[1] + i[7], z12 = i[1] - i[7];
    const int64_t o7 = z11 + z13;
    const int64_t z5 = m(z10 + z12, 473);
    const int64_t o6 = m(z10, -669) + z5 - o7;
    const int64_t o5 = m(z11 - z13, 362) - o6;
    const int64_t o4 = m(z12, 277) - z5 + o5;
    const int64_t r[8] = {e0 + o7, e1 + o6, e2 + o5, e3 - o4, e3 + o4, e2 - o5, e1 - o6, e0 - o7};
    std::copy(r, r + 8, o);
  };
  std::array<int64_t, 64> ws{};
  for (int c = 0; c < 8; ++c) {
    int64_t col[8], out[8];
    for (int r = 0; r < 8; ++r) col[r] = in[r * 8 + c];
    butterfly(col, out);
    for (int r = 0; r < 8; ++r) ws[r * 8 + c] = out[r];
  }
  std::array<int64_t, 64> result{};
  for (int r = 0; r < 8; ++r) {
    int64_t out[8];
    butterfly(&ws[r * 8], out);
    for (int c = 0; c < 8; ++c) result[r * 8 + c] = (out[c] + 4096) >> 13;
  }
  return result;
}

// The reduced transforms as defined (their full formulas, which round).
std::array<int64_t, 64> reduced_model(const std::array<int64_t, 64>& in, int size) {
  std::array<int64_t, 64> ws{}, out{};
  const auto pass = [&](const int64_t* i, int64_t* o, int64_t round, int shift) {
    if (size == 4) {
      const int64_t t0 = i[0] * 16384, t2 = i[2] * 15137 - i[6] * 6270;
      const int64_t p = t0 + t2, q = t0 - t2;
      const int64_t a = i[5] * 11893 - i[3] * 17799 + i[1] * 8697 - i[7] * 1730;
      const int64_t b = i[3] * 7373 - i[5] * 4926 - i[7] * 4176 + i[1] * 20995;
      o[0] = (p + b + round) >> shift;
      o[1] = (q + a + round) >> shift;
      o[2] = (q - a + round) >> shift;
      o[3] = (p - b + round) >> shift;
    } else {
      const int64_t a = i[5] * 6967 - i[3] * 10426 - i[7] * 5906 + i[1] * 29692;
      o[0] = (i[0] * 32768 + a + round) >> shift;
      o[1] = (i[0] * 32768 - a + round) >> shift;
    }
  };
  if (size == 1) {
    out[0] = (in[0] + 4) >> 3;
    return out;
  }
  for (int c = 0; c < 8; ++c) {
    int64_t col[8], o[4];
    for (int r = 0; r < 8; ++r) col[r] = in[r * 8 + c];
    pass(col, o, size == 4 ? 2048 : 4096, size == 4 ? 12 : 13);
    for (int r = 0; r < size; ++r) ws[r * 8 + c] = o[r];
  }
  for (int r = 0; r < size; ++r) {
    int64_t o[4];
    pass(&ws[r * 8], o, size == 4 ? 262144 : 524288, size == 4 ? 19 : 20);
    for (int c = 0; c < size; ++c) out[r * 8 + c] = o[c];
  }
  return out;
}

// Blocks as decoding meets them: mostly empty high frequencies, whole rows and columns without AC terms
// (the transforms' shortcuts), and now and then large values.
std::array<int32_t, 64> random_block(std::mt19937& rng, int scale) {
  std::array<int32_t, 64> b{};
  const int kind = static_cast<int>(rng() % 4);
  for (int k = 0; k < 64; ++k) {
    const int row = k / 8, column = k % 8;
    const bool keep = k == 0 || (kind == 0 && row + column < 4) || (kind == 1 && row == 0) ||
                      (kind == 2 && column == 0) || (kind == 3 && rng() % 3 == 0);
    if (keep) b[k] = static_cast<int32_t>(rng() % (2 * scale + 1)) - scale;
  }
  return b;
}

TEST(JpegBlocks, InverseDctsEqualTheirDefinitions) {
  std::mt19937 rng(7);
  for (int t = 0; t < 20000; ++t) {
    // Coefficients as the AAN-prepared tables make them, and plain ones; valid 8-bit streams keep every
    // intermediate of either form inside 32 bits.
    const std::array<int32_t, 64> block = random_block(rng, t % 2 == 0 ? 1 << 17 : 2048);
    std::array<int64_t, 64> wide;
    std::copy(block.begin(), block.end(), wide.begin());

    std::array<int32_t, 64> aan = block;
    jdl_idct_8x8_block(aan.data());
    const std::array<int64_t, 64> expected = aan_model(wide);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(aan[k], expected[k]) << "AAN, block " << t << " sample " << k;

    // Dequantising inside the transform is the same as transforming dequantised coefficients.
    std::array<int32_t, 64> quant{}, plain = block, dequantised{};
    for (int k = 0; k < 64; ++k) quant[k] = 1 + static_cast<int32_t>(rng() % 8);
    for (int k = 0; k < 64; ++k) plain[k] = block[k] / 8;
    for (int k = 0; k < 64; ++k) dequantised[k] = plain[k] * quant[k];
    jdl_idct_8x8_block(plain.data(), quant.data());
    jdl_idct_8x8_block(dequantised.data());
    ASSERT_EQ(plain, dequantised) << "dequantising AAN, block " << t;

    if (t % 2 == 0) continue;
    for (int size : {4, 2, 1}) {
      std::array<int32_t, 64> reduced = block;
      if (size == 4) jdl_idct_4x4_block(reduced.data());
      if (size == 2) jdl_idct_2x2_block(reduced.data());
      if (size == 1) jdl_idct_1x1_block(reduced.data());
      const std::array<int64_t, 64> model = reduced_model(wide, size);
      for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
          ASSERT_EQ(reduced[r * 8 + c], model[r * 8 + c]) << size << "x" << size << ", block " << t;
        }
      }
    }
  }
}

// The AAN form rounds: against the exact transform of the same coefficients it gives the rounded value
// in more than 97 % of samples, never one further off, and leans neither way. The coefficients are
// those of picture blocks, transformed exactly and quantised.
TEST(JpegBlocks, AanInverseDctRoundsTheExactTransform) {
  const jpeg_samples picture = test_picture(256, 96, 1, 12);
  std::mt19937 rng(3);
  const auto basis = [](int i, int u) {
    return (u == 0 ? M_SQRT1_2 : 1.0) * std::cos((2 * i + 1) * u * M_PI / 16);
  };
  int64_t samples = 0, rounded = 0, sum = 0;
  for (int by = 0; by < picture.height / 8; ++by) {
    for (int bx = 0; bx < picture.width / 8; ++bx) {
      double dequantised[64];
      std::array<int32_t, 64> prepared{};
      for (int k = 0; k < 64; ++k) {
        double f = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x)
            f += (picture.at(8 * bx + x, 8 * by + y)[0] - 128) * basis(y, k / 8) * basis(x, k % 8);
        }
        const int q = 1 + static_cast<int>(rng() % 16);
        const int quantised = static_cast<int>(std::lround(f / 4 / q));
        dequantised[k] = quantised * q;
        prepared[k] = quantised * ((q * aan_scale(k) + 8) >> 4);
      }
      jdl_idct_8x8_block(prepared.data());
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          double exact = 0;
          for (int k = 0; k < 64; ++k) exact += dequantised[k] * basis(y, k / 8) * basis(x, k % 8);
          exact /= 4;
          const int32_t got = prepared[y * 8 + x];
          ASSERT_LE(std::abs(got - std::lround(exact)), 1) << "block " << bx << "," << by;
          ++samples;
          sum += got - std::lround(exact);
          if (got == std::lround(exact)) ++rounded;
        }
      }
    }
  }
  EXPECT_GT(static_cast<double>(rounded) / static_cast<double>(samples), 0.97);
  EXPECT_LT(std::abs(static_cast<double>(sum) / static_cast<double>(samples)), 0.01);
}

// Damaged streams carry any 32-bit coefficient: the transforms wrap instead of overflowing (the
// sanitizer build checks that nothing is undefined).
TEST(JpegBlocks, InverseDctsTakeExtremeCoefficients) {
  for (int32_t v : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), -1, 1 << 30}) {
    std::array<int32_t, 64> block;
    block.fill(v);
    std::array<int32_t, 64> quant;
    quant.fill(502000);
    std::array<int32_t, 64> b = block;
    jdl_idct_8x8_block(b.data(), quant.data());
    for (auto transform : {jdl_idct_4x4_block, jdl_idct_2x2_block, jdl_idct_1x1_block}) {
      b = block;
      transform(b.data());
    }
    b = block;
    jdl_idct_8x8_block(b.data());
  }
}

// ---- hand-made entropy-coded data

struct crafted_case {
  const char* name;
  std::vector<huffman_table> tables;
  std::vector<coded_symbol> symbols;
  int blocks;                 // 8x8 blocks side by side
  std::vector<int> expected;  // the top-left sample of each block
  jdl_result row;             // the result of the row
};

huffman_table table(int table_class, std::vector<std::pair<int, std::vector<uint8_t>>> lengths) {
  huffman_table t;
  t.table_class = table_class;
  for (auto& [length, values] : lengths) {
    t.bits[length - 1] = static_cast<uint8_t>(values.size());
    t.values.insert(t.values.end(), values.begin(), values.end());
  }
  return t;
}

coded_symbol dc(int category, int extra = 0) {
  return {0, 0, category, extra, category};
}
coded_symbol ac(int symbol, int extra = 0) {
  return {1, 0, symbol, extra, symbol & 15};
}

TEST(JpegBlocks, HandMadeStreamsFollowTheGenericDecodingRules) {
  // DC categories 0, 5 and 16; AC EOB, ZRL, a run of 15 with size 1, and the undefined run 5 without a
  // value. Quantisers are 1, so a DC value d shows as 128 + d / 8 rounded (halves up) all over its block.
  const huffman_table dc_table = table(0, {{2, {0, 5, 16}}});
  const huffman_table ac_table = table(1, {{2, {0x00, 0xF0, 0xF1}}, {3, {0x50, 0xE1}}});
  // A DC table with one code only: every code beginning with a 1 bit is missing.
  const huffman_table dc_short = table(0, {{1, {5}}});
  std::vector<crafted_case> cases = {
      {"category 0 keeps the prediction",
       {dc_table, ac_table},
       {dc(5, 31), ac(0), dc(0), ac(0)},
       2,
       {132, 132},
       jdl_ok},
      {"negative difference", {dc_table, ac_table}, {dc(5, 0), ac(0)}, 1, {124}, jdl_ok},
      {"ZRL up to position 63",
       {dc_table, ac_table},
       {dc(5, 31), ac(0xF0), ac(0xF0), ac(0xF0), ac(0xE1, 1), dc(0), ac(0)},
       2,
       {132, 132},
       jdl_ok},
      {"ZRL past position 63 fails the block",
       {dc_table, ac_table},
       {dc(5, 31), ac(0xF0), ac(0xF0), ac(0xF0), ac(0xF0)},
       1,
       {128},
       jdl_warning_data_ended},
      {"a run past position 63 fails the block",
       {dc_table, ac_table},
       {dc(5, 31), ac(0xF0), ac(0xF0), ac(0xF0), ac(0xF1, 1)},
       1,
       {128},
       jdl_warning_data_ended},
      {"a run without a value ends the block",
       {dc_table, ac_table},
       {dc(5, 31), ac(0x50), dc(0), ac(0)},
       2,
       {132, 132},
       jdl_ok},
      {"a missing code fails the block instead of giving 0",
       {dc_short, table(1, {{1, {0}}})},
       {{0, 0, 5, 31, 5}, {1, 0, 0, 0, 0}, {-1, 0, -1, 3, 2}},
       2,
       {132, 128},
       jdl_warning_data_ended},
  };
  // Category 16 takes 16 extra bits; 65535 added to the prediction wraps it at 16 bits to one less.
  crafted_case wrap{"category 16 wraps the prediction", {dc_table, ac_table}, {}, 24, {}, jdl_ok};
  for (int b = 1; b <= 24; ++b) {
    wrap.symbols.push_back(dc(16, 0xFFFF));
    wrap.symbols.push_back(ac(0));
    wrap.expected.push_back(128 + static_cast<int>(std::floor(-b / 8.0 + 0.5)));
  }
  cases.push_back(wrap);

  jdl_run_options generic;
  generic.generic_path = true;
  for (const crafted_case& k : cases) {
    const byte_vector stream = crafted_gray_stream(8 * k.blocks, 8, k.tables, k.symbols);
    const jdl_run run = jdl_decode(stream, generic);
    ASSERT_EQ(run.start, jdl_ok) << k.name;
    ASSERT_EQ(run.rows.size(), 8u) << k.name;
    EXPECT_EQ(run.rows[0], k.row) << k.name;
    for (int b = 0; b < k.blocks; ++b)
      EXPECT_EQ(run.image.at(8 * b, 0)[0], k.expected[b]) << k.name << ", block " << b;
  }
}

}  // namespace
}  // namespace zot::test

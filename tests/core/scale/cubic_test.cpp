// Cubic convolution: both passes in fixed point and double for the four sample types against a model
// of the padded taps and Keys weights, the worked weights, clamping, and ImageMagick's a = -1 cubic.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scale/scale.h"
#include "core/scale/scale_cc.h"
#include "scale_support.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::Outcome;
using Raster = test::SampleRaster;

using test::model_fixed;
using test::model_round;

// Keys weights W(1 + f), W(f), W(1 - f), W(2 - f); the second makes the sum one.
void keys(double a, double f, double w[4]) {
  // f is how far the position lies past tap 1, so the taps are 1 + f, f, t and 2 - f away. At f =
  // 0.75 and a = -1, t is 0.25 and the weights are -0.046875, 0.296875, 0.890625 and -0.140625:
  // tap 2 is nearest and gets the most.
  double t = 1.0 - f;
  w[0] = a * f * (f - 1.0) * (f - 1.0);
  w[2] = ((a + 2.0) * t * t - t - 1.0) * (t - 1.0);
  w[3] = a * f * f * t;
  w[1] = 1.0 - w[0] - w[2] - w[3];
}
void keys_fixed(double a, double f, int64_t w[4]) {
  double d[4];
  keys(a, f, d);
  w[0] = model_fixed(d[0]), w[2] = model_fixed(d[2]), w[3] = model_fixed(d[3]);
  // Taking the remainder, not the rounded d[1], keeps the sum at exactly 4096, so a flat line of v
  // sums to 4096 v and comes back as v. For f = 0.75, a = -1: 4096 + 192 - 3648 + 576 = 1216.
  w[1] = 4096 - w[0] - w[2] - w[3];
}

// The sum counts in 1/4096 of a sample, so it is rounded to whole samples before the clamp
// compares it with the sample range.
int64_t store(const Raster& r, int64_t fixed_sum) {
  return std::clamp(model_round(fixed_sum), r.min(), r.max());
}
// Here the clamp comes first, which also keeps the cast in range. Rounding is half away from zero
// by adding 0.5 with the sign of s and truncating; a value clamped to 255 becomes 255.5 and still
// truncates to 255.
int64_t store(const Raster& r, double s) {
  s = std::clamp(s, static_cast<double>(r.min()), static_cast<double>(r.max()));
  return static_cast<int64_t>(std::trunc(s + 0.5 * (s >= 0 ? 1 : -1)));
}

// Padded index k is source index k - 2, clamped to the line.
int64_t padded(const Raster& in, bool width, int64_t k, uint32_t x, uint32_t y, uint32_t c) {
  // Only the coordinate across the pass is used: y for the width pass, x for the height pass. The
  // other one is replaced by the clamped index, so taps off either end repeat the edge sample.
  int64_t size = width ? in.width : in.height;
  int64_t i = std::clamp<int64_t>(k - 2, 0, size - 1);
  return width ? in.at(static_cast<uint32_t>(i), y, c) : in.at(x, static_cast<uint32_t>(i), c);
}

// Models one pass along one axis; the other axis keeps its size. A two-pass result would need two
// calls, with samples rounded and clamped in between.
Raster cubic(const Raster& in, uint32_t d, bool width, bool fixed_point, double a) {
  uint32_t s = width ? in.width : in.height;
  Raster out = width ? test::like(in, d, in.height) : test::like(in, in.width, d);
  // The centre of target i lies at (i + 0.5) step - 0.5 in source samples, and the two padding
  // samples add 2, hence 1.5. The position is a running sum, so for steps that are not exact in
  // binary, i * step could give a slightly different f.
  double step = static_cast<double>(s) / d, pos = 0.5 * step + 1.5;
  for (uint32_t i = 0; i < d; ++i, pos += step) {
    // Positions start above 1.5, so the truncating cast is a floor and f lies in [0, 1).
    int64_t n = static_cast<int64_t>(pos);
    double f = pos - n, w[4];
    int64_t wf[4];
    keys(a, f, w);
    keys_fixed(a, f, wf);
    for (uint32_t o = 0; o < (width ? in.height : in.width); ++o) {
      for (uint32_t c = 0; c < in.spp; ++c) {
        uint32_t x = width ? 0 : o, y = width ? o : 0;
        int64_t p[4];
        // Tap 1 is padded index n, the sample at or just before the position, and the taps run
        // from n - 1 to n + 2. With n = 1 they are padded 0 to 3, source -2 to 1.
        for (int k = 0; k < 4; ++k) p[k] = padded(in, width, n - 1 + k, x, y, c);
        int64_t v;
        // In fixed point the two forms give the same integer, because wf[1] is 4096 minus the
        // others. In double they round differently in the last bits, so each pass keeps its own
        // order of operations.
        if (width) {
          v = fixed_point ? store(in, p[0] * wf[0] + p[1] * wf[1] + p[2] * wf[2] + p[3] * wf[3])
                          : store(in, p[0] * w[0] + p[1] * w[1] + p[2] * w[2] + p[3] * w[3]);
        } else {
          // The height pass's form: L1 + (L0 - L1) w0 + (L2 - L1) w2 + (L3 - L1) w3.
          v = fixed_point ? store(in, p[1] * 4096 + (p[0] - p[1]) * wf[0] + (p[2] - p[1]) * wf[2] +
                                          (p[3] - p[1]) * wf[3])
                          : store(in, p[1] * 1.0 + static_cast<double>(p[0] - p[1]) * w[0] +
                                          static_cast<double>(p[2] - p[1]) * w[2] +
                                          static_cast<double>(p[3] - p[1]) * w[3]);
        }
        if (width)
          out.at(i, o, c) = v;
        else
          out.at(o, i, c) = v;
      }
    }
  }
  return out;
}

struct Format {
  uint16_t bits, spp;
  bool is_signed;
};

// Both passes run over the same pairs of sizes, so enlargements and reductions are covered, down
// to lines of 2 samples where the four taps cannot all be distinct.
TEST(ScaleCubic, EachPassEqualsTheKeysModelInBothArithmetics) {
  const Format formats[] = {{8, 1, false},  {8, 3, false}, {8, 4, true},
                            {16, 1, false}, {16, 3, true}, {8, 2, false}};
  const uint32_t sizes[] = {2, 3, 5, 8, 13, 20, 33};
  uint32_t seed = 11;
  for (const Format& f : formats) {
    for (uint32_t s : sizes) {
      for (uint32_t d : sizes) {
        // At equal sizes the step is 1 and the first position 2.0, so f stays 0 and the model
        // would be a plain copy.
        if (s == d) continue;
        for (bool fixed_point : {true, false}) {
          for (double a : {-1.0, -0.5}) {
            std::string what = std::to_string(s) + "->" + std::to_string(d) + " bits " +
                               std::to_string(f.bits) + " spp " + std::to_string(f.spp) +
                               (fixed_point ? " fixed" : " double") + " a " + std::to_string(a);
            Raster wide = test::make_smooth_raster(s, 3, f.bits, f.spp, f.is_signed, ++seed);
            test::expect_scaled(
                wide, cubic(wide, d, true, fixed_point, a),
                [&](ZOT_Manager* m, ZOT_Engine* e) {
                  return ZOT_ScaleWidthCC(m).engine(e, d, fixed_point, a);
                },
                "width " + what);
            Raster tall = test::make_smooth_raster(2, s, f.bits, f.spp, f.is_signed, ++seed);
            test::expect_scaled(
                tall, cubic(tall, d, false, fixed_point, a),
                [&](ZOT_Manager* m, ZOT_Engine* e) {
                  return ZOT_ScaleHeightCC(m).engine(e, d, fixed_point, a);
                },
                "height " + what);
            // A fatal assertion inside a helper returns only from that helper, so the loops have
            // to ask for it and stop here.
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

TEST(ScaleCubic, WorkedWeights) {
  // 100 -> 200: step 0.5, first position 1.75 (n 1, f 0.75): taps -2, -1, 0, 1 of the source.
  using Fixed8 = ZOT_ScaleWidthCCEngine<uint8_t, ZOT_FixedReal>;
  using Double8 = ZOT_ScaleWidthCCEngine<uint8_t, double>;
  Raster in = test::make_raster(100, 1, 8, 1, false, 3);
  // Both pointers are set inside the builders, where the weights are read too. After the runs they
  // are only compared with null, never followed.
  Fixed8* ef = nullptr;
  Double8* ed = nullptr;
  test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) {
    ZOT_Engine* r = ZOT_ScaleWidthCC(m).engine(e, 200, true, -1.0);
    ef = dynamic_cast<Fixed8*>(r);
    // A different engine type makes the cast give null and skips these checks; the comparison
    // after the runs then fails the test.
    if (ef != nullptr) {
      // The first tap is a padded index: n - 1 = 0, which stands for source index -2.
      EXPECT_EQ(ef->taps()[0].first, 0u);
      EXPECT_EQ(std::vector<int32_t>(ef->taps()[0].weight, ef->taps()[0].weight + 4),
                (std::vector<int32_t>{-192, 1216, 3648, -576}));
    }
    return r;
  });
  test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) {
    ZOT_Engine* r = ZOT_ScaleWidthCC(m).engine(e, 200, false, -1.0);
    ed = dynamic_cast<Double8*>(r);
    if (ed != nullptr) {
      // Exact comparison of doubles works because the weights are whole 64ths: -3, 19, 57 and -9,
      // which add up to 64.
      EXPECT_EQ(std::vector<double>(ed->taps()[0].weight, ed->taps()[0].weight + 4),
                (std::vector<double>{-0.046875, 0.296875, 0.890625, -0.140625}));
    }
    return r;
  });
  EXPECT_NE(ef, nullptr);
  EXPECT_NE(ed, nullptr);
  // A whole position gives (0, 1, 0, 0): the sample itself.
  int32_t w[4];
  cubic_weights<ZOT_FixedReal>(-1.0, 0.0, w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 4), (std::vector<int32_t>{0, 4096, 0, 0}));
}

TEST(ScaleCubic, FlatStaysFlatEdgesClampAndIntegerPositionsCopy) {
  for (bool is_signed : {false, true}) {
    for (bool fixed_point : {true, false}) {
      Raster flat = test::make_raster(9, 7, 8, 3, is_signed, 1);
      for (auto& v : flat.s) v = is_signed ? -77 : 177;
      Outcome o = test::run_raster(
          flat, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleCC(m).engine(e, 31, 23, fixed_point); });
      // Weights that sum to one must return the flat value in both passes. The signed -77 is
      // stored as byte 179.
      for (uint8_t b : o.bytes) ASSERT_EQ(b, static_cast<uint8_t>(is_signed ? -77 : 177));
      // An edge from the smallest to the largest value overshoots and is clamped.
      Raster edge = test::make_raster(8, 1, 8, 1, is_signed, 1);
      // Where only the last tap reaches the bright side, its negative weight pulls the sum below
      // the minimum: at f = 0.75, taps 0, 0, 0, 255 give about -36, which has to be stored as 0.
      for (uint32_t x = 0; x < 8; ++x) edge.at(x, 0, 0) = x < 4 ? edge.min() : edge.max();
      o = test::run_raster(edge, [&](ZOT_Manager* m, ZOT_Engine* e) {
        return ZOT_ScaleWidthCC(m).engine(e, 29, fixed_point, -1.0);
      });
      ZOT_DefaultManager m;
      ZOT_Header h(&m);
      // The output is raw bytes, so a header of the target's shape and signedness is needed to
      // turn them back into samples.
      test::describe(h, test::like(edge, 29, 1));
      Raster got = test::unpack(o.bytes, h);
      EXPECT_EQ(*std::min_element(got.s.begin(), got.s.end()), edge.min());
      EXPECT_EQ(*std::max_element(got.s.begin(), got.s.end()), edge.max());
      // The first position is about 1.64, so its taps all clamp to or lie on source samples 0 and
      // 1; the last, about 9.36, reaches only samples 6 and 7. Both ends see a flat line.
      EXPECT_EQ(got.at(0, 0, 0), edge.min());
      EXPECT_EQ(got.at(28, 0, 0), edge.max());
    }
  }
  // Reduction by 3 puts every target on a source sample (f = 0): the samples themselves.
  Raster in = test::make_raster(30, 1, 16, 1, false, 9);
  Outcome o = test::run_raster(
      in, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthCC(m).engine(e, 10, true, -1.0); });
  ZOT_DefaultManager m;
  ZOT_Header h(&m);
  test::describe(h, test::like(in, 10, 1));
  Raster got = test::unpack(o.bytes, h);
  // The step is 3 and the first position 0.5 * 3 + 1.5 = 3.0, padded index 3, which is source
  // sample 1. Whole steps keep f at 0 from there on.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(got.at(i, 0, 0), in.at(3 * i + 1, 0, 0));
}

TEST(ScaleCubic, InteriorAgreesWithImageMagickKeysCubic) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    uint32_t sw, sh, dw, dh, spp;
  };
  const Case cases[] = {{53, 37, 200, 37, 3},
                        {53, 37, 53, 150, 1},
                        {97, 5, 331, 5, 1},
                        {53, 37, 160, 111, 1},
                        {40, 30, 97, 61, 3}};
  for (const Case& c : cases) {
    Raster in = test::make_smooth_raster(c.sw, c.sh, 8, c.spp, false, c.dw + 3 * c.dh);
    Raster got, im;
    // In ImageMagick's b, c family, b = 0 is the Keys cubic with a = -c, so c = 1 means a = -1.
    // The engine is built without a coefficient and must match that.
    ASSERT_TRUE(test::scale_beside_imagemagick(
        in, c.dw, c.dh, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleCC(m).engine(e, c.dw, c.dh); },
        "-filter Cubic -define filter:b=0 -define filter:c=1 -resize", &got, &im));
    // ImageMagick renormalises the kernel at the borders where this scaler repeats edge samples.
    uint32_t mx = 2 * c.dw / c.sw + 3, my = 2 * c.dh / c.sh + 3;
    int64_t worst = 0, over = 0, total = 0;
    // The margin is added on the left because the sizes are unsigned and dh - my would wrap if the
    // margin were the larger.
    for (uint32_t y = my; y + my < c.dh; ++y)
      for (uint32_t x = mx; x + mx < c.dw; ++x)
        for (uint32_t k = 0; k < c.spp; ++k) {
          int64_t e = std::abs(got.at(x, y, k) - im.at(x, y, k));
          worst = std::max(worst, e);
          over += e > 1;
          ++total;
        }
    // One pass is within 1. Two passes store 8-bit samples in between, and the kernel's negative lobes
    // can carry that rounding into a second unit at a few strong edges.
    bool one_pass = c.sw == c.dw || c.sh == c.dh;
    EXPECT_LE(worst, one_pass ? 1 : 2) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
    // At most one sample in a thousand may differ by more than 1, written as a product to avoid
    // dividing.
    EXPECT_LE(over * 1000, total) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " " << over
                                  << " of " << total;
  }
}

TEST(ScaleCubic, ChoosesTheArithmeticAndRefusesWhatItCannotScale) {
  struct Case {
    uint16_t bits;
    const ZOT_DataType* type;
    std::vector<std::string> engines;
    uint32_t status;
  };
  // Engine names are listed in chain order, width pass before height pass. The refused formats
  // name the width builder, since it is the one that stops the chain.
  const Case cases[] = {
      {8,
       ZOT_DataType::u_integer,
       {"ZOT_ScaleWidthCCEngine<uint8,fixed>", "ZOT_ScaleHeightCCEngine<uint8,fixed>"},
       0},
      {16,
       ZOT_DataType::u_integer,
       {"ZOT_ScaleWidthCCEngine<uint16,double>", "ZOT_ScaleHeightCCEngine<uint16,double>"},
       0},
      {8,
       ZOT_DataType::s_integer,
       {"ZOT_ScaleWidthCCEngine<int8,fixed>", "ZOT_ScaleHeightCCEngine<int8,fixed>"},
       0},
      {32, ZOT_DataType::floating, {}, 0x81000000},
      {12, ZOT_DataType::unknown, {}, 0x81000000},
  };
  for (const Case& c : cases) {
    test::CountingManager m;
    ZOT_Header h(&m);
    test::describe(h, 5, 4, c.bits, 1, ZOT_ColorType::gray(), c.type);
    std::vector<uint8_t> bytes(static_cast<size_t>(h.line_bytes()) * 4, 3);
    Outcome o = test::run_chain(
        h, bytes, [](ZOT_Manager* mm, ZOT_Engine* e) { return ZOT_ScaleCC(mm).engine(e, 9, 7); });
    EXPECT_EQ(o.engines, c.engines) << c.bits;
    // Status codes with the top bit set are negative as int32_t, so they are compared unsigned.
    EXPECT_EQ(static_cast<uint32_t>(o.status), c.status) << c.bits << " " << o.text;
    if (c.status != 0) {
      EXPECT_EQ(o.text, "ZOT_ScaleWidthCC::engine()");
    }
    EXPECT_EQ(o.leaked, 0);
  }
  // A coefficient that is not finite, or absurdly large, is refused rather than turned into weights.
  for (double a : {std::nan(""), HUGE_VAL, 1e9}) {
    Raster in = test::make_raster(5, 4, 8, 1, false, 1);
    Outcome o = test::run_raster(in, [a](ZOT_Manager* m, ZOT_Engine* e) {
      return ZOT_ScaleCC(m).engine_with_coefficient(e, 9, 7, a);
    });
    // A bad coefficient has another code than a bad format and is reported by the engine's
    // initiate(), not by the builder's engine().
    EXPECT_EQ(static_cast<uint32_t>(o.status), 0x80800000u) << a;
    EXPECT_EQ(o.text, "ZOT_ScaleWidthCCEngine::initiate()");
  }
}

}  // namespace
}  // namespace zot

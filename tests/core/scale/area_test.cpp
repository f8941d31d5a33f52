// Area scaling (pixel projection): both passes of enlargement and reduction in fixed point and double
// for the four sample types against a model of the weights, the worked examples, the full-scale
// fallback, and ImageMagick's -scale within 1.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/scale/fixedreal.h"
#include "core/scale/scale.h"
#include "core/scale/scale_ppe.h"
#include "core/scale/scale_ppr.h"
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
int64_t round_double(double x) {
  return static_cast<int64_t>(x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}
// The low bits of a result, as a store into the sample type does.
int64_t wrap(const Raster& r, int64_t v) {
  // C++ gives a remainder the sign of the dividend, so span is added and the remainder taken again
  // to land in 0..span-1. With 8 bits 256 becomes 0, and in a signed raster 130 is above the
  // maximum of 127 and becomes -126.
  int64_t span = int64_t{1} << r.bits, u = ((v % span) + span) % span;
  return r.is_signed && u > r.max() ? u - span : u;
}

// One axis of a raster as lines of samples: the model works on a vector and the driver maps it.
using Line = std::vector<int64_t>;
using Axis = std::function<Line(const Line&, uint32_t)>;

// Feeds f one component of one row at a time, so that the next element of the line is the next
// pixel and not the next component. f has to return at least d values.
Raster along_width(const Raster& in, uint32_t d, const Axis& f) {
  Raster out = test::like(in, d, in.height);
  for (uint32_t y = 0; y < in.height; ++y)
    for (uint32_t c = 0; c < in.spp; ++c) {
      Line l(in.width);
      for (uint32_t x = 0; x < in.width; ++x) l[x] = in.at(x, y, c);
      Line o = f(l, d);
      for (uint32_t x = 0; x < d; ++x) out.at(x, y, c) = wrap(in, o[x]);
    }
  return out;
}

// Enlargement, one line of samples: copy or blend of two neighbours with w = (ceil(p) - p) / step.
Line ppe(const Line& in, uint32_t d, bool fixed_point) {
  uint32_t s = static_cast<uint32_t>(in.size());
  // p is summed step by step instead of being computed as i * step. The two can differ in the last
  // bits, which decides between copy and blend where p lands next to a whole number.
  double step = static_cast<double>(s) / d, p = 0;
  Line out(d);
  for (uint32_t i = 0; i + 1 < d; ++i, p += step) {
    uint32_t k = static_cast<uint32_t>(p);
    // An output that ends inside sample k is a plain copy. For 3->4 the step is 0.75: 0..0.75
    // copies in[0], while 0.75..1.5 crosses 1 and blends with w = 0.25 / 0.75 = 1/3, so 0 and 90
    // give 60. If p + step is exactly k + 1, w is 1 and the blend still returns in[k].
    if (static_cast<uint32_t>(p + step) == k) {
      out[i] = in[k];
      continue;
    }
    double w = (std::ceil(p) - p) / step;
    // The right weight is 4096 minus the left one, not rounded on its own, so the pair adds up to
    // exactly one and a flat area keeps its value. Samples 10 and 21 at weight 2048 sum to 63488,
    // which is 15.5 * 4096 and rounds to 16.
    out[i] = fixed_point ? model_round(model_fixed(w) * in[k] + (4096 - model_fixed(w)) * in[k + 1])
                         : round_double(w * in[k] + (1 - w) * in[k + 1]);
  }
  // Taking the last output out of the loop keeps in[k + 1] inside the line, since the positions
  // reached in the loop stay below s.
  out[d - 1] = in[s - 1];
  return out;
}

// Tells whether full-scale input is still full scale after fixed-point normalising. w is a total
// weight and n is 1 / step, both in units of 1/4096; the product must lie strictly within half a
// sample unit of the limit. For w = 88064, n = 191 and max = 255 it is 1047157, above the bound
// 511 * 2048 = 1046528, so the answer is false.
bool normaliser_exact(int64_t w, int64_t n, int64_t max, int64_t min, bool is_signed) {
  int64_t p = (w * max * n) >> 12;
  if (p >= (2 * max + 1) * 2048 || p <= (2 * max - 1) * 2048) return false;
  if (!is_signed) return true;
  // A signed range is not symmetric, so its negative end is tested separately. Unsigned samples
  // have 0 there, which stays 0 under whatever weight.
  int64_t q = (w * min * n) >> 12;
  return !(q >= (2 * min + 1) * 2048 || q <= (2 * min - 1) * 2048);
}

// Weights of one reduction; they depend on the sizes, not on the samples. index has one entry more
// than there are outputs: output i runs from sample index[i] to index[i + 1] inclusive, and either
// end may be covered only in part.
struct Reduction {
  std::vector<uint32_t> index;
  std::vector<double> first, last;  // shares as doubles
  std::vector<int64_t> first_fixed, last_fixed;
  int64_t heaviest = 0, normaliser = 0;
};

// Expects s > d, so that step is above 1 and the index moves on from entry to entry. For 7->3 the
// positions 0, 2.333 and 4.667 give indices 0, 2, 4 and first shares 1, 0.667, 0.333.
Reduction ppr_tables(uint32_t s, uint32_t d) {
  Reduction t;
  double step = static_cast<double>(s) / d, p = 0;
  for (uint32_t i = 0; i < d; ++i) {
    uint32_t k = static_cast<uint32_t>(p);
    t.index.push_back(k);
    t.first.push_back(k + 1 - p);
    p += step;
    t.last.push_back(p - std::trunc(p));
  }
  // The walk ends at s, one past the last sample, with a fraction near 0 or, through rounding,
  // just under 1. Index s - 1 with a full share covers the same stretch without reading in[s].
  t.index.push_back(s - 1);
  t.last[d - 1] = 1.0;
  for (uint32_t i = 0; i < d; ++i) {
    t.first_fixed.push_back(model_fixed(t.first[i]));
    t.last_fixed.push_back(model_fixed(t.last[i]));
    // Rounded shares can make one output a unit heavier than another: 7->3 has totals 9557, 9558
    // and 9557. The full-scale test has to hold for the largest.
    t.heaviest = std::max(
        t.heaviest, (t.index[i + 1] - t.index[i] - 1) * int64_t{4096} + t.first_fixed[i] + t.last_fixed[i]);
  }
  t.normaliser = model_fixed(1.0 / step);
  return t;
}

// Reduction, one line: the covered samples weighted by their shares, divided by step.
Line ppr(const Line& in, uint32_t d, bool fixed_point, const Raster& r) {
  uint32_t s = static_cast<uint32_t>(in.size());
  Reduction t = ppr_tables(s, d);
  double inverse = 1.0 / (static_cast<double>(s) / d);
  // One decision for the whole line, taken from the weights and the limits of the sample type. The
  // samples themselves play no part, so a dark line falls back just as a full-scale one does.
  bool fallback = fixed_point && !normaliser_exact(t.heaviest, t.normaliser, r.max(), r.min(), r.is_signed);
  Line out(d);
  for (uint32_t i = 0; i < d; ++i) {
    uint32_t a = t.index[i], b = t.index[i + 1];
    int64_t whole = 0;
    for (uint32_t m = a + 1; m < b; ++m) whole += in[m];
    if (!fixed_point) {
      out[i] = round_double((in[a] * t.first[i] + static_cast<double>(whole) + in[b] * t.last[i]) * inverse);
      continue;
    }
    // For 3->2 with 10, 20, 30 the first sum is 10 * 4096 + 20 * 2048 = 81920. Times 2731 and
    // shifted by 12 it is 54620, or 13.33 * 4096, which gives 13.
    int64_t sum = in[a] * t.first_fixed[i] + whole * 4096 + in[b] * t.last_fixed[i];
    // The fallback keeps the fixed-point sum and replaces only the normaliser. For 43->2 at full
    // scale, 88064 * 255 / 4096 is 5482.5, and dividing by the step of 21.5 gives 255 again.
    out[i] = fallback ? round_double(static_cast<double>(sum) * (1.0 / 4096.0) * inverse)
                      : model_round((sum * t.normaliser) >> 12);
  }
  return out;
}

// The height passes, whole lines at a time, as the engines go down the image.
Raster ppe_height(const Raster& in, uint32_t d, bool fixed_point) {
  Raster out = test::like(in, in.width, d);
  double step = static_cast<double>(in.height) / d, pos = 0;
  size_t n = size_t{in.width} * in.spp;
  for (uint32_t j = 0; j < d; ++j, pos += step) {
    uint32_t k0 = static_cast<uint32_t>(pos), k1 = static_cast<uint32_t>(pos + step);
    // Blending needs an interval that goes strictly past the next input line; one that ends
    // exactly on it is a copy. The last output line is also a copy, since k0 + 1 would lie below
    // the image.
    bool blend = k0 < k1 && pos + step != k1 && j + 1 != d;
    double w = (std::ceil(pos) - pos) / step;
    for (size_t i = 0; i < n; ++i) {
      int64_t a = in.s[k0 * n + i];
      if (!blend) {
        out.s[j * n + i] = a;
        continue;
      }
      int64_t b = in.s[(k0 + 1) * n + i];
      out.s[j * n + i] = fixed_point ? model_round(model_fixed(w) * a + (4096 - model_fixed(w)) * b)
                                     : round_double(w * a + (1 - w) * b);
    }
  }
  return out;
}

// Unlike ppr, this decides on the fallback for each output line from that line's own total, not
// from the heaviest one. Two output lines of one image may therefore be normalised differently.
Raster ppr_height(const Raster& in, uint32_t d, bool fixed_point) {
  Raster out = test::like(in, in.width, d);
  uint32_t h = in.height;
  double step = static_cast<double>(h) / d, pos = 0;
  size_t n = size_t{in.width} * in.spp;
  for (uint32_t j = 0; j < d; ++j, pos += step) {
    // Rounding can leave pos + step slightly off h on the last output. The clamp drops an excess,
    // while a shortfall gives k1 = h - 1 and a tail weight just under 1.
    uint32_t k0 = static_cast<uint32_t>(pos), k1 = std::min(static_cast<uint32_t>(pos + step), h);
    std::vector<double> acc_d(n);
    std::vector<int64_t> acc(n);
    // On a whole position ceil(pos) - pos is 0 although the line is covered in full, so that case
    // gets weight 1 explicitly.
    double first = pos == k0 ? 1.0 : std::ceil(pos) - pos;
    int64_t total = pos == k0 ? 4096 : model_fixed(first);
    // total holds just the first line's weight here and so serves as the factor. From now on it
    // must grow by the same weights that go into acc, because normaliser_exact() judges the sum by
    // it.
    for (size_t i = 0; i < n; ++i) acc_d[i] = in.s[k0 * n + i] * first, acc[i] = in.s[k0 * n + i] * total;
    for (uint32_t line = k0 + 1; line < k1; ++line) {
      total += 4096;
      for (size_t i = 0; i < n; ++i) acc_d[i] += in.s[line * n + i], acc[i] += in.s[line * n + i] * 4096;
    }
    if (pos + step > k1 && k1 < h) {
      double w = pos + step - k1;
      total += model_fixed(w);
      for (size_t i = 0; i < n; ++i)
        acc_d[i] += in.s[k1 * n + i] * w, acc[i] += in.s[k1 * n + i] * model_fixed(w);
    }
    int64_t normaliser = model_fixed(1.0 / step);
    bool exact = normaliser_exact(total, normaliser, in.max(), in.min(), in.is_signed);
    for (size_t i = 0; i < n; ++i) {
      int64_t v = !fixed_point ? round_double(acc_d[i] * (1.0 / step))
                  : exact      ? model_round((acc[i] * normaliser) >> 12)
                               : round_double(static_cast<double>(acc[i]) * (1.0 / 4096.0) * (1.0 / step));
      out.s[j * n + i] = wrap(in, v);
    }
  }
  return out;
}

Raster area_width(const Raster& in, uint32_t d, bool fixed_point) {
  if (d == in.width) return in;
  if (d > in.width)
    return along_width(in, d, [&](const Line& l, uint32_t t) { return ppe(l, t, fixed_point); });
  return along_width(in, d, [&](const Line& l, uint32_t t) { return ppr(l, t, fixed_point, in); });
}
Raster area_height(const Raster& in, uint32_t d, bool fixed_point) {
  if (d == in.height) return in;
  return d > in.height ? ppe_height(in, d, fixed_point) : ppr_height(in, d, fixed_point);
}

struct Format {
  uint16_t bits, spp;
  bool is_signed;
};
const Format kFormats[] = {{8, 1, false},  {8, 3, false}, {8, 2, true},
                           {16, 1, false}, {16, 3, true}, {8, 4, false}};

// Tests one axis at a time, so a mismatch points at a single pass. The seed moves on with each
// raster, so the fixed-point and double runs see different samples.
TEST(ScaleArea, EachPassEqualsTheWeightModelInBothArithmetics) {
  // Pairs that are not multiples of each other (those go to the integer engines).
  const uint32_t sizes[] = {2, 3, 4, 5, 7, 10, 13, 16, 29, 43};
  uint32_t seed = 7;
  for (const Format& f : kFormats) {
    for (uint32_t s : sizes) {
      for (uint32_t d : sizes) {
        // Only equal sizes and whole-number reductions are left out: 10->5 is skipped, while 5->10
        // stays in and is held against ppe().
        if (s == d || (s > d && s % d == 0)) continue;
        for (bool fixed_point : {true, false}) {
          std::string what = std::to_string(s) + "->" + std::to_string(d) + " bits " +
                             std::to_string(f.bits) + " spp " + std::to_string(f.spp) +
                             (f.is_signed ? " signed" : "") + (fixed_point ? " fixed" : " double");
          Raster wide = test::make_smooth_raster(s, 3, f.bits, f.spp, f.is_signed, ++seed);
          test::expect_scaled(
              wide, area_width(wide, d, fixed_point),
              [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthPP(m).engine(e, d, fixed_point); },
              "width " + what);
          Raster tall = test::make_smooth_raster(2, s, f.bits, f.spp, f.is_signed, ++seed);
          test::expect_scaled(
              tall, area_height(tall, d, fixed_point),
              [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightPP(m).engine(e, d, fixed_point); },
              "height " + what);
          // A fatal assertion inside a helper returns from that helper only, so the test has to
          // look for it and stop by itself.
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(ScaleArea, BothAxesFollowTheOrderAndQuantiseBetweenPasses) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {
      {97, 61, 40, 25}, {97, 61, 200, 25}, {97, 61, 40, 130}, {30, 20, 97, 61}, {50, 40, 25, 17}};
  uint32_t seed = 300;
  for (const Case& c : cases) {
    for (const Format& f : kFormats) {
      Raster in = test::make_smooth_raster(c.sw, c.sh, f.bits, f.spp, f.is_signed, ++seed);
      bool fixed_point = f.bits <= 8;
      // Height goes first when it shrinks, otherwise width does. The order shows in the result
      // because the first pass rounds to whole samples before the second reads them.
      Raster want = c.dh < c.sh ? area_width(area_height(in, c.dh, fixed_point), c.dw, fixed_point)
                                : area_height(area_width(in, c.dw, fixed_point), c.dh, fixed_point);
      // Integer ratios take the average engines, whose means the model does not cover.
      if (c.sw % c.dw == 0 || c.sh % c.dh == 0) continue;
      std::string what = std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) +
                         "x" + std::to_string(c.dh) + " bits " + std::to_string(f.bits);
      test::expect_scaled(
          in, want, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScalePP(m).engine(e, c.dw, c.dh); },
          what);
    }
  }
}

// Captures the engine a creator made, for its tables.
template <class E>
E* made(ZOT_Engine* e, E** out) {
  *out = dynamic_cast<E*>(e);
  // Null when the creator returned null or an engine of another type, so a failed build and a
  // wrong choice both show up in the caller's check.
  return *out;
}

TEST(ScaleArea, EnlargementWorkedExamples) {
  using Fixed8 = ZOT_ScaleWidthPPEEngine<uint8_t, ZOT_FixedReal>;
  using Double8 = ZOT_ScaleWidthPPEEngine<uint8_t, double>;
  // index is the left sample of an output and weights its share out of 4096, with copies listed as
  // 4096. For 2->5 the step is 0.4 and only the third output, 0.8..1.2, crosses a sample edge.
  struct Case {
    uint32_t s, d;
    std::vector<uint32_t> index;
    std::vector<int32_t> weights;
    std::vector<int64_t> in, out;
  };
  const Case cases[] = {
      {2, 3, {0, 0, 1}, {4096, 2048, 4096}, {10, 21}, {10, 16, 21}},
      {3, 4, {0, 0, 1, 2}, {4096, 1365, 2731, 4096}, {0, 90, 200}, {0, 60, 127, 200}},
      {2, 5, {0, 0, 0, 1, 1}, {4096, 4096, 2048, 4096, 4096}, {0, 255}, {0, 0, 128, 255, 255}},
  };
  for (const Case& c : cases) {
    Raster in = test::make_raster(c.s, 1, 8, 1, false, 1);
    in.s = c.in;
    Fixed8* fixed_engine = nullptr;
    Outcome o = test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) -> ZOT_Engine* {
      ZOT_Engine* r = ZOT_ScaleWidthPPE(m).engine(e, c.d, true);
      // The tables are read here, inside the creation callback; once run_raster() has returned,
      // the pointer is only compared with null.
      if (made(r, &fixed_engine) != nullptr) {
        EXPECT_EQ(std::vector<uint32_t>(fixed_engine->index_table(), fixed_engine->index_table() + c.d),
                  c.index);
        EXPECT_EQ(std::vector<int32_t>(fixed_engine->weight_table(), fixed_engine->weight_table() + c.d),
                  c.weights);
      }
      return r;
    });
    EXPECT_NE(fixed_engine, nullptr);
    EXPECT_EQ(o.bytes, std::vector<uint8_t>(c.out.begin(), c.out.end())) << c.s << "->" << c.d;
    Double8* double_engine = nullptr;
    o = test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) -> ZOT_Engine* {
      ZOT_Engine* r = ZOT_ScaleWidthPPE(m).engine(e, c.d, false);
      if (made(r, &double_engine) != nullptr) {
        // The double weights are not rounded to the grid, so they may be half a unit away: 4096 /
        // 3 is 1365.33 against 1365 in the table.
        for (uint32_t i = 0; i < c.d; ++i)
          EXPECT_NEAR(double_engine->weight_table()[i] * 4096, c.weights[i], 0.5);
      }
      return r;
    });
    EXPECT_EQ(o.bytes, std::vector<uint8_t>(c.out.begin(), c.out.end())) << c.s << "->" << c.d << " double";
  }
  // Signed samples blend with halves away from zero, in both arithmetics and both directions.
  for (bool fixed_point : {true, false}) {
    Raster in = test::make_raster(2, 1, 8, 1, true, 1);
    // The middle output is -15.5 and has to become -16; rounding halves upwards would give -15.
    in.s = {-10, -21};
    Outcome o = test::run_raster(
        in, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthPPE(m).engine(e, 3, fixed_point); });
    EXPECT_EQ(o.bytes, (std::vector<uint8_t>{static_cast<uint8_t>(-10), static_cast<uint8_t>(-16),
                                             static_cast<uint8_t>(-21)}));
    Raster column = test::make_raster(1, 2, 8, 1, true, 1);
    column.s = {-10, -21};
    o = test::run_raster(column, [&](ZOT_Manager* m, ZOT_Engine* e) {
      return ZOT_ScaleHeightPPE(m).engine(e, 3, fixed_point);
    });
    EXPECT_EQ(o.bytes, (std::vector<uint8_t>{static_cast<uint8_t>(-10), static_cast<uint8_t>(-16),
                                             static_cast<uint8_t>(-21)}));
  }
}

TEST(ScaleArea, ReductionWorkedExamples) {
  using Fixed8 = ZOT_ScaleWidthPPREngine<uint8_t, ZOT_FixedReal>;
  struct Case {
    uint32_t s, d;
    std::vector<uint32_t> index;
    std::vector<int32_t> first, last;
    int64_t heaviest;
    bool fallback;
    std::vector<int64_t> in, out;
  };
  std::vector<int64_t> ones(43, 255);
  const Case cases[] = {
      {3, 2, {0, 1, 2}, {4096, 2048}, {2048, 4096}, 6144, false, {10, 20, 30}, {13, 27}},
      {7,
       3,
       {0, 2, 4, 6},
       {4096, 2731, 1365},
       {1365, 2731, 4096},
       9558,
       false,
       {10, 20, 30, 40, 50, 60, 70},
       {17, 40, 63}},
      // Step 21.5: N = 191 brings 255 to 255.65, which rounds to 256 and would store 0.
      {43, 2, {0, 21, 42}, {4096, 2048}, {2048, 4096}, 88064, true, ones, {255, 255}},
  };
  for (const Case& c : cases) {
    Raster in = test::make_raster(c.s, 1, 8, 1, false, 1);
    in.s = c.in;
    Fixed8* e8 = nullptr;
    Outcome o = test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) -> ZOT_Engine* {
      ZOT_Engine* r = ZOT_ScaleWidthPPR(m).engine(e, c.d, true);
      if (made(r, &e8) != nullptr) {
        EXPECT_EQ(std::vector<uint32_t>(e8->index_table(), e8->index_table() + c.d + 1), c.index);
        for (uint32_t i = 0; i < c.d; ++i) {
          EXPECT_EQ(e8->first(i), c.first[i]) << c.s << "->" << c.d << " first " << i;
          EXPECT_EQ(e8->last(i), c.last[i]) << c.s << "->" << c.d << " last " << i;
        }
        EXPECT_EQ(e8->heaviest_weight(), c.heaviest);
        EXPECT_EQ(e8->double_fallback(), c.fallback);
      }
      return r;
    });
    EXPECT_NE(e8, nullptr);
    EXPECT_EQ(o.bytes, std::vector<uint8_t>(c.out.begin(), c.out.end())) << c.s << "->" << c.d;
    // The same column reduced in height, and the double instances, give the same values.
    Raster column = test::make_raster(1, c.s, 8, 1, false, 1);
    column.s = c.in;
    for (bool fixed_point : {true, false}) {
      o = test::run_raster(column, [&](ZOT_Manager* m, ZOT_Engine* e) {
        return ZOT_ScaleHeightPPR(m).engine(e, c.d, fixed_point);
      });
      EXPECT_EQ(o.bytes, std::vector<uint8_t>(c.out.begin(), c.out.end())) << c.s << "->" << c.d << " height";
      o = test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) {
        return ZOT_ScaleWidthPPR(m).engine(e, c.d, fixed_point);
      });
      EXPECT_EQ(o.bytes, std::vector<uint8_t>(c.out.begin(), c.out.end())) << c.s << "->" << c.d << " width";
    }
  }
  Raster in = test::make_raster(3, 1, 8, 1, true, 1);
  // The weighted sums are -20 and -40, and over the step of 1.5 they give -13.33 and -26.67.
  in.s = {-10, -20, -30};
  for (bool fixed_point : {true, false}) {
    Outcome o = test::run_raster(
        in, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthPPR(m).engine(e, 2, fixed_point); });
    EXPECT_EQ(o.bytes, (std::vector<uint8_t>{static_cast<uint8_t>(-13), static_cast<uint8_t>(-27)}));
  }
  EXPECT_EQ(ZOT_FixedReal::from_double_round(1 / 1.5).raw(), 2731);
  // 4096 / 21.5 is 190.51. Neither neighbour suits 8 bits at this step: 190 brings 255 to 254.3
  // and 191 brings it to 255.65.
  EXPECT_EQ(ZOT_FixedReal::from_double_round(1 / 21.5).raw(), 191);
  // Signed char at step 1.5: (6144 x -128) (x) 2731 = -524352, within half a unit of -128.
  EXPECT_TRUE(is_fixed_normaliser_exact<int8_t>(6144, 2731));
  EXPECT_FALSE(is_fixed_normaliser_exact<uint8_t>(88064, 191));
}

TEST(ScaleArea, FullScaleFallbackSwitchesExactlyWhereTheModelSays) {
  int switched = 0;
  for (uint32_t s = 17; s < 3000; s += 97) {
    // Steps above 8 keep the normaliser at 512 or less, where half a unit of rounding is worth at
    // least one part in 1024. The error grows with the step, so the sweep meets both outcomes.
    for (uint32_t d = 2; d < s / 8; d += 13) {
      if (s % d == 0) continue;
      Raster in = test::make_raster(s, 1, 8, 1, false, 1);
      for (auto& v : in.s) v = 255;
      Reduction t = ppr_tables(s, d);
      bool want = !normaliser_exact(t.heaviest, t.normaliser, 255, 0, false);
      switched += want;
      ZOT_ScaleWidthPPREngine<uint8_t, ZOT_FixedReal>* e8 = nullptr;
      Outcome o = test::run_raster(in, [&](ZOT_Manager* m, ZOT_Engine* e) -> ZOT_Engine* {
        ZOT_Engine* r = ZOT_ScaleWidthPPR(m).engine(e, d, true);
        made(r, &e8);
        if (e8 != nullptr) {
          EXPECT_EQ(e8->double_fallback(), want) << s << "->" << d;
        }
        return r;
      });
      // ASSERT macros return void and cannot stand in a callback that returns an engine, hence the
      // null guard inside it and the check here.
      ASSERT_NE(e8, nullptr);
      // Full scale stays full scale either way.
      EXPECT_EQ(o.bytes, std::vector<uint8_t>(d, 255)) << s << "->" << d;
    }
  }
  // Without enough switched cases, an engine that never falls back could nearly pass the
  // comparison above.
  EXPECT_GT(switched, 10);
}

TEST(ScaleArea, SplitNormaliserEqualsThe64BitProduct) {
  std::mt19937 rng(3);
  for (int i = 0; i < 1000000; ++i) {
    int32_t n = static_cast<int32_t>(rng() % 4097);
    // Sums whose normalised value fits 32 bits, as the fixed-point path guarantees.
    int64_t limit = n == 0 ? INT32_MAX : std::min<int64_t>(INT32_MAX, (int64_t{1} << 42) / n);
    // Draws from -limit..limit. The bound 2^42 / n keeps the shifted product within 2^30 and
    // tightens the range only for n above 2048; at n = 4096 it is 1073741824. n = 0 is set apart
    // to avoid a division by zero.
    int32_t sum = static_cast<int32_t>(static_cast<int64_t>(rng() % (2 * limit + 1)) - limit);
    ASSERT_EQ(normalise_split(sum, n), model_round((int64_t{sum} * n) >> 12)) << sum << " " << n;
  }
}

TEST(ScaleArea, WithinOneOfImageMagickScale) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    uint32_t sw, sh, dw, dh, spp;
  };
  const Case cases[] = {{97, 61, 40, 25, 1},
                        {97, 61, 200, 25, 3},
                        {97, 61, 40, 130, 1},
                        {97, 61, 30, 20, 3},
                        {97, 61, 97, 19, 1},
                        {40, 30, 97, 61, 3},
                        // Whole ratios go to the integer average engines.
                        {96, 60, 32, 20, 3},
                        {96, 60, 48, 15, 1},
                        {96, 60, 40, 12, 1}};
  for (const Case& c : cases) {
    Raster in = test::make_smooth_raster(c.sw, c.sh, 8, c.spp, false, c.dw * 7 + c.dh);
    Raster got, im;
    ASSERT_TRUE(test::scale_beside_imagemagick(
        in, c.dw, c.dh, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScalePP(m).engine(e, c.dw, c.dh); },
        "-scale", &got, &im));
    int64_t worst = 0;
    for (size_t i = 0; i < got.s.size(); ++i) worst = std::max(worst, std::abs(got.s[i] - im.s[i]));
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
  }
}

}  // namespace
}  // namespace zot

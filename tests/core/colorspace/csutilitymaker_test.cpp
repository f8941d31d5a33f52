// Conversion planning: the plan of every pair of the twelve colour types at 8 and 16 bits and of the
// 1-bit pairs, as (kind, intermediate, through XYZ or not), and the tables the plans hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/colorspace/csutilitymaker.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;
using P = ZOT_CsUtility;

// Gives ZOT_CsUtilityMaker a source, a target and a bit depth, calls make(), and compares the
// resulting plan with a hand-written table. This array and kPlans share one index order, so an
// entry moved here must move in both the rows and the columns there. The later tests read planned
// tables back, partly through small helpers, and check single values. Memory comes from a
// CountingManager, and wherever its outstanding count is read, the maker has already gone out of
// scope.
const ZOT_ColorType* const kTypes[] = {
    ZOT_ColorType::gray(),  ZOT_ColorType::gray_reverse(), ZOT_ColorType::lstar(),
    ZOT_ColorType::s_rgb(), ZOT_ColorType::adobe_rgb(),    ZOT_ColorType::ycbcr(),
    ZOT_ColorType::hsl(),   ZOT_ColorType::icc_lab(),      ZOT_ColorType::itu_lab(),
    ZOT_ColorType::cmy(),   ZOT_ColorType::xyz(),          ZOT_ColorType::cmyk()};

// Rows: source, columns: target, in the order above. M matrix, L inversion table, D grid sampled from
// an integer converter, ML matrix then table, LM table then matrix, P point, PC point then conversion,
// CP conversion then point, G gray to RGB, X1 line table through XYZ, XD grid through XYZ.
const char* const kPlans[12][12] = {
    {"-", "L", "X1", "G", "XD", "M", "CP", "XD", "XD", "XD", "XD", "XD"},
    {"L", "-", "X1", "LM", "XD", "LM", "CP", "XD", "XD", "XD", "XD", "XD"},
    {"X1", "X1", "-", "XD", "XD", "XD", "CP", "XD", "XD", "XD", "XD", "XD"},
    {"M", "ML", "XD", "-", "XD", "M", "P", "XD", "XD", "L", "XD", "D"},
    {"XD", "XD", "XD", "XD", "-", "XD", "CP", "XD", "XD", "XD", "XD", "XD"},
    {"M", "ML", "XD", "M", "XD", "-", "CP", "XD", "XD", "XD", "XD", "XD"},
    {"PC", "PC", "PC", "P", "PC", "PC", "-", "PC", "PC", "PC", "PC", "PC"},
    {"XD", "XD", "XD", "XD", "XD", "XD", "CP", "-", "XD", "XD", "XD", "XD"},
    {"XD", "XD", "XD", "XD", "XD", "XD", "CP", "XD", "-", "XD", "XD", "XD"},
    {"XD", "XD", "XD", "L", "XD", "XD", "CP", "XD", "XD", "-", "XD", "XD"},
    {"XD", "XD", "XD", "XD", "XD", "XD", "CP", "XD", "XD", "XD", "-", "XD"},
    {"XD", "XD", "XD", "D", "XD", "XD", "CP", "XD", "XD", "XD", "XD", "-"},
};

// via_xyz is what separates L from X1 and D from XD: the kinds are equal, and only the presence of
// an XYZ converter in the maker tells them apart.
struct Expected {
  int32_t kind;
  const ZOT_ColorType* intermediate;
  bool via_xyz;
};

// Whatever matches no line ends at the last return, as a grid through XYZ. A new code therefore
// needs its own line above that return, or it would be taken for XD. The "-" of the diagonal is
// not looked up, because the caller skips equal types.
Expected expected(const std::string& code) {
  const ZOT_ColorType *gray = ZOT_ColorType::gray(), *rgb = ZOT_ColorType::s_rgb();
  if (code == "M") return {P::plan_matrix, nullptr, false};
  if (code == "L") return {P::plan_lut, nullptr, false};
  if (code == "D") return {P::plan_dlut, nullptr, false};
  if (code == "ML") return {P::plan_matrix_lut, gray, false};
  if (code == "LM") return {P::plan_lut_matrix, gray, false};
  if (code == "P") return {P::plan_point, nullptr, false};
  if (code == "PC") return {P::plan_point_colorspace, rgb, false};
  if (code == "CP") return {P::plan_colorspace_point, rgb, false};
  if (code == "G") return {P::plan_gray_to_rgb, nullptr, false};
  if (code == "X1") return {P::plan_lut, nullptr, true};
  return {P::plan_dlut, nullptr, true};
}

// T must be the sample type that fits bits: uint8_t for 8, uint16_t for 16. Each of the 132
// ordered pairs gets a new manager and maker, so no state passes from one pair to the next.
template <class T>
void check_plans(uint32_t bits) {
  for (int s = 0; s < 12; ++s) {
    for (int t = 0; t < 12; ++t) {
      if (s == t) continue;
      SCOPED_TRACE(testing::Message()
                   << bits << " bits: " << kTypes[s]->name() << " to " << kTypes[t]->name());
      CountingManager m;
      {
        ZOT_CsUtilityMaker<T> maker(&m);
        maker.source = kTypes[s];
        maker.target = kTypes[t];
        maker.bits = bits;
        // A failure here leaves check_plans, since no plan exists to compare; the EXPECTs below
        // let the sweep go on to the next pair.
        ASSERT_TRUE(maker.make());
        Expected e = expected(kPlans[s][t]);
        EXPECT_EQ(maker.plan.kind, e.kind) << kPlans[s][t];
        EXPECT_EQ(maker.plan.intermediate, e.intermediate);
        // One converter is enough to count as through XYZ, because a pair with xyz at one end
        // needs no second one.
        EXPECT_EQ(maker.to_xyz != nullptr || maker.from_xyz != nullptr, e.via_xyz);
        const uint32_t bytes = bits / 8;
        if (e.kind == P::plan_lut) {
          uint32_t channels = kTypes[t]->channels();
          // One entry per possible sample value for each target channel: cmy to s_rgb at 16 bits
          // takes 65536 x 2 x 3 = 393216 bytes.
          EXPECT_EQ(maker.plan.lut_bytes, (1u << bits) * bytes * channels);
          EXPECT_NE(maker.plan.lut_table, nullptr);
        }
        if (e.kind == P::plan_dlut) {
          uint32_t points = 1;
          // The grid has 33 steps along each source channel, so 33 points for gray, 35937 for
          // three channels and 1185921 for cmyk.
          for (uint16_t k = 0; k < kTypes[s]->channels(); ++k) points *= 33;
          EXPECT_EQ(maker.plan.dlut_points, points);
          EXPECT_EQ(maker.plan.dlut_bytes, points * kTypes[t]->channels() * bytes);
        }
        if (e.kind == P::plan_matrix || e.kind == P::plan_matrix_lut || e.kind == P::plan_lut_matrix) {
          // Rows are the samples the matrix puts out. In a matrix-then-table plan it stops at the
          // gray intermediate, hence one row; in the other two kinds it writes the target itself.
          EXPECT_EQ(maker.plan.matrix.rows(),
                    (e.intermediate != nullptr && e.kind == P::plan_matrix_lut) ? 1u : kTypes[t]->channels());
        }
      }
      // Read after the inner block, so the maker's destructor has run and its tables must have
      // been given back.
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(CsUtilityMaker, PlanOfEveryPairAtEightAndSixteenBits) {
  check_plans<uint8_t>(8);
  check_plans<uint16_t>(16);
}

// At one bit only black and white exist, so no table is needed. The bits are inverted when exactly
// one end is gray_reverse; gray and lstar agree on both values, so their bits stay as they are.
TEST(CsUtilityMaker, OneBitPairsRewriteTheHeader) {
  const ZOT_ColorType *gray = ZOT_ColorType::gray(), *rev = ZOT_ColorType::gray_reverse(),
                      *lstar = ZOT_ColorType::lstar();
  const struct {
    const ZOT_ColorType *from, *to;
    int32_t kind;
  } cases[] = {{gray, rev, P::plan_rewrite_not},  {rev, gray, P::plan_rewrite_not},
               {rev, lstar, P::plan_rewrite_not}, {lstar, rev, P::plan_rewrite_not},
               {gray, lstar, P::plan_rewrite},    {lstar, gray, P::plan_rewrite}};
  for (const auto& c : cases) {
    CountingManager m;
    ZOT_CsUtilityMaker<uint8_t> maker(&m);
    maker.source = c.from;
    maker.target = c.to;
    maker.bits = 1;
    ASSERT_TRUE(maker.make());
    EXPECT_EQ(maker.plan.kind, c.kind) << c.from->name() << " to " << c.to->name();
    EXPECT_EQ(maker.plan.lut_table, nullptr);
  }
}

// Returns a copy of the planned table, because the maker and its manager end with this function.
// Meant for pairs whose plan is a line table, with T matching bits as in check_plans.
template <class T>
std::vector<T> lut_of(const ZOT_ColorType* from, const ZOT_ColorType* to, uint32_t bits) {
  CountingManager m;
  ZOT_CsUtilityMaker<T> maker(&m);
  maker.source = from;
  maker.target = to;
  maker.bits = bits;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(maker.make());
  std::vector<T> t(maker.plan.lut_bytes / sizeof(T));
  std::memcpy(t.data(), maker.plan.lut_table, maker.plan.lut_bytes);
  return t;
}

TEST(CsUtilityMaker, InversionAndXyzLineTables) {
  std::vector<uint8_t> rev8 = lut_of<uint8_t>(ZOT_ColorType::gray(), ZOT_ColorType::gray_reverse(), 8);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(rev8[i], 255 - i);
  std::vector<uint16_t> rev16 = lut_of<uint16_t>(ZOT_ColorType::gray_reverse(), ZOT_ColorType::gray(), 16);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(rev16[i], 65535 - i);
  std::vector<uint8_t> cmy = lut_of<uint8_t>(ZOT_ColorType::cmy(), ZOT_ColorType::s_rgb(), 8);
  ASSERT_EQ(cmy.size(), 768u);
  // The table holds one run of 256 entries per target channel, so 256 + 10 is input 10 of the
  // second channel: 255 - 10 = 245. Likewise 512 + 255 is input 255 of the third.
  EXPECT_EQ(cmy[256 + 10], 245);
  EXPECT_EQ(cmy[512 + 255], 0);
  std::vector<uint8_t> lstar = lut_of<uint8_t>(ZOT_ColorType::gray(), ZOT_ColorType::lstar(), 8);
  EXPECT_EQ(lstar[0], 0);
  EXPECT_EQ(lstar[1], 1);
  // 128/255 decodes by the sRGB curve to about 0.216, whose L* is about 53.6; times 2.55 that is
  // 136.6, rounded to 137.
  EXPECT_EQ(lstar[128], 137);
  EXPECT_EQ(lstar[255], 255);
  std::vector<uint8_t> back = lut_of<uint8_t>(ZOT_ColorType::lstar(), ZOT_ColorType::gray(), 8);
  EXPECT_EQ(back[137], 128);
  EXPECT_EQ(back[255], 255);
}

// s_rgb to cmyk: the point (n, 0, 0) holds Rgb2cmykINT of (sample n, 0, 0) = (0, s, s, 255 - s), so the
// M entries show the sample of each grid index.
template <class T>
std::vector<uint32_t> grid_samples(uint32_t bits) {
  CountingManager m;
  ZOT_CsUtilityMaker<T> maker(&m);
  maker.source = ZOT_ColorType::s_rgb();
  maker.target = ZOT_ColorType::cmyk();
  maker.bits = bits;
  EXPECT_TRUE(maker.make());
  // No XYZ converter may be set, which shows that the grid was filled straight from the integer
  // converter.
  EXPECT_EQ(maker.to_xyz, nullptr);
  const T* t = reinterpret_cast<const T*>(maker.plan.dlut_table);
  std::vector<uint32_t> samples;
  // The first channel varies slowest, so one step in n skips 33 x 33 points of 4 samples, and + 1
  // picks M: n = 1 reads entry 4357.
  for (uint32_t n = 0; n < 33; ++n) samples.push_back(t[n * 33 * 33 * 4 + 1]);
  return samples;
}

TEST(CsUtilityMaker, IntegerConvertersAreSampledAtRoundedGridPositions) {
  std::vector<uint32_t> s8 = grid_samples<uint8_t>(8), s16 = grid_samples<uint16_t>(16);
  for (uint32_t n = 0; n < 33; ++n) {
    // The step is 255 / 32 = 7.96875, and 65535 / 32 = 2047.96875 at 16 bits. Both are exact in
    // binary, so the halves at n = 16 really are halves; n = 17 gives 135.46875, hence 135.
    EXPECT_EQ(s8[n], static_cast<uint32_t>(n * 7.96875 + 0.5)) << n;
    EXPECT_EQ(s16[n], static_cast<uint32_t>(n * 2047.96875 + 0.5)) << n;
  }
  EXPECT_EQ(s8[1], 8u);
  EXPECT_EQ(s8[16], 128u) << "127.5 rounds up";
  EXPECT_EQ(s8[17], 135u);
  EXPECT_EQ(s8[32], 255u);
  EXPECT_EQ(s16[16], 32768u);
  EXPECT_EQ(s16[17], 34815u);
  EXPECT_EQ(s16[31], 63487u);
  EXPECT_EQ(s16[32], 65535u);
}

TEST(CsUtilityMaker, XyzEndsUseOneConverter) {
  CountingManager m;
  ZOT_CsUtilityMaker<uint8_t> from(&m), to(&m);
  from.source = ZOT_ColorType::xyz();
  from.target = ZOT_ColorType::s_rgb();
  from.bits = 8;
  to.source = ZOT_ColorType::s_rgb();
  to.target = ZOT_ColorType::xyz();
  to.bits = 8;
  ASSERT_TRUE(from.make() && to.make());
  EXPECT_TRUE(from.to_xyz == nullptr && from.from_xyz != nullptr);
  EXPECT_TRUE(to.to_xyz != nullptr && to.from_xyz == nullptr);
  // The point (32, 32, 32) is XYZ (1, 1, 1), beyond white in X and Z; (0, 0, 0) is black both ways.
  EXPECT_EQ(from.plan.dlut_table[0], 0);
  // Last grid point, s_rgb (255, 255, 255): index 35936, at three bytes per point.
  const uint8_t* white = to.plan.dlut_table + (33 * 33 * 33 - 1) * 3;
  EXPECT_EQ(white[0], 246) << "0.9643 x 255";
  EXPECT_EQ(white[1], 255);
  EXPECT_EQ(white[2], 210) << "0.8251 x 255";
}

// Fails one allocation after another until make() gets through. The three pairs cover a grid
// through XYZ, a table followed by a matrix, and a line table through XYZ.
TEST(CsUtilityMaker, EveryAllocationFailureMakesMakeFail) {
  const ZOT_ColorType* pairs[][2] = {{ZOT_ColorType::icc_lab(), ZOT_ColorType::s_rgb()},
                                     {ZOT_ColorType::gray_reverse(), ZOT_ColorType::ycbcr()},
                                     {ZOT_ColorType::gray(), ZOT_ColorType::lstar()}};
  for (auto& pair : pairs) {
    for (uint64_t k = 1;; ++k) {
      CountingManager m;
      bool made = false;
      {
        ZOT_CsUtilityMaker<uint8_t> maker(&m);
        maker.source = pair[0];
        maker.target = pair[1];
        maker.bits = 8;
        // Set after the maker is constructed, so that the failure is aimed at make().
        m.memory().fail_at(k);
        made = maker.make();
        // The return value and the manager's status must agree: a failed allocation shows in both,
        // a success in neither.
        EXPECT_EQ(made, m.ok()) << k;
      }
      // Holds for failed runs too, so a half-built plan must give back what it had already
      // allocated.
      EXPECT_EQ(m.memory().outstanding(), 0);
      // The first success means k lies beyond the last allocation make() needs; this is the loop's
      // only normal exit.
      if (made) break;
    }
  }
}

}  // namespace
}  // namespace zot

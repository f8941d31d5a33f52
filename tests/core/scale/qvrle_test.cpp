// Run-length nearest-neighbour scaling: the run tables, a model of the run mapping over random pages
// and sizes, agreement with raw nearest neighbour away from ties, units that split lines, and damaged
// run-length data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/scale/scale_nn.h"
#include "core/scale/scale_nn_qvrle.h"
#include "scale_support.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::Outcome;
using Raster = test::SampleRaster;
using test::Runs;

// Describes the runs as a page of one-bit gray with the qv_rle encoding, one entry of lines per
// page line, so lines.size() is the height. A small unit feeds the data in pieces that can end
// inside a line.
Outcome run_runs(const std::vector<Runs>& lines, uint32_t width, const test::ChainBuilder& build,
                 uint32_t unit = 4096, const ZOT_DataType* type = ZOT_DataType::u_integer) {
  test::CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, width, static_cast<uint32_t>(lines.size()), 1, 1, ZOT_ColorType::gray(), type);
  h.encode_type(ZOT_EncodeType::qv_rle());
  return test::run_chain(h, test::run_bytes(lines), build, unit);
}

// A parse failure is recorded but does not stop the test, and the comparison that follows then
// sees whatever lines were parsed.
std::vector<Runs> lines_of(const Outcome& o) {
  std::vector<Runs> lines;
  EXPECT_TRUE(test::parse_runs(o.bytes, &lines));
  return lines;
}

// The run mapping: enlargement maps [c, d] to [round(c r), round((d + 1) r) - 1]; reduction maps to
// half-open ranges, drops empty ones and merges those that touch or overlap.
Runs map_runs(const Runs& in, uint32_t s, uint32_t d) {
  // With 10 -> 4, r is 0.4: run {2, 3} gives a = round(0.8) = 1 and b = round(1.6) = 2, so it
  // becomes {1, 1}. Run {5, 5} gives 2 and 2 and vanishes.
  double r = static_cast<double>(d) / s;
  auto round = [](double x) { return static_cast<uint32_t>(std::trunc(x + 0.5)); };
  Runs out;
  for (auto [c, e] : in) {
    uint32_t a = round(c * r), b = round((e + 1.0) * r);
    if (a >= b) continue;
    // Joining is needed for reduction only. With r above 1 the gap of at least one pixel between
    // two runs stays at least one pixel wide, so their images cannot touch. With 10 -> 4, {2, 3}
    // and {5, 6} map to {1, 1} and {2, 2}, which join as {1, 2}.
    if (r <= 1.0 && !out.empty() && a <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, b - 1);
      continue;
    }
    out.push_back({a, b - 1});
  }
  return out;
}

// Picks the source line for each target line first and maps its runs afterwards. The run mapping
// looks at one line at a time, so the result holds for either order of the two passes.
std::vector<Runs> model(const std::vector<Runs>& in, uint32_t s, uint32_t dw, uint32_t dh) {
  std::vector<Runs> out;
  for (uint32_t row : test::centres(static_cast<uint32_t>(in.size()), dh))
    out.push_back(map_runs(in[row], s, dw));
  return out;
}

// The samples make_raster draws are all overwritten here; it serves to set the shape. The same
// seed gives the same page.
Raster bilevel(uint32_t w, uint32_t h, uint32_t seed) {
  Raster r = test::make_raster(w, h, 1, 1, false, seed);
  std::mt19937 rng(seed);
  // Runs of random lengths, and some white lines.
  for (uint32_t y = 0; y < h; ++y) {
    bool on = false;
    for (uint32_t x = 0; x < w; ++x) {
      if (rng() % 4 == 0) on = !on;
      r.at(x, y, 0) = y % 5 == 3 ? 0 : on;
    }
  }
  return r;
}

TEST(ScaleNNQVRLE, RunTables) {
  struct Case {
    uint32_t s, d;
    Runs in, out;
  };
  // The two 8 -> 4 rows with alternating pixels show the rounding of halves: {1, 1} maps to
  // round(0.5) = 1 and round(1.0) = 1 and is dropped, while {0, 0} maps to 0 and 1 and survives.
  // The odd pixels vanish and the even ones merge into a full line.
  const Case cases[] = {
      {8, 16, {{0, 0}, {2, 3}}, {{0, 1}, {4, 7}}},
      {3, 7, {{0, 2}}, {{0, 6}}},
      {10, 4, {{0, 0}, {2, 3}, {5, 5}, {7, 9}}, {{1, 1}, {3, 3}}},
      {10, 4, {{2, 3}, {5, 6}}, {{1, 2}}},
      {10, 4, {{0, 9}}, {{0, 3}}},
      {8, 4, {{1, 1}, {3, 3}, {5, 5}, {7, 7}}, {}},
      {8, 4, {{0, 0}, {2, 2}, {4, 4}, {6, 6}}, {{0, 3}}},
      {8, 4, {}, {}},
      {8, 16, {}, {}},
  };
  for (const Case& c : cases) {
    Outcome o = run_runs(
        {c.in}, c.s, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNNQVRLE(m).engine(e, c.d); });
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(lines_of(o), std::vector<Runs>{c.out}) << c.s << "->" << c.d;
    EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleWidthNNQVRLEEngine"});
  }
  // Height 10 -> 4 keeps lines 1, 3, 6, 8; 3 -> 7 repeats 0, 0, 1, 1, 1, 2, 2.
  std::vector<Runs> ten;
  // Line y holds the single pixel y, so a run in the output tells which source line it was taken
  // from. Width 12 leaves room for ten such pixels.
  for (uint32_t y = 0; y < 10; ++y) ten.push_back({{y, y}});
  Outcome o =
      run_runs(ten, 12, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightNNQVRLE(m).engine(e, 4); });
  EXPECT_EQ(lines_of(o), (std::vector<Runs>{{{1, 1}}, {{3, 3}}, {{6, 6}}, {{8, 8}}}));
  // The empty middle line checks that a line without runs is repeated like the others.
  std::vector<Runs> three = {{{0, 0}}, {}, {{2, 5}}};
  o = run_runs(three, 8,
               [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightNNQVRLE(m).engine(e, 7); });
  EXPECT_EQ(lines_of(o), (std::vector<Runs>{{{0, 0}}, {{0, 0}}, {}, {}, {}, {{2, 5}}, {{2, 5}}}));
}

TEST(ScaleNNQVRLE, EqualsTheRunModelOverSizesAndUnits) {
  const uint32_t sizes[] = {1, 2, 3, 5, 8, 13, 16, 33, 64};
  uint32_t seed = 1;
  for (uint32_t sw : sizes) {
    for (uint32_t dw : sizes) {
      // From nine source lines, these heights cover reduction, no change and enlargement.
      for (uint32_t dh : {1u, 4u, 9u, 20u}) {
        Raster page = bilevel(sw, 9, ++seed);
        std::vector<Runs> in = test::runs_of(test::packed(page));
        // One run takes eight bytes, two 32-bit values, so these sizes are multiples of a pair.
        // The result must not depend on where the units cut the data.
        for (uint32_t unit : {8u, 24u, 4096u}) {
          Outcome o = run_runs(
              in, sw, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, dw, dh); }, unit);
          ASSERT_EQ(o.status, 0) << o.text;
          EXPECT_EQ(lines_of(o), model(in, sw, dw, dh))
              << sw << "x9->" << dw << "x" << dh << " unit " << unit;
          EXPECT_EQ(o.leaked, 0);
        }
      }
    }
  }
}

// Scales one page twice, once as runs and once as packed pixels, and compares the two results
// sample by sample after bringing both into the same raster form.
TEST(ScaleNNQVRLE, AgreesWithRawNearestNeighbourAwayFromTies) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {
      {97, 61, 40, 25}, {97, 61, 200, 130}, {64, 48, 21, 70}, {50, 50, 33, 17}, {300, 20, 100, 7}};
  for (const Case& c : cases) {
    Raster page = bilevel(c.sw, c.sh, c.sw + c.dh);
    Outcome rle = run_runs(test::runs_of(test::packed(page)), c.sw, [&](ZOT_Manager* m, ZOT_Engine* e) {
      return ZOT_ScaleNN(m).engine(e, c.dw, c.dh);
    });
    Outcome raw = test::run_raster(
        page, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, c.dw, c.dh); });
    ASSERT_EQ(rle.status, 0) << rle.text;
    ASSERT_EQ(raw.status, 0) << raw.text;
    test::Raster runs_raster;
    ASSERT_TRUE(test::raster_of(lines_of(rle), c.dw, &runs_raster));
    Raster from_runs = test::from_packed(runs_raster, false);
    ZOT_DefaultManager m;
    ZOT_Header h(&m);
    // The header describing the raster from the runs also serves to unpack the raw output, since
    // both have the target size and one bit per sample.
    test::describe(h, from_runs);
    Raster from_pixels = test::unpack(raw.bytes, h);
    // Raw pixels take the centre's pixel when the centre is a boundary; run ends round the other way.
    for (uint32_t x = 0; x < c.dw; ++x) {
      // The centre of target pixel x lies at (2x + 1) * sw / (2 * dw) and is a pixel boundary when
      // that divides evenly. With 64 -> 21, x = 10 gives 1344 / 42 = 32: raw scaling takes pixel
      // 32, but a run starting there begins at round(10.5) = 11, leaving x = 10 to pixel 31. Only
      // columns are skipped, so the choice of lines must agree throughout.
      if ((uint64_t{2 * x + 1} * c.sw) % (2 * uint64_t{c.dw}) == 0) continue;
      for (uint32_t y = 0; y < c.dh; ++y) {
        ASSERT_EQ(from_runs.at(x, y, 0), from_pixels.at(x, y, 0))
            << c.sw << "->" << c.dw << " at " << x << "," << y;
      }
    }
  }
}

TEST(ScaleNNQVRLE, PassOrderSameSizeAndRefusals) {
  std::vector<Runs> page(6, Runs{{1, 2}});
  // From 8x6 to 20x3, height first leaves 8x3 between the passes, where width first would leave
  // 20x6. The next case, 4x9, turns this round: 4x6 against 8x9.
  Outcome o =
      run_runs(page, 8, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, 20, 3); });
  EXPECT_EQ(o.engines,
            (std::vector<std::string>{"ZOT_ScaleHeightNNQVRLEEngine", "ZOT_ScaleWidthNNQVRLEEngine"}));
  o = run_runs(page, 8, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, 4, 9); });
  EXPECT_EQ(o.engines,
            (std::vector<std::string>{"ZOT_ScaleWidthNNQVRLEEngine", "ZOT_ScaleHeightNNQVRLEEngine"}));
  o = run_runs(page, 8, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, 8, 6); });
  // With the size unchanged, the builder must hand back the engine it was given and add no pass.
  EXPECT_TRUE(o.engine_is_source);
  struct Case {
    const char* what;
    test::ChainBuilder build;
    const ZOT_DataType* type;
    uint32_t status;
    const char* text;
  };
  // The expected texts name the reporting function without the NN that the engine names above
  // carry. The last case also pins the order for a zero target: the height pass is the one that
  // reports.
  const Case cases[] = {
      {"width 0", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNNQVRLE(m).engine(e, 0); },
       ZOT_DataType::u_integer, 0x80800000, "ZOT_ScaleWidthQVRLEEngine::initiate()"},
      {"height 0", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightNNQVRLE(m).engine(e, 0); },
       ZOT_DataType::u_integer, 0x80800000, "ZOT_ScaleHeightQVRLEEngine::initiate()"},
      {"data type unknown",
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNNQVRLE(m).engine(e, 3); },
       ZOT_DataType::unknown, 0x81000000, "ZOT_ScaleWidthQVRLEEngine::initiate()"},
      {"zero target through ScaleNN",
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, 0, 0); }, ZOT_DataType::u_integer,
       0x80800000, "ZOT_ScaleHeightQVRLEEngine::initiate()"},
  };
  for (const Case& c : cases) {
    o = run_runs(page, 8, c.build, 4096, c.type);
    // The refusal must come while the chain is being built, before a line is pulled.
    EXPECT_FALSE(o.built) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(o.status), c.status) << c.what << " " << o.text;
    EXPECT_EQ(o.text, c.text) << c.what;
    EXPECT_EQ(o.leaked, 0) << c.what;
  }
  // A width whose largest line does not fit a 32-bit unit.
  for (bool width_pass : {true, false}) {
    // Alternating pixels give the most runs: 0x7FFFFFFC pairs of eight bytes for this width, far
    // above 32 bits. The page itself holds one short run per line, so the refusal has to follow
    // from the declared width, not from the data.
    o = run_runs(page, 0xFFFFFFF8, [&](ZOT_Manager* m, ZOT_Engine* e) {
      return width_pass ? ZOT_ScaleWidthNNQVRLE(m).engine(e, 5) : ZOT_ScaleHeightNNQVRLE(m).engine(e, 2);
    });
    EXPECT_EQ(static_cast<uint32_t>(o.status), 0x81000000u) << o.text;
    EXPECT_EQ(o.leaked, 0);
  }
  // A raw source given to the run-length engine directly.
  Raster raw = bilevel(8, 4, 1);
  o = test::run_raster(raw,
                       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNNQVRLE(m).engine(e, 3); });
  EXPECT_EQ(static_cast<uint32_t>(o.status), 0x81000000u);
}

TEST(ScaleNNQVRLE, DamagedRunsAreReportedNotWritten) {
  // Copies the values in the byte order of the machine, two to a run.
  auto bytes_of = [](std::vector<uint32_t> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  // A pair of these values ends a line, so an undamaged page of two lines holds two such pairs.
  const uint32_t E = 0xFFFFFFFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The page is eight wide and two high. The last valid pixel is 7, so {2, 8} is one too far; {1,
  // 2} and {3, 4} should have been one run; and eight pixels hold at most four separate runs.
  // "Data ends early" lacks the end of the second line, and "half a pair" stops after one value of
  // an end pair.
  const Case cases[] = {
      {"run past the width", bytes_of({2, 8, E, E, E, E})},
      {"start after end", bytes_of({5, 3, E, E, E, E})},
      {"runs out of order", bytes_of({5, 6, 1, 2, E, E, E, E})},
      {"touching runs", bytes_of({1, 2, 3, 4, E, E, E, E})},
      {"more runs than the width holds", bytes_of({0, 0, 2, 2, 4, 4, 6, 6, 8, 8, E, E, E, E})},
      {"data ends early", bytes_of({1, 2, E, E})},
      {"half a pair", std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // The height pass must report the same damage, although it has no need to change the runs in a
    // line.
    for (bool width_pass : {true, false}) {
      test::CountingManager m;
      ZOT_Header h(&m);
      test::describe(h, 8, 2, 1, 1, ZOT_ColorType::gray());
      h.encode_type(ZOT_EncodeType::qv_rle());
      Outcome o = test::run_chain(
          h, c.bytes,
          [&](ZOT_Manager* mm, ZOT_Engine* e) {
            return width_pass ? ZOT_ScaleWidthNNQVRLE(mm).engine(e, 16)
                              : ZOT_ScaleHeightNNQVRLE(mm).engine(e, 5);
          },
          4096);
      EXPECT_EQ(static_cast<uint32_t>(o.status), 0x80400000u) << c.what << " " << o.text;
      EXPECT_EQ(o.leaked, 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace zot

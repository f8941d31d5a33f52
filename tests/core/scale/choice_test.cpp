// Which engines each operation builds for a (size, target, bits, encode type), bad sizes refused with
// a status word, palette pages through the arithmetic scalers, and allocation failures at every step.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scale/scale.h"
#include "core/scale/scale_engine.h"
#include "core/scale/scale_nn.h"
#include "scale_support.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::Outcome;

// name() indexes its array with these values, so a new operation needs an entry at the same place
// there as well as a case in apply().
enum class Op { nn, pp, cc, width_nn, width_pp, height_pp, ss_huge_block };

// Single-axis operations use only their own target and ignore the other one, and ss_huge_block
// ignores both. The area passes are asked for fixed point here, whereas pp and cc get no such
// argument and pick the arithmetic themselves.
ZOT_Engine* apply(Op op, ZOT_Manager* m, ZOT_Engine* e, uint32_t w, uint32_t h) {
  switch (op) {
    case Op::nn:
      return ZOT_ScaleNN(m).engine(e, w, h);
    case Op::pp:
      return ZOT_ScalePP(m).engine(e, w, h);
    case Op::cc:
      return ZOT_ScaleCC(m).engine(e, w, h);
    case Op::width_nn:
      return ZOT_ScaleWidthNN(m).engine(e, w);
    case Op::width_pp:
      return ZOT_ScaleWidthPP(m).engine(e, w, true);
    case Op::height_pp:
      return ZOT_ScaleHeightPP(m).engine(e, h, true);
    case Op::ss_huge_block:
      return ZOT_ScaleSS(m).engine(e, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1);
  }
  return nullptr;
}

const char* name(Op op) {
  const char* names[] = {"NN", "PP", "CC", "WidthNN", "WidthPP", "HeightPP", "SS"};
  return names[static_cast<int>(op)];
}

struct Source {
  uint32_t w, h;
  uint16_t bits, spp;
  bool qv_rle = false;
  // Zero means no palette. Otherwise this is the depth of the palette's colours, which is
  // independent of bits, the depth of the stored indices.
  uint16_t palette_bits = 0;  // 8 or 16 for a palette image
};

// Builds a source image, applies one operation and returns what came out. fail_at selects the
// allocation that is to fail, counted from 1; the default of 0 is used where the build should run
// undisturbed.
Outcome run(const Source& s, Op op, uint32_t w, uint32_t h, uint64_t fail_at = 0) {
  // Declared before the header and the palette, which are given its address, so that it is
  // destroyed after them.
  test::CountingManager m;
  ZOT_Header header(&m);
  test::describe(header, s.w, s.h, s.bits, s.spp,
                 s.palette_bits || s.spp == 3 ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray());
  std::vector<uint8_t> bytes;
  if (s.qv_rle) {
    header.encode_type(ZOT_EncodeType::qv_rle());
    bytes = test::run_bytes(std::vector<test::Runs>(s.h, test::Runs{{0, 0}}));
  } else {
    // The fill is arbitrary: callers of run() compare engines, sizes, status and leaks, but not
    // pixels.
    bytes.assign(static_cast<size_t>(header.line_bytes()) * s.h, 0x5A);
  }
  if (s.palette_bits != 0) {
    ZOT_Header::ZOT_Palette p(&m);
    p.bits(s.palette_bits);
    p.channels(3);
    // One colour for each value an index of this depth can take, so whatever the fill yields has
    // an entry: 16 colours for 4 bits, 256 for 8.
    p.count(1u << s.bits);
    std::vector<uint8_t> colours(static_cast<size_t>(p.byte_size()));
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 5);
    p.value(colours.data(), colours.size());
    header.palette(p);
  }
  return test::run_chain(
      header, bytes, [&](ZOT_Manager* mm, ZOT_Engine* e) { return apply(op, mm, e, w, h); },
      s.qv_rle ? 4096 : 0, 0, fail_at);
}

// A target of 0 has to count as not exact instead of being divided by, and 0xFFFFFFFF / 1 shows
// that the factor may use the full 32 bits.
TEST(ScaleChoice, ExactRatiosAndSafeIndices) {
  struct Ratio {
    uint32_t source, target;
    bool exact;
    uint32_t k;
  };
  const Ratio ratios[] = {{300, 100, true, 3},
                          {301, 100, false, 0},
                          {200, 100, true, 2},
                          {7, 0, false, 0},
                          {0xFFFFFFFF, 1, true, 0xFFFFFFFF},
                          {0xFFFFFFFF, 0xFFFFFFFE, false, 0},
                          {10, 3, false, 0},
                          {5, 5, true, 1}};
  for (const Ratio& r : ratios) {
    uint32_t k = 0;
    EXPECT_EQ(is_exact_ratio(r.source, r.target, &k), r.exact) << r.source << "/" << r.target;
    // The factor is compared only for exact ratios; what k holds after a refusal is left open.
    if (r.exact) {
      EXPECT_EQ(k, r.k) << r.source << "/" << r.target;
    }
  }
  // Running positions past the last pixel, or not numbers at all, become valid indices.
  EXPECT_EQ(clamp_index(2.9999, 9), 2u);
  // The second argument is the last valid index, not the count, so 9.5 gives 9 and not 8.
  EXPECT_EQ(clamp_index(9.5, 9), 9u);
  EXPECT_EQ(clamp_index(1e300, 9), 9u);
  EXPECT_EQ(clamp_index(-0.5, 9), 0u);
  // Comparisons with NaN are false, so a plain test for "greater than the last index" would let it
  // through to a conversion that C++ leaves undefined.
  EXPECT_EQ(clamp_index(std::nan(""), 9), 9u);
  EXPECT_EQ(clamp_index(5e9, 0xFFFFFFFF), 0xFFFFFFFFu);
}

// Checks the choice of engines by their names, in the order data passes through them, together
// with the resulting size and format. A changed choice fails here even if the pixels stay the
// same.
TEST(ScaleChoice, EnginesBuiltForEachSizeTargetBitsAndEncodeType) {
  struct Case {
    Source src;
    Op op;
    uint32_t w, h;
    std::vector<std::string> engines;  // empty: the source itself
  };
  // Near pairs show where a choice turns. 300x200 to 100x100 has whole ratios 3 and 2 and
  // sub-samples, while a width of 301 has none and takes the general shrink engine. With pp, a
  // shrinking height puts the height engine first; 300x200 to 100x300 starts with the width
  // instead.
  const Case cases[] = {
      {{300, 200, 8, 1}, Op::nn, 100, 100, {"ZOT_ScaleSSEngine<uint8>"}},
      {{300, 200, 16, 3}, Op::nn, 100, 100, {"ZOT_ScaleSSEngine<uint16>"}},
      {{301, 200, 8, 1}, Op::nn, 100, 100, {"ZOT_ScaleShrinkNNEngine<uint8>"}},
      {{300, 300, 1, 1}, Op::nn, 100, 100, {"ZOT_ScaleShrinkNNEngine<uint8>"}},
      {{300, 300, 1, 1, true},
       Op::nn,
       100,
       100,
       {"ZOT_ScaleHeightNNQVRLEEngine", "ZOT_ScaleWidthNNQVRLEEngine"}},
      {{300, 300, 8, 1}, Op::nn, 100, 300, {"ZOT_ScaleWidthNNEngine"}},
      {{100, 50, 8, 1},
       Op::nn,
       300,
       25,
       {"ZOT_ScaleHeightNNEngine", "ZOT_ScaleWidthIRE8xNBitsEngine<uint8>"}},
      {{10, 10, 1, 1}, Op::nn, 30, 20, {"ZOT_ScaleWidthIRE1BitEngine", "ZOT_ScaleHeightIREEngine"}},
      {{10, 10, 8, 1, false, 8}, Op::nn, 15, 5, {"ZOT_ScaleHeightNNEngine", "ZOT_ScaleWidthNNEngine"}},
      {{10, 10, 8, 3}, Op::nn, 10, 10, {}},
      {{1, 5, 8, 1}, Op::width_pp, 7, 5, {"ZOT_ScaleWidthIRE8xNBitsEngine<uint8>"}},
      {{1000, 4, 8, 1}, Op::width_pp, 250, 4, {"ZOT_ScaleWidthIAREngine<uint8,uint32>"}},
      {{1000, 4, 8, 1}, Op::width_pp, 300, 4, {"ZOT_ScaleWidthPPREngine<uint8,fixed>"}},
      {{300, 4, 8, 1}, Op::width_pp, 1000, 4, {"ZOT_ScaleWidthPPEEngine<uint8,fixed>"}},
      {{5, 1, 8, 1}, Op::height_pp, 5, 9, {"ZOT_ScaleHeightIREEngine"}},
      {{300, 200, 8, 3},
       Op::pp,
       150,
       100,
       {"ZOT_ScaleHeightIAREngine<uint8,uint32>", "ZOT_ScaleWidthIAREngine<uint8,uint32>"}},
      {{300, 200, 16, 1},
       Op::pp,
       1000,
       150,
       {"ZOT_ScaleHeightPPREngine<uint16,double>", "ZOT_ScaleWidthPPEEngine<uint16,double>"}},
      {{300, 200, 8, 1},
       Op::pp,
       100,
       300,
       {"ZOT_ScaleWidthIAREngine<uint8,uint32>", "ZOT_ScaleHeightPPEEngine<uint8,fixed>"}},
      {{300, 200, 8, 1}, Op::pp, 300, 200, {}},
      {{100, 80, 8, 3},
       Op::cc,
       250,
       200,
       {"ZOT_ScaleWidthCCEngine<uint8,fixed>", "ZOT_ScaleHeightCCEngine<uint8,fixed>"}},
      {{100, 80, 16, 1},
       Op::cc,
       250,
       40,
       {"ZOT_ScaleHeightCCEngine<uint16,double>", "ZOT_ScaleWidthCCEngine<uint16,double>"}},
      {{1, 80, 8, 1}, Op::cc, 3, 80, {"ZOT_ScaleWidthIRE8xNBitsEngine<uint8>"}},
      // Palette pages: expanded to their colours before an arithmetic scaler, kept as they are otherwise.
      {{300, 200, 8, 1, false, 8},
       Op::pp,
       100,
       50,
       {"ZOT_ExpandPaletteEngine", "ZOT_ScaleHeightIAREngine<uint8,uint32>",
        "ZOT_ScaleWidthIAREngine<uint8,uint32>"}},
      {{30, 20, 4, 1, false, 8},
       Op::pp,
       70,
       9,
       {"ZOT_ExpandPaletteEngine", "ZOT_ScaleHeightPPREngine<uint8,fixed>",
        "ZOT_ScaleWidthPPEEngine<uint8,fixed>"}},
      {{30, 20, 8, 1, false, 16},
       Op::cc,
       70,
       50,
       {"ZOT_ExpandPaletteEngine", "ZOT_ScaleWidthCCEngine<uint16,double>",
        "ZOT_ScaleHeightCCEngine<uint16,double>"}},
      {{30, 20, 8, 1, false, 8}, Op::pp, 30, 20, {}},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.src, c.op, c.w, c.h);
    std::string what = std::string(name(c.op)) + " " + std::to_string(c.src.w) + "x" +
                       std::to_string(c.src.h) + "@" + std::to_string(c.src.bits) +
                       (c.src.qv_rle ? " qv_rle" : "") + (c.src.palette_bits ? " palette" : "") + " -> " +
                       std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(o.status, 0) << what << " " << o.text;
    EXPECT_EQ(o.engines, c.engines) << what;
    // An empty list means that nothing was to be done, and then the creator must hand back the
    // source engine itself.
    EXPECT_EQ(o.engine_is_source, c.engines.empty()) << what;
    EXPECT_EQ(o.width, c.w) << what;
    EXPECT_EQ(o.height, c.h) << what;
    // After expansion a pixel has three samples at the palette's depth, even if the indices had 4
    // bits. Nearest neighbour is left out because it copies indices and mixes no values.
    if (c.src.palette_bits != 0 && c.op != Op::nn && !c.engines.empty()) {
      EXPECT_EQ(o.spp, 3) << what;
      EXPECT_EQ(o.bits, c.src.palette_bits) << what;
    }
    EXPECT_EQ(o.leaked, 0) << what;
  }
}

TEST(ScaleChoice, PaletteExpansionGivesEachIndexItsColour) {
  // A 2-bit palette image, one line of indices 0 1 2 3 3 2 1 0 and a flat line of 2; 2x reduction in height
  // through the average engine shows the colours, not the indices.
  test::CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 8, 2, 2, 1, ZOT_ColorType::s_rgb());
  ZOT_Header::ZOT_Palette p(&m);
  p.bits(8), p.channels(3), p.count(4);
  const uint8_t colours[12] = {0, 0, 0, 10, 20, 30, 100, 110, 120, 200, 210, 220};
  p.value(colours, 12);
  h.palette(p);
  // Two bits per pixel, highest bits first: 0x1B is 00 01 10 11, 0xE4 is 11 10 01 00, and 0xAA is
  // four times index 2.
  std::vector<uint8_t> bytes = {0x1B, 0xE4, 0xAA, 0xAA};
  Outcome o = test::run_chain(h, bytes,
                              [](ZOT_Manager* mm, ZOT_Engine* e) { return ZOT_ScalePP(mm).engine(e, 8, 1); });
  ASSERT_EQ(o.status, 0) << o.text;
  std::vector<uint8_t> want;
  const int index[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  // Averages colours, not indices. Pixel 0 joins index 0 with index 2 and gives 50, 55, 60;
  // averaging the indices would give index 1, which is 10, 20, 30.
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 3; ++c)
      want.push_back(static_cast<uint8_t>((colours[index[x] * 3 + c] + colours[2 * 3 + c] + 1) / 2));
  EXPECT_EQ(o.bytes, want);
}

// A refused size must leave no engine, a status word, the name of the place that refused it, and
// no leaked memory.
TEST(ScaleChoice, BadSizesAreRefusedWithAStatusWord) {
  struct Case {
    Source src;
    Op op;
    uint32_t w, h;
    uint32_t status;
    const char* text;
  };
  // Zero is tried on each axis, since the stage that notices it differs by operation. Among the
  // large targets, 0x7FFFFFFF pixels of three bytes need 6442450941 bytes for one line, which is
  // more than 32 bits can hold.
  const Case cases[] = {
      {{30, 20, 8, 1}, Op::nn, 0, 0, 0x80800000, "ZOT_ScaleNN::engine()"},
      {{30, 20, 8, 1}, Op::nn, 0, 40, 0x80800000, "ZOT_ScaleNN::engine()"},
      {{30, 20, 8, 1}, Op::nn, 10, 0, 0x80800000, "ZOT_ScaleNN::engine()"},
      {{30, 20, 8, 1}, Op::width_nn, 0, 20, 0x80800000, "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()"},
      {{30, 20, 8, 1}, Op::pp, 0, 20, 0x80800000, "ZOT_ScaleWidthPP::engine()"},
      {{30, 20, 8, 1}, Op::pp, 10, 0, 0x80800000, "ZOT_ScaleHeightPP::engine()"},
      {{30, 20, 8, 1}, Op::cc, 0, 20, 0x80800000, "ZOT_ScaleWidthEngine::initiate()"},
      {{30, 20, 16, 1}, Op::cc, 30, 0, 0x80800000, "ZOT_ScaleHeightEngine::initiate()"},
      // Targets whose lines or planes do not fit 32-bit sizes.
      {{1, 2, 8, 1}, Op::nn, 0x80000000, 2, 0x80800000, "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()"},
      {{10, 10, 8, 3}, Op::pp, 0x7FFFFFFF, 10, 0x80800000, "ZOT_ScaleWidthEngine::initiate()"},
      {{10, 10, 16, 1}, Op::cc, 10, 0xFFFFFFFF, 0x80800000, "ZOT_ScaleHeightEngine::initiate()"},
      {{10, 10, 8, 1}, Op::nn, 7, 0xFFFFFFF1, 0x80800000, "ZOT_ScaleHeightEngine::initiate()"},
      {{10, 3, 8, 1}, Op::nn, 10, 0xFFFFFFF0, 0x80800000, "ZOT_ScaleHeightIREEngine::initiate()"},
      // The line fits, but its index table (4 bytes per target pixel) does not: the manager refuses it.
      {{2, 2, 1, 1},
       Op::nn,
       0x7FFFFFFF,
       2,
       0x80010000,
       "ZOT_ManagerImpl::allocate() - 8589934588 [bytes] required."},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.src, c.op, c.w, c.h);
    std::string what = std::string(name(c.op)) + " -> " + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_FALSE(o.built) << what;
    // The cast makes the comparison unsigned, because the expected words have their top bit set.
    EXPECT_EQ(static_cast<uint32_t>(o.status), c.status) << what << " " << o.text;
    // The exact text pins down which stage refused, so a check that moves to another class shows
    // up here although the status stays the same.
    EXPECT_EQ(o.text, c.text) << what;
    EXPECT_EQ(o.leaked, 0) << what;
  }
}

// White input must come out white however many samples fall into one output. For 50000->7 the step
// is 7142.86 and its inverse is 0.57 in units of 1/4096; rounded to 1, that would miss 255 by far,
// so plain fixed point cannot pass.
TEST(ScaleChoice, HugeRatiosStillGiveFullScale) {
  struct Case {
    Source src;
    Op op;
    uint32_t w, h;
  };
  // Sub-sampling blocks near 2^32 keep one pixel (the sum that sizes the target would wrap in 32 bits).
  const Case cases[] = {{{70001, 3, 16, 1}, Op::pp, 3, 1},       {{65537, 2, 16, 1}, Op::pp, 2, 1},
                        {{50000, 2, 8, 3}, Op::pp, 7, 1},        {{9000, 3, 8, 1}, Op::cc, 2, 1},
                        {{3, 3, 8, 1}, Op::ss_huge_block, 1, 1}, {{100000, 2, 8, 1}, Op::nn, 1, 1}};
  for (const Case& c : cases) {
    test::CountingManager m;
    ZOT_Header h(&m);
    test::describe(h, c.src.w, c.src.h, c.src.bits, c.src.spp,
                   c.src.spp == 3 ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray());
    // Built here and not through run(), because the pixels are compared and need full-scale
    // samples, for which 0xFF bytes serve at 8 as well as at 16 bits.
    std::vector<uint8_t> bytes(static_cast<size_t>(h.line_bytes()) * c.src.h, 0xFF);
    Outcome o = test::run_chain(h, bytes,
                                [&](ZOT_Manager* mm, ZOT_Engine* e) { return apply(c.op, mm, e, c.w, c.h); });
    EXPECT_EQ(o.status, 0) << name(c.op) << " " << c.src.w << " " << o.text;
    EXPECT_EQ(o.width, c.w);
    EXPECT_EQ(o.bytes, std::vector<uint8_t>(size_t{c.w} * c.h * c.src.spp * c.src.bits / 8, 0xFF))
        << name(c.op) << " " << c.src.w;
  }
}

// Repeats the same build while the failing allocation moves on by one, so the error path behind
// each allocation is taken once.
TEST(ScaleChoice, AllocationFailuresAnywhereAreReportedAndLeakNothing) {
  struct Case {
    Source src;
    Op op;
    uint32_t w, h;
  };
  const Case cases[] = {{{37, 23, 8, 3}, Op::pp, 11, 50},          {{37, 23, 16, 1}, Op::cc, 80, 9},
                        {{37, 23, 8, 1}, Op::nn, 11, 50},          {{37, 23, 1, 1, true}, Op::nn, 80, 9},
                        {{30, 20, 4, 1, false, 8}, Op::pp, 70, 9}, {{12, 12, 1, 1}, Op::nn, 100, 5}};
  for (const Case& c : cases) {
    uint64_t k = 1;
    // Has no end condition of its own: the loop stops at the first k beyond the last allocation,
    // where nothing fails and the status is 0.
    for (;; ++k) {
      Outcome o = run(c.src, c.op, c.w, c.h, k);
      // Stands before the exit so that the final, successful run is checked for leaks too.
      ASSERT_EQ(o.leaked, 0) << name(c.op) << " failing allocation " << k;
      if (o.status == 0) break;
      EXPECT_EQ(static_cast<uint32_t>(o.status), 0x80010000u)
          << name(c.op) << " failing allocation " << k << " " << o.text;
      // Ends the loop if the status never becomes 0, for example when a failure is reported for a
      // reason other than memory.
      ASSERT_LT(k, 500u);
    }
    // k is one more than the number of failures seen, so at least two allocations must have
    // failed; a case that allocates nothing would prove nothing.
    EXPECT_GT(k, 2u) << name(c.op);
  }
}

}  // namespace
}  // namespace zot

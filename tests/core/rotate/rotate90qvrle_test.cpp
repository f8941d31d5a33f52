// Rotation of run-length lines: the worked 4 x 3 example, equality with the raw rotation of the same
// page, and damaged run lists refused before a run column is used.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/rotate/rotate90.h"
#include "core/rotate/rotate90qvrle.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;
using test::Runs;

// Output lines of the run-length rotation of `lines` (width x lines.size()), source units of `unit`
// bytes; empty with the failure in *why.
std::vector<Runs> rotate_runs(const std::vector<Runs>& lines, uint32_t width, int32_t angle, uint32_t unit,
                              std::string* why, uint32_t* out_width = nullptr) {
  CountingManager m;
  std::vector<Runs> got;
  {
    ZOT_Engine* source =
        test::run_source(&m, width, static_cast<uint32_t>(lines.size()), test::run_bytes(lines), unit);
    ZOT_Engine* e = ZOT_Rotate90(&m).engine(source, angle);
    std::vector<uint8_t> bytes;
    // The engine ends once it has delivered everything: its header is read before.
    uint32_t height = e != nullptr ? e->header()->height() : 0;
    if (out_width != nullptr && e != nullptr) *out_width = e->header()->width();
    if (e == nullptr || !test::pull(e, &bytes) || !m.ok()) {
      *why = test::status_text(m);
    } else if (!test::parse_runs(bytes, &got) || got.size() != height) {
      *why = "not a run-length image of the header's height";
    }
    m.finish();
  }
  if (m.memory().outstanding() != 0) *why = "memory left after the request";
  return got;
}

// The raw rotation of the same pixels, as the reference for the run-length one.
Raster rotate_raw(const Raster& src, int32_t angle) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, src);
  Raster got;
  ZOT_Engine* e = ZOT_Rotate90(&m).engine(test::raster_source(&m, h, src.bytes), angle);
  EXPECT_TRUE(e != nullptr && test::pull_raster(e, &got)) << test::status_text(m);
  m.finish();
  return got;
}

TEST(Rotate90QVRLE, TurnsTheWorkedFourByThreeImage) {
  const std::vector<Runs> image = {{{0, 1}}, {{1, 3}}, {{0, 0}}};
  struct Case {
    int32_t angle;
    std::vector<Runs> want;
  };
  const Case cases[] = {
      {90, {{{0, 0}, {2, 2}}, {{1, 2}}, {{1, 1}}, {{1, 1}}}},
      {270, {{{1, 1}}, {{1, 1}}, {{0, 1}}, {{0, 0}, {2, 2}}}},
      {-90, {{{1, 1}}, {{1, 1}}, {{0, 1}}, {{0, 0}, {2, 2}}}},
      {180, {{{3, 3}}, {{0, 2}}, {{2, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    std::string why;
    EXPECT_EQ(rotate_runs(image, 4, c.angle, 8, &why), c.want);
    EXPECT_TRUE(why.empty()) << why;
  }
}

TEST(Rotate90QVRLE, GivesThePixelsOfTheRawRotation) {
  struct Page {
    uint32_t width, height;
    int density;  // percent of set pixels; runs of random length
  };
  const Page pages[] = {{1, 1, 100}, {13, 7, 50}, {64, 130, 30}, {211, 97, 5}, {300, 41, 90}};
  uint32_t seed = 3;
  for (const Page& p : pages) {
    std::mt19937 random(seed++);
    Raster page(p.width, p.height, 1, 1);
    for (uint32_t y = 0; y < p.height; ++y) {
      for (uint32_t x = 0; x < p.width;) {
        uint32_t run = 1 + random() % 12;
        bool set = static_cast<int>(random() % 100) < p.density;
        for (uint32_t k = 0; k < run && x < p.width; ++k, ++x) page.set(x, y, 0, set ? 1 : 0);
      }
    }
    const std::vector<Runs> lines = test::runs_of(page);
    for (int32_t angle : {90, 180, 270, 450}) {
      // Units of one pair, of three pairs and of the longest line: lines split anywhere.
      for (uint32_t unit : {8u, 24u, (p.width + 1) / 2 * 8 + 8}) {
        SCOPED_TRACE(testing::Message()
                     << p.width << " x " << p.height << ", " << angle << " degrees, units of " << unit);
        std::string why;
        uint32_t width = 0;
        std::vector<Runs> got = rotate_runs(lines, p.width, angle, unit, &why, &width);
        ASSERT_TRUE(why.empty()) << why;
        Raster pixels;
        ASSERT_TRUE(test::raster_of(got, width, &pixels));
        EXPECT_TRUE(pixels.bytes == rotate_raw(page, angle).bytes);
        // The rotation writes runs the way the format wants them: ascending, apart.
        EXPECT_EQ(got, test::runs_of(pixels));
      }
    }
  }
}

TEST(Rotate90QVRLE, AnglesFollowTheRightAngleRule) {
  const std::vector<Runs> image = {{{0, 1}}, {{1, 3}}, {{0, 0}}};
  for (int32_t angle : {0, 720, -360}) {
    CountingManager m;
    ZOT_Engine* source = test::run_source(&m, 4, 3, test::run_bytes(image), 8);
    EXPECT_EQ(ZOT_Rotate90QVRLE(&m).engine(source, angle), source);
  }
  CountingManager m;
  ZOT_Engine* source = test::run_source(&m, 4, 3, test::run_bytes(image), 8);
  EXPECT_EQ(ZOT_Rotate90(&m).engine(source, 45), nullptr);
  EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_STREQ(m.status().function(), "ZOT_Rotate90QVRLE::engine()");
}

TEST(Rotate90QVRLE, RefusesRawLinesGivenDirectly) {
  CountingManager m;
  {
    ZOT_Header h(&m);
    test::describe(h, 8, 2, 1, 1, ZOT_ColorType::gray());
    ZOT_Engine* source = test::raster_source(&m, h, {0, 0});
    EXPECT_EQ(ZOT_Rotate90QVRLE(&m).engine(source, 90), nullptr);
    EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_unsupported);
    EXPECT_STREQ(m.status().function(), "ZOT_Rotate90QVRLEEngine::initiate()");
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Runs are columns of the output at the quarter turns: one that reaches past the width, or a run list
// that is not ascending with gaps, must be reported as damaged data before it indexes anything.
TEST(Rotate90QVRLE, RefusesDamagedRunListsAsDamagedData) {
  const uint32_t width = 10;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t unit;
  };
  auto pairs = [](std::vector<uint32_t> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  const uint32_t end = 0xFFFFFFFFu;
  const Case cases[] = {
      {"end past the width", pairs({2, 10, end, end, end, end}), 8},
      {"start past the width", pairs({0, 1, end, end, 4000000000u, 4000000001u, end, end}), 8},
      {"start after end", pairs({5, 4, end, end, end, end}), 8},
      {"overlapping runs", pairs({1, 4, 3, 6, end, end, end, end}), 8},
      {"touching runs", pairs({1, 4, 5, 6, end, end, end, end}), 8},
      {"descending runs", pairs({6, 7, 1, 2, end, end, end, end}), 8},
      {"a stray closing value", pairs({1, end, end, end, end, end}), 8},
      {"data ending inside a line", pairs({1, 2, end, end, 3, 4}), 8},
      {"a trailing half pair", pairs({1, 2, end, end, end, end, 7}), 12},
  };
  for (const Case& c : cases) {
    for (int32_t angle : {90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << angle << " degrees");
      CountingManager m;
      {
        ZOT_Engine* e = ZOT_Rotate90(&m).engine(test::run_source(&m, width, 2, c.bytes, c.unit), angle);
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> out;
        test::pull(e, &out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_corrupt_data) << test::status_text(m);
        m.finish();
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(Rotate90QVRLE, EveryAllocationFailureEndsCleanly) {
  Raster page(37, 29, 1, 1);
  page.randomise(11, false);
  const std::vector<uint8_t> bytes = test::run_bytes(test::runs_of(page));
  for (int32_t angle : {90, 180}) {
    SCOPED_TRACE(angle);
    test::sweep_allocation_failures([&](CountingManager& m) {
      ZOT_Engine* e = ZOT_Rotate90(&m).engine(test::run_source(&m, 37, 29, bytes, 64), angle);
      std::vector<uint8_t> out;
      bool pulled = e != nullptr && test::pull(e, &out);
      return m.finish() && pulled;
    });
  }
}

}  // namespace
}  // namespace zot

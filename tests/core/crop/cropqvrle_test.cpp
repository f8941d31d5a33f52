// Cropping of run-length lines: the worked window, equality with the raw crop of the same page,
// clipping, and damaged run lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crop/crop.h"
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

// Runs crops of run-length pages through ZOT_Crop and checks the resulting run lists against
// hand-worked windows, a raw crop of the same page and expected status texts. Each crop gets its
// own manager, and the chain is built over an in-memory source, pulled and finished before the
// memory balance is read. Runs are inclusive pairs of first and last column, counted from the
// window's left edge in the output, and a pair of 0xFFFFFFFF values closes each line. An empty why
// therefore means that the crop succeeded and left no memory behind.
struct Cropped {
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;
  bool same_engine = false;
  std::string why;
};

Cropped crop_runs(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t unit,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Cropped r;
  CountingManager m;
  {
    ZOT_Engine* source = test::run_source(&m, width, height, bytes, unit);
    ZOT_Engine* e = ZOT_Crop(&m).engine(source, x, y, w, h);
    r.same_engine = e == source;
    if (e != nullptr) {
      r.width = e->header()->width();
      r.height = e->header()->height();
    }
    // A refused crop gives a null engine and is never pulled. The manager's own status is checked
    // too, so an error recorded during a pull that reports success still fills why.
    if (e == nullptr || !test::pull(e, &r.bytes) || !m.ok()) r.why = test::status_text(m);
    m.finish();
  }
  // The balance only means something after finish() and the end of the inner block. A leak
  // replaces any earlier status text.
  if (m.memory().outstanding() != 0) r.why = "memory left after the request";
  return r;
}

// The reference goes through the same creator with a raw source. clean() clears the padding after
// the last column, so only pixels are compared.
Raster crop_raw(const Raster& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  CountingManager m;
  ZOT_Header header(&m);
  test::describe(header, src);
  Raster got;
  ZOT_Engine* e = ZOT_Crop(&m).engine(test::raster_source(&m, header, src.bytes), x, y, w, h);
  EXPECT_TRUE(e != nullptr && test::pull_raster(e, &got)) << test::status_text(m);
  m.finish();
  return got.clean();
}

TEST(CropQVRLE, ClipsAndShiftsTheRunsOfTheWindow) {
  // Line 0: the worked window x = 4, width 10 (columns 4 to 13). Line 1: a run ending exactly at x and
  // one starting at the window's last column. Line 2: no run inside the window.
  const std::vector<Runs> image = {{{2, 5}, {9, 20}, {30, 31}}, {{0, 4}, {13, 15}}, {{0, 2}, {20, 25}}};
  Cropped r = crop_runs(test::run_bytes(image), 40, 3, 8, 4, 0, 10, 3);
  ASSERT_TRUE(r.why.empty()) << r.why;
  EXPECT_EQ(r.width, 10u);
  std::vector<Runs> got;
  ASSERT_TRUE(test::parse_runs(r.bytes, &got));
  EXPECT_EQ(got, (std::vector<Runs>{{{0, 1}, {5, 9}}, {{0, 0}, {9, 9}}, {}}));
  // The empty kept line is the closing pair alone.
  EXPECT_EQ(r.bytes.size(), 8u * (2 + 1) + 8u * (2 + 1) + 8u);
}

TEST(CropQVRLE, GivesThePixelsOfTheRawCrop) {
  Raster page(77, 23, 1, 1);
  page.randomise(5, false);
  const std::vector<uint8_t> bytes = test::run_bytes(test::runs_of(page));
  const uint32_t rects[][4] = {{0, 0, 77, 23},
                               {3, 2, 10, 5},
                               {8, 0, 69, 23},
                               {76, 22, 1, 1},
                               {0, 7, 1, 100},
                               {40, 9, 99, 99},
                               {13, 0, 0xFFFFFFF0u, 0xFFFFFFFFu}};
  for (const auto& rc : rects) {
    // A pair takes 8 bytes. 77 columns hold at most 39 separated runs, which with the closing pair
    // make 40 pairs or 320 bytes, so the largest unit has room for the longest line while the
    // small ones split lines between units.
    for (uint32_t unit : {8u, 40u, 320u}) {
      SCOPED_TRACE(testing::Message() << "(" << rc[0] << ", " << rc[1] << ", " << rc[2] << ", " << rc[3]
                                      << "), units of " << unit);
      Cropped r = crop_runs(bytes, 77, 23, unit, rc[0], rc[1], rc[2], rc[3]);
      ASSERT_TRUE(r.why.empty()) << r.why;
      EXPECT_EQ(r.same_engine, rc[0] == 0 && rc[1] == 0 && rc[2] >= 77 && rc[3] >= 23);
      // A rectangle covering the page gives back the source engine itself, so there is no cropped
      // list to compare.
      if (r.same_engine) continue;
      std::vector<Runs> lines;
      Raster pixels;
      ASSERT_TRUE(test::parse_runs(r.bytes, &lines));
      ASSERT_EQ(lines.size(), r.height);
      ASSERT_TRUE(test::raster_of(lines, r.width, &pixels));
      EXPECT_TRUE(pixels.bytes == crop_raw(page, rc[0], rc[1], rc[2], rc[3]).bytes);
    }
  }
}

TEST(CropQVRLE, RectanglesOutsideTheImageOrEmptyAreRefused) {
  const std::vector<uint8_t> bytes = test::run_bytes({{{1, 2}}, {}, {}});
  // On a 10 x 3 page, x = 10 and y = 3 are the first positions outside. One engine cuts both
  // directions here, so all four refusals carry the same function name.
  const uint32_t rects[][4] = {{10, 0, 1, 1}, {0, 3, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}};
  for (const auto& rc : rects) {
    Cropped r = crop_runs(bytes, 10, 3, 8, rc[0], rc[1], rc[2], rc[3]);
    EXPECT_NE(r.why.find("0x80800000 ZOT_CropQVRLEEngine::initiate()"), std::string::npos) << r.why;
  }
}

TEST(CropQVRLE, ADamagedRunStopsTheCropAsDamagedData) {
  std::vector<uint32_t> values = {1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 12, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  Cropped r = crop_runs(bytes, 10, 2, 8, 1, 0, 5, 2);
  EXPECT_NE(r.why.find("0x80400000"), std::string::npos) << r.why;
}

TEST(CropQVRLE, LinesMissingAtTheEndOfTheDataAreEmpty) {
  Cropped r = crop_runs(test::run_bytes({{{1, 2}}, {{0, 9}}}), 10, 5, 8, 1, 1, 5, 4);
  ASSERT_TRUE(r.why.empty()) << r.why;
  std::vector<Runs> got;
  ASSERT_TRUE(test::parse_runs(r.bytes, &got));
  EXPECT_EQ(got, (std::vector<Runs>{{{0, 4}}, {}, {}, {}}));
}

TEST(CropQVRLE, EveryAllocationFailureEndsCleanly) {
  Raster page(37, 19, 1, 1);
  page.randomise(12, false);
  const std::vector<uint8_t> bytes = test::run_bytes(test::runs_of(page));
  test::sweep_allocation_failures([&](CountingManager& m) {
    ZOT_Engine* e = ZOT_Crop(&m).engine(test::run_source(&m, 37, 19, bytes, 64), 3, 2, 20, 15);
    std::vector<uint8_t> out;
    bool pulled = e != nullptr && test::pull(e, &out);
    // finish() stands first so that it runs even when the pull failed.
    return m.finish() && pulled;
  });
}

}  // namespace
}  // namespace zot

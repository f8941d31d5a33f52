// Bringing an image to a given size: the source's samples where they reach, the fill value elsewhere,
// for 8- and 16-bit samples, growing, shrinking and mixed; and what the creator and engine refuse.
#include <gtest/gtest.h>

#include <string>

#include "core/crop/fittosize.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/raster.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;

// Brings small raw images to a given size through ZOT_FitToSize and checks each result sample by
// sample against the source or the fill value. The helper builds a fresh chain for each call,
// notes whether the creator returned its source unchanged, and reads the memory balance only after
// the manager has finished. An empty why stands for both success and no leak.
struct Fitted {
  Raster got;
  bool same_engine = false;
  std::string why;
};

Fitted fit(const Raster& src, uint32_t w, uint32_t h, uint16_t fill) {
  Fitted r;
  CountingManager m;
  {
    ZOT_Header header(&m);
    test::describe(header, src);
    ZOT_Engine* source = test::raster_source(&m, header, src.bytes);
    ZOT_Engine* e = ZOT_FitToSize(&m).engine(source, w, h, fill);
    r.same_engine = e == source;
    if (e == nullptr || !test::pull_raster(e, &r.got)) r.why = test::status_text(m);
    m.finish();
  }
  if (m.memory().outstanding() != 0) r.why = "memory left after the request";
  return r;
}

TEST(FitToSize, KeepsTheSourceWhereItReachesAndFillsTheRest) {
  struct Case {
    uint16_t bits, samples;
    uint32_t w, h;
  };
  // Source 5 x 4: wider and taller, narrower and shorter, narrower and taller, wider only.
  const Case cases[] = {{8, 3, 7, 6}, {8, 3, 3, 2}, {8, 1, 3, 9}, {16, 1, 6, 4}, {16, 3, 2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.samples) + " to " +
                 std::to_string(c.w) + " x " + std::to_string(c.h));
    Raster src(5, 4, c.bits, c.samples);
    src.randomise(c.w * 10 + c.h, false);
    // The fill is given at the sample's own width. 0x8000 has two different bytes, so a 16-bit
    // fill written with its bytes swapped would show.
    const uint16_t fill = c.bits == 16 ? 0x8000 : 0x80;
    const Fitted r = fit(src, c.w, c.h, fill);
    ASSERT_TRUE(r.why.empty()) << r.why;
    ASSERT_EQ(r.got.width, c.w);
    ASSERT_EQ(r.got.height, c.h);
    for (uint32_t y = 0; y < c.h; ++y) {
      for (uint32_t x = 0; x < c.w; ++x) {
        for (uint16_t s = 0; s < c.samples; ++s) {
          // Both directions are decided separately: 5 x 4 brought to 3 x 9 keeps three source
          // columns in rows 0 to 3 and is all fill in rows 4 to 8.
          const uint64_t want = x < src.width && y < src.height ? src.sample(x, y, s) : fill;
          ASSERT_EQ(r.got.sample(x, y, s), want) << "pixel " << x << ", " << y << " sample " << s;
        }
      }
    }
  }
}

TEST(FitToSize, ASourceOfTheSizeIsItselfAndOtherSamplesAreRefused) {
  Raster src(5, 4, 8, 1);
  EXPECT_TRUE(fit(src, 5, 4, 0).same_engine);
  // A zero width or height is refused by the creator itself, while unsupported sample sizes below
  // are refused by the engine's initiate().
  EXPECT_NE(fit(src, 0, 4, 0).why.find("0x80800000 ZOT_FitToSize::engine()"), std::string::npos);
  EXPECT_NE(fit(src, 5, 0, 0).why.find("0x80800000 ZOT_FitToSize::engine()"), std::string::npos);
  for (uint16_t bits : {1, 4}) {
    Raster other(8, 4, bits, 1);
    // 9 x 5 differs from the 8 x 4 source on purpose, since an equal size would return the source
    // before the sample size matters.
    const Fitted r = fit(other, 9, 5, 0);
    EXPECT_NE(r.why.find("0x81000000 ZOT_FitToSizeEngine::initiate()"), std::string::npos)
        << bits << ": " << r.why;
  }
}

}  // namespace
}  // namespace zot

// Fax pages decoded to run-length lines and turned, cropped and inverted as runs, against the raw
// operations on libtiff's rows of the same pages: the decoders' lines pass the run-length line reader's
// checks, and each run-length operation gives the pixels of its raw twin.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crop/crop.h"
#include "core/operation/not.h"
#include "core/rotate/rotate90.h"
#include "faxpages.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::FaxPage;
using test::Output;
using test::Raster;
using Operation = std::function<ZOT_Engine*(ZOT_Manager*, ZOT_Engine*)>;

// The page decoded to runs, through the operation, painted; `why` tells what failed.
Raster through_runs(const FaxPage& page, const Operation& operation, std::string* why) {
  Raster painted;
  test::CountingManager m;
  {
    ZOT_Engine* e = test::coded_source(&m, page, page.coded(), page.height);
    e = e != nullptr ? test::tiff_decoder(&m, e, page, Output::kRuns, page.counts, page.rows_per_strip)
                     : nullptr;
    e = e != nullptr ? operation(&m, e) : nullptr;
    std::vector<uint8_t> bytes;
    std::vector<test::Runs> lines;
    const uint32_t width = e != nullptr ? e->header()->width() : 0;
    const uint32_t height = e != nullptr ? e->header()->height() : 0;
    if (e == nullptr || !test::pull(e, &bytes) || !m.ok()) {
      *why = test::status_text(m);
    } else if (!test::parse_runs(bytes, &lines) || lines.size() != height ||
               !test::raster_of(lines, width, &painted)) {
      *why = "not run-length lines of the header's size";
    }
    m.finish();
  }
  if (m.memory().outstanding() != 0) *why = "memory left after the request";
  return painted;
}

// libtiff's rows of the page through the operation, padding bits cleared.
Raster through_rows(const FaxPage& page, const Operation& operation) {
  Raster rows(page.width, page.height, 1, 1);
  rows.bytes = page.oracle();
  Raster got;
  test::CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, rows);
  ZOT_Engine* e = operation(&m, test::raster_source(&m, h, rows.bytes));
  EXPECT_TRUE(e != nullptr && test::pull_raster(e, &got)) << test::status_text(m);
  m.finish();
  return got.clean();
}

TEST(CCITTRunLength, DecodedRunsTurnCropAndInvertLikeRows) {
  struct Case {
    const char* what;
    Operation operation;
  };
  const Case cases[] = {
      {"90 degrees", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_Rotate90(m).engine(e, 90); }},
      {"180 degrees", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_Rotate90(m).engine(e, 180); }},
      {"270 degrees", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_Rotate90(m).engine(e, 270); }},
      {"crop",
       [](ZOT_Manager* m, ZOT_Engine* e) {
         const ZOT_Header* h = e->header();
         return ZOT_Crop(m).engine(e, h->width() / 7, h->height() / 5, h->width() / 2 + 1,
                                   h->height() / 2 + 1);
       }},
      {"inversion", [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_Not(m).engine(e); }},
  };
  size_t pages = 0;
  for (const FaxPage& page : test::fax_pages()) {
    // One stored strip in fill order 1 per drawing and scheme; the strip layouts have their own tests.
    if (page.offsets.size() != 1 || page.fill_order != 1) continue;
    ++pages;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << page.name << ", " << c.what);
      std::string why;
      Raster runs = through_runs(page, c.operation, &why);
      ASSERT_TRUE(why.empty()) << why;
      Raster rows = through_rows(page, c.operation);
      EXPECT_EQ(runs.width, rows.width);
      EXPECT_EQ(runs.height, rows.height);
      EXPECT_TRUE(runs.bytes == rows.bytes);
    }
  }
  EXPECT_GT(pages, 0u);
}

}  // namespace
}  // namespace zot

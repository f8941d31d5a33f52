// What opening one file and reading its pages costs when their old-style JPEG strips have no length
// (counts 0): the places that end such strips are found once for the open file, with its pages, so each
// page, the first included, costs about what its twin with counts stated costs, whatever the number of
// pages; the open costs in proportion to the pages, and so does reading every page one by one, as the
// viewer pages through a file. Work is counted in the bytes and reads that reach the file, not in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/counted_page.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/old_jpeg_files.h"
#include "support/pipeline.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::byte_vector;
using test::LaidOutFile;

// The open file as the exports keep it, behind a counter of the bytes and reads that reach it; what the
// file keeps between requests (its page index and places) is the file's own.
class CountedOpenFile final : public test::CountingInput {
 public:
  using test::CountingInput::CountingInput;
  ZOT_PageIndex* page_index() override { return inner()->page_index(); }
  ZOT_StoragePlaces* places() override { return keeps_places ? inner()->places() : nullptr; }
  // False for a file that keeps its page index only: its open counts the pages and nothing more.
  bool keeps_places = true;
};

// `pages` old-style JPEG pages of one stream, each page its interchange stream, its strips and its
// directory, one after another; StripByteCounts stated or 0.
byte_vector pages_of(const test::OldJpegData& data, std::size_t pages, test::old_jpeg_counts counts) {
  LaidOutFile f;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t stream = f.block(data.stream);
    std::vector<std::size_t> strips;
    for (const byte_vector& strip : data.strips) strips.push_back(f.block(strip));
    f.directory(test::old_jpeg_page(data, stream, strips, counts));
  }
  return f.bytes();
}

struct Work {
  uint64_t bytes = 0, calls = 0;
};

struct PagedRead {
  bool ok = true;
  Work open;                // counting the pages, as the open does
  std::vector<Work> pages;  // each page's request
  std::vector<std::vector<uint8_t>> lines;
  Work total() const {
    Work t = open;
    for (const Work& w : pages) {
      t.bytes += w.bytes;
      t.calls += w.calls;
    }
    return t;
  }
};

// Every page of the file at `path` read whole, one request after another through one open file, each
// request with its own page, as the viewer asks for them; the lines of `keep` pages kept. With
// `places_kept` false, the open file keeps no places (and the requests are not made): the open's work is
// that of counting the pages alone.
PagedRead read_page_by_page(const std::string& path, std::size_t keep, bool places_kept = true) {
  PagedRead r;
  test::CountingManager m;
  ZOT_FileInputStorage* opened = ZOT_FileInputStorage::create(&m, path.c_str());
  if (opened == nullptr) {
    r.ok = false;
    return r;
  }
  auto* file = zot::create<CountedOpenFile>(&m, static_cast<ZOT_InputStorage*>(opened));
  // The counter holds the file now.
  opened->release();
  file->keeps_places = places_kept;
  uint32_t pages = 0;
  {
    ZOT_TIFFFXInfo info(&m);
    pages = file->to_begin() && info.load(file, 0u) ? info.total_pages() : 0;
  }
  r.open = {file->bytes, file->calls};
  r.ok = pages != 0;
  for (uint32_t page = 0; r.ok && places_kept && page < pages; ++page) {
    const Work before{file->bytes, file->calls};
    std::vector<uint8_t> lines;
    {
      ZOT_TIFFFXInfo info(&m);
      ZOT_Engine* e =
          file->to_begin() && info.load(file, page) ? ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
      r.ok = e != nullptr && test::pull(e, &lines) && m.ok();
    }
    r.pages.push_back({file->bytes - before.bytes, file->calls - before.calls});
    if (page < keep) r.lines.push_back(std::move(lines));
  }
  file->release();
  return r;
}

TEST(StripCost, ReadingEveryPageOneByOneIsLinearAndEachPageWithinThreeTimesItsTwin) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(16, 32, 1, 7), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(stream);
  const test::OldJpegData data = test::old_jpeg_data(*stream);
  ASSERT_EQ(data.strips.size(), 4u);
  const auto oracle = test::djpeg_samples(dir.path(), *stream, {"-grayscale"});
  ASSERT_TRUE(oracle) << "djpeg missing or failed";

  struct Linear {
    double open = 0, total = 0;
  } at_100;
  for (const std::size_t n : {std::size_t{100}, std::size_t{1000}, std::size_t{5000}}) {
    SCOPED_TRACE(std::to_string(n) + " pages");
    const std::string changed = dir.file("changed.tif"), twin = dir.file("twin.tif");
    ASSERT_TRUE(test::write_file_bytes(changed, pages_of(data, n, test::old_jpeg_counts::zero)));
    ASSERT_TRUE(test::write_file_bytes(twin, pages_of(data, n, test::old_jpeg_counts::stated)));
    const PagedRead a = read_page_by_page(changed, 3), b = read_page_by_page(twin, 3);
    const PagedRead counted = read_page_by_page(changed, 0, false);
    ASSERT_TRUE(a.ok && b.ok && counted.ok);
    ASSERT_EQ(a.pages.size(), n);
    ASSERT_EQ(b.pages.size(), n);
    // The pictures: the twin's as djpeg decodes the stream, and the page's as the twin's.
    EXPECT_TRUE(test::within_decoder_tolerance(
        test::jpeg_samples{oracle->width, oracle->height, 1, b.lines[1]}, *oracle));
    EXPECT_TRUE(a.lines == b.lines);

    // Each request, the first included, against the twin's.
    Work worst;
    std::size_t over = 0;
    for (std::size_t k = 0; k < n; ++k) {
      worst.bytes = std::max(worst.bytes, a.pages[k].bytes);
      worst.calls = std::max(worst.calls, a.pages[k].calls);
      if (a.pages[k].bytes > 3 * b.pages[k].bytes || a.pages[k].calls > 3 * b.pages[k].calls) ++over;
    }
    EXPECT_EQ(over, 0u) << "requests costing more than 3 times the twin's";
    // The open and all requests together, the finding of the places included.
    const Work ta = a.total(), tb = b.total();
    std::printf(
        "%5zu pages: per request %6.0f B %5.1f reads (twin %6.0f B %5.1f reads), worst %llu B; "
        "first request %llu B (twin %llu B); open %llu B %llu reads (twin %llu B %llu reads, counting the "
        "pages alone %llu B %llu reads)\n",
        n, double(ta.bytes - a.open.bytes) / n, double(ta.calls - a.open.calls) / n,
        double(tb.bytes - b.open.bytes) / n, double(tb.calls - b.open.calls) / n,
        static_cast<unsigned long long>(worst.bytes), static_cast<unsigned long long>(a.pages[0].bytes),
        static_cast<unsigned long long>(b.pages[0].bytes), static_cast<unsigned long long>(a.open.bytes),
        static_cast<unsigned long long>(a.open.calls), static_cast<unsigned long long>(b.open.bytes),
        static_cast<unsigned long long>(b.open.calls), static_cast<unsigned long long>(counted.open.bytes),
        static_cast<unsigned long long>(counted.open.calls));
    EXPECT_LE(ta.bytes, 3 * tb.bytes);
    EXPECT_LE(ta.calls, 3 * tb.calls);
    // The open, which counts the pages and finds the places, against counting the pages alone; the
    // twin's, whose counts are all stated, finds none.
    EXPECT_LE(a.open.bytes, 3 * counted.open.bytes);
    EXPECT_LE(a.open.calls, 3 * counted.open.calls);
    EXPECT_LE(b.open.bytes, counted.open.bytes * 3 / 2);
    // Linear: the work per page, the open's and all of it, stays what it is at 100 pages.
    const Linear now{double(a.open.bytes) / n, double(ta.bytes) / n};
    if (n == 100) at_100 = now;
    EXPECT_LE(now.open, 1.5 * at_100.open);
    EXPECT_LE(now.total, 1.5 * at_100.total);
  }
}

}  // namespace
}  // namespace zot

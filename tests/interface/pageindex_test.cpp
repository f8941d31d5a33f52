// How many file reads finding a page costs through the exports: a request for the last page of a long
// file reads no more than one for the first, a save reads about the same per page whatever the number of
// pages, and a file changed under the open handle answers 10, never another page.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interface/session.h"
#include "platform/filecalls.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::Session;
using test::TiffBytes;

// Page i is 8 + i pixels wide, so that every page tells which one it is.
uint32_t width_of(uint32_t index) {
  return 8 + index;
}

// Pages of 1-bit uncompressed data, in the order given (indices into width_of), one after another.
std::vector<uint8_t> pages_file(const std::vector<uint32_t>& order) {
  TiffBytes t;
  for (uint32_t index : order) t.page(width_of(index), 4, 1, 1, 1);
  return t.bytes();
}

std::vector<uint32_t> first_pages(uint32_t n) {
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  return order;
}

// Counts the library's file reads while a test step runs.
class CountedReads : public testing::Test {
 protected:
  void SetUp() override { sys::file_calls().pread = counting_pread; }
  void TearDown() override { sys::file_calls() = sys::system_file_calls(); }

  template <class Step>
  static uint64_t reads_of(Step&& step) {
    const uint64_t before = reads_;
    step();
    return reads_ - before;
  }

 private:
  static inline uint64_t reads_ = 0;
  static ssize_t counting_pread(int fd, void* data, size_t n, off_t offset) {
    ++reads_;
    return ::pread(fd, data, n, offset);
  }
};

TEST_F(CountedReads, TheLastPageOfALongFileCostsWhatTheFirstDoes) {
  struct Request {
    const char* name;
    bool (*run)(Session& s, uint32_t page);
  };
  const Request requests[] = {
      {"attributes",
       [](Session& s, uint32_t page) {
         CIVPageAttributes a{};
         return s.attributes(page, 0, &a) == ZOTIF_OK && a.width == width_of(page - 1);
       }},
      {"thumbnail",
       [](Session& s, uint32_t page) {
         return s.fit(page, 0, 128, 128, CIVREQ_THUMBNAIL).result == ZOTIF_OK;
       }},
      {"page image", [](Session& s, uint32_t page) { return s.fit(page, 0, 0, 0).result == ZOTIF_OK; }},
  };
  constexpr uint32_t kShort = 20, kLong = 500;
  // Each file as opened, and as saved over itself: the open file is then the saved one.
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved over itself" : "opened");
    test::temp_dir dir;
    const std::string short_file = dir.file("short.tif"), long_file = dir.file("long.tif");
    ASSERT_TRUE(test::write_file(short_file, pages_file(first_pages(kShort))));
    ASSERT_TRUE(test::write_file(long_file, pages_file(first_pages(kLong))));
    Session small, large;
    for (auto [s, path] : {std::pair{&small, short_file}, std::pair{&large, long_file}}) {
      ASSERT_EQ(s->open(path), ZOTIF_OK);
      if (saved) {
        ASSERT_EQ(s->save("", nullptr), ZOTIF_OK);
      }
    }
    ASSERT_EQ(large.page_count(), kLong);
    for (const Request& r : requests) {
      SCOPED_TRACE(r.name);
      bool ok = true;
      const uint64_t first = reads_of([&] { ok = r.run(large, 1) && ok; });
      const uint64_t last = reads_of([&] { ok = r.run(large, kLong) && ok; });
      const uint64_t last_of_short = reads_of([&] { ok = r.run(small, kShort) && ok; });
      const uint64_t again = reads_of([&] { ok = r.run(large, kLong) && ok; });
      EXPECT_TRUE(ok);
      // The page before the last one is read for its link, and nothing else further.
      EXPECT_LE(last, first + 4) << "first page " << first << " reads, last " << last;
      // Pages of the two files may lie differently against the reader's blocks, by a read or two.
      EXPECT_LE(last, last_of_short + 4)
          << "the last page of " << kLong << " pages against one of " << kShort << ": " << last_of_short;
      EXPECT_EQ(again, last);
    }
  }
}

TEST_F(CountedReads, ASaveReadsAsMuchPerPageWhateverThePages) {
  test::temp_dir dir;
  struct Saved {
    uint32_t pages;
    uint64_t reads = 0;
  };
  Saved saves[] = {{50}, {400}};
  for (Saved& saved : saves) {
    SCOPED_TRACE(saved.pages);
    const std::string source = dir.file("source" + std::to_string(saved.pages) + ".tif");
    ASSERT_TRUE(test::write_file(source, pages_file(first_pages(saved.pages))));
    Session s;
    ASSERT_EQ(s.open(source), ZOTIF_OK);
    ZOTIFResult result = ZOTIF_ERROR;
    saved.reads = reads_of([&] { result = s.save(dir.file("copy.tif"), nullptr); });
    EXPECT_EQ(result, ZOTIF_OK);
  }
  const double few = static_cast<double>(saves[0].reads) / saves[0].pages;
  const double many = static_cast<double>(saves[1].reads) / saves[1].pages;
  // The count of the pages at the start of the save walks the chain once: a few reads a page of either.
  EXPECT_LE(many, few + 2) << few << " reads a page for " << saves[0].pages << " pages, " << many << " for "
                           << saves[1].pages;
}

// A file changed under an open handle, whose pages were already found, answers 10 for a page whose place
// on the chain changed: never the data of another page that now lies where the page was. Pages that the
// change left as they were may answer as before, or with that error; a file written again with the bytes
// it had (new times) answers as before.
TEST(PageIndex, AFileChangedUnderTheOpenHandleAnswersAnError) {
  constexpr uint32_t kPages = 6;
  struct Change {
    const char* name;
    std::vector<uint8_t> (*file)();
    uint32_t pages_kept;       // the first pages left as they were, with their links
    bool kept_answer = false;  // and those answer as before
  };
  const Change changes[] = {
      {"the same bytes written again", [] { return pages_file(first_pages(kPages)); }, kPages, true},
      {"pages in the opposite order",
       [] {
         std::vector<uint32_t> order = first_pages(kPages);
         return pages_file(std::vector<uint32_t>(order.rbegin(), order.rend()));
       },
       0},
      // The pages' directories lie further to the front, after less data.
      {"the last two pages gone", [] { return pages_file(first_pages(kPages - 2)); }, 0},
      {"the chain cut after page 3, the pages after it left in place",
       [] {
         TiffBytes t;
         for (uint32_t i = 0; i < kPages; ++i) t.page(width_of(i), 4, 1, 1, 1);
         return t.next(2, 0).bytes();
       },
       2},
      {"page 4's directory moved to the end, its old copy left in place",
       [] {
         // Page 4 is built twice: IFD 3 (where it was) no longer on the chain, IFD 6 at the end.
         TiffBytes t;
         for (uint32_t i = 0; i < kPages; ++i) t.page(width_of(i), 4, 1, 1, 1);
         t.page(width_of(3), 4, 1, 1, 1);
         return t.link(2, 6).link(6, 4).next(5, 0).bytes();
       },
       2},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    test::temp_dir dir;
    const std::string path = dir.file("pages.tif");
    ASSERT_TRUE(test::write_file(path, pages_file(first_pages(kPages))));
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    for (uint32_t page = 1; page <= kPages; ++page) {
      CIVPageAttributes a{};
      ASSERT_EQ(s.attributes(page, 0, &a), ZOTIF_OK);
      ASSERT_EQ(a.width, width_of(page - 1));
    }
    // Written over in place: the handle's descriptor reads the new bytes.
    ASSERT_TRUE(test::write_file(path, change.file()));
    for (uint32_t page = 1; page <= kPages; ++page) {
      SCOPED_TRACE(page);
      CIVPageAttributes a{};
      const ZOTIFResult attributes = s.attributes(page, 0, &a);
      const test::PageImage image = s.fit(page, 0, 0, 0);
      if (page > change.pages_kept) {
        EXPECT_EQ(attributes, ZOTIF_UNKNOWN_FORMAT) << "answered width " << a.width;
        EXPECT_EQ(image.result, ZOTIF_UNKNOWN_FORMAT);
      } else {
        EXPECT_TRUE(attributes == ZOTIF_UNKNOWN_FORMAT ||
                    (attributes == ZOTIF_OK && a.width == width_of(page - 1)))
            << "answered " << attributes << ", width " << a.width;
        EXPECT_TRUE(image.result == ZOTIF_UNKNOWN_FORMAT ||
                    (image.result == ZOTIF_OK && image.bmp_size().width == width_of(page - 1)))
            << "answered " << image.result;
        if (change.kept_answer) {
          EXPECT_EQ(attributes, ZOTIF_OK);
          EXPECT_EQ(image.result, ZOTIF_OK);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zot

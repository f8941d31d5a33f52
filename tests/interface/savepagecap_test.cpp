// Files whose page chain goes on past the most pages the library handles (65,536). Such a file opens
// with that many pages, but a save would lose the pages after them: it refuses with 10 before writing
// anything, under a new name and in place. What decides it is the count of the chain, which looks one
// page past the cap, and the save's read-back compares the pages of the source's chain with the copy's,
// so that a copy cut at the cap fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffpagecheck.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/openfile.h"
#include "interface/session.h"
#include "support/files.h"
#include "support/page_chain.h"
#include "support/temp_dir.h"

namespace zot {
namespace {

constexpr uint32_t kCap = ZOT_TIFFInfo::max_pages;
static_assert(kCap == 65536);

// The chains the tests count, by name: 1 x 1 gray pages, each IFD followed by its pixel byte, the last
// linking to the offset given.
struct Chain {
  uint32_t pages;
  uint32_t last_link;
};
constexpr uint32_t kEnds = 0, kPastTheEnd = 0x7FFFFFF0, kToTheFirst = 8;

const std::map<std::string, Chain>& chains() {
  static const std::map<std::string, Chain> all = {
      {"65,535 pages", {kCap - 1, kEnds}},
      {"65,536 pages", {kCap, kEnds}},
      {"65,536 pages, the last linking past the end of the file", {kCap, kPastTheEnd}},
      {"65,536 pages, the last linking back to the first", {kCap, kToTheFirst}},
      {"65,537 pages", {kCap + 1, kEnds}},
      {"65,537 pages, the last linking past the end of the file", {kCap + 1, kPastTheEnd}},
      {"100,000 pages", {100000, kEnds}},
  };
  return all;
}

std::vector<uint8_t> chain_file(const Chain& chain) {
  return test::page_chain(chain.pages, {}, chain.last_link);
}

// The chains written once for the whole suite: several MB each.
class PageCap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::temp_dir>();
    for (const auto& [name, chain] : chains()) {
      ASSERT_TRUE(test::write_file(path(name), chain_file(chain))) << name;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string path(const std::string& name) {
    std::string file = name;
    std::replace_if(
        file.begin(), file.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return dir_->file(file + ".tif");
  }

 private:
  static inline std::unique_ptr<test::temp_dir> dir_;
};

TEST_F(PageCap, TheCountTellsAChainThatGoesOnPastTheCap) {
  struct Row {
    const char* chain;
    uint32_t pages;
    bool beyond;
  };
  const Row rows[] = {
      {"65,536 pages", kCap, false},
      {"65,536 pages, the last linking past the end of the file", kCap, false},
      {"65,536 pages, the last linking back to the first", kCap, false},
      {"65,537 pages", kCap, true},
      {"65,537 pages, the last linking past the end of the file", kCap, true},
      {"100,000 pages", kCap, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chain);
    ZOT_DefaultManager m;
    ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path(row.chain).c_str());
    ASSERT_NE(file, nullptr);
    bool beyond = !row.beyond;
    EXPECT_EQ(count_pages(file, &m, &beyond), row.pages);
    EXPECT_EQ(beyond, row.beyond);
    file->release();
  }
}

// A copy as a save made it before it looked past the cap (65,536 pages of a longer chain) fails the check,
// and so does any other count; copies of every page pass.
TEST_F(PageCap, TheReadBackComparesThePagesOfTheSourcesChain) {
  struct Row {
    const char* source;
    const char* copy;
    bool same;
  };
  const Row rows[] = {
      {"65,537 pages", "65,536 pages", false},
      {"100,000 pages", "65,536 pages", false},
      {"65,536 pages", "65,535 pages", false},
      {"65,536 pages", "65,536 pages", true},
      {"65,536 pages, the last linking past the end of the file", "65,536 pages", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " against a copy of " + row.copy);
    ZOT_DefaultManager m;
    ZOT_FileInputStorage* source = ZOT_FileInputStorage::create(&m, path(row.source).c_str());
    ZOT_FileInputStorage* copy = ZOT_FileInputStorage::create(&m, path(row.copy).c_str());
    ASSERT_TRUE(source != nullptr && copy != nullptr);
    uint32_t pages = 0;
    EXPECT_EQ(ZOT_TIFFPageCheck(&m).same_page_count(source, copy, &pages), row.same);
    EXPECT_EQ(pages, std::min(chains().at(row.source).pages, kCap));
    if (!row.same) {
      EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), 0x80400000u);
    }
    copy->release();
    source->release();
  }
}

TEST_F(PageCap, AFileOfMorePagesThanTheCapIsNotSaved) {
  struct Row {
    const char* chain;
    bool in_place;
  };
  const Row rows[] = {
      {"65,537 pages", false},
      {"65,537 pages", true},
      {"100,000 pages", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.chain) + (row.in_place ? ", in place" : ", under a new name"));
    test::temp_dir dir;
    const std::string file = dir.file("pages.tif"), copy = dir.file("copy.tif");
    const std::vector<uint8_t> bytes = chain_file(chains().at(row.chain));
    ASSERT_TRUE(test::write_file(file, bytes));
    test::Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    // The open keeps its cap.
    EXPECT_EQ(s.page_count(), kCap);
    EXPECT_EQ(s.save(row.in_place ? "" : copy, nullptr), ZOTIF_UNKNOWN_FORMAT);
    EXPECT_TRUE(test::read_file(file) == bytes) << "the file was changed";
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a file was left behind";
    // The open file stays open, every page of it; a page past the cap is not offered.
    CIVPageAttributes a{};
    EXPECT_EQ(s.attributes(kCap, 0, &a), ZOTIF_OK);
    EXPECT_EQ(s.fit(1, 0, 0, 0).result, ZOTIF_OK);
    EXPECT_EQ(s.attributes(kCap + 1, 0, &a), ZOTIF_UNKNOWN_FORMAT);
  }
}

}  // namespace
}  // namespace zot

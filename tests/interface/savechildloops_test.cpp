// Child directories a hostile or careless writer left behind: chains that come back to where they
// started, pointers into a directory's own ancestors, a directory named twice, and chains far longer
// than any image pyramid. A save carries what it can lay out again the same way and refuses the rest
// with 9, before anything is written, and never hangs. What a carried copy holds is judged by the tests'
// own directory walker.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session.h"
#include "support/tiff_walker.h"
#include "support/tiffbytes.h"

namespace zot::test {
namespace {

constexpr uint16_t kLong = 4, kIfd = 13;
constexpr uint16_t kSubIFDs = 330, kExif = 34665;

// Builds a file into `t` with the directories' offsets as `at` gives them; answers how many
// directories it made.
using Build = std::function<std::size_t(TiffBytes& t, const std::vector<uint32_t>& at)>;

// The file `build` makes, built twice: once to learn where its directories fall, then with those
// offsets in the fields and links that name them (directories come after every data block, so their
// places do not depend on those values).
std::vector<uint8_t> laid_out(bool big_endian, const Build& build) {
  TiffBytes probe(big_endian);
  const std::size_t n = build(probe, std::vector<uint32_t>(1024, 0));
  probe.bytes();
  std::vector<uint32_t> at(1024, 0);
  for (std::size_t i = 0; i < n; ++i) at[i] = probe.ifd_offset(i);
  TiffBytes t(big_endian);
  build(t, at);
  return t.bytes();
}

// IFD 0: an uncompressed 16 x 8 gray page (its data in `t`), ending the page chain; its SubIFDs field
// names `child` when given.
void page(TiffBytes& t, uint32_t strip, std::optional<uint32_t> child) {
  t.ifd();
  t.entry(256, kLong, {16}).entry(257, kLong, {8}).entry(258, 3, {8}).entry(259, 3, {1}).entry(262, 3, {1});
  t.entry(273, kLong, {strip}).entry(277, 3, {1}).entry(278, kLong, {8}).entry(279, kLong, {128});
  if (child) t.raw_entry(kSubIFDs, kLong, 1, *child);
  t.next(0, 0);
}

uint32_t page_strip(TiffBytes& t) {
  std::vector<uint8_t> strip(128);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 29 + 3);
  return t.data(strip);
}

// A reduced image of no data of its own: what a child directory needs to be one.
TiffBytes& reduced(TiffBytes& t, uint32_t width) {
  t.ifd();
  return t.entry(254, kLong, {1}).entry(256, kLong, {width}).entry(257, kLong, {width});
}

struct Row {
  std::string name;
  Build build;
  bool carried;  // saved (0) with everything the walker finds, else refused with 9
};

std::vector<Row> rows() {
  std::vector<Row> r;
  r.reserve(8);
  r.push_back({"a SubIFD chain whose second member links back to the first",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), at[1]);
                 reduced(t, 8).link(1, 2);
                 reduced(t, 4).link(2, 1);
                 return std::size_t{3};
               },
               true});
  r.push_back({"a SubIFD that links to itself",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), at[1]);
                 reduced(t, 8).link(1, 1);
                 return std::size_t{2};
               },
               true});
  r.push_back({"one directory named by Exif and by a private IFD-typed field",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), std::nullopt);
                 t.raw_entry(kExif, kLong, 1, at[1]).raw_entry(65000, kIfd, 1, at[1]);
                 t.ifd().ascii(36867, "2024:01:02 03:04:05").next(1, 0);
                 return std::size_t{2};
               },
               true});
  r.push_back({"a SubIFD whose own SubIFDs field names it",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), at[1]);
                 reduced(t, 8).raw_entry(kSubIFDs, kLong, 1, at[1]).next(1, 0);
                 return std::size_t{2};
               },
               false});
  r.push_back({"a SubIFD of a SubIFD that names the first",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), at[1]);
                 reduced(t, 8).raw_entry(kSubIFDs, kLong, 1, at[2]).next(1, 0);
                 reduced(t, 4).raw_entry(kSubIFDs, kLong, 1, at[1]).next(2, 0);
                 return std::size_t{3};
               },
               false});
  r.push_back({"a SubIFD that names the page's own directory",
               [](TiffBytes& t, const std::vector<uint32_t>& at) {
                 page(t, page_strip(t), at[1]);
                 reduced(t, 8).raw_entry(kSubIFDs, kLong, 1, at[0]).next(1, 0);
                 return std::size_t{2};
               },
               false});
  for (const std::size_t length : {100u, 1000u}) {
    r.push_back({"a SubIFD chain of " + std::to_string(length) + " reduced images",
                 [length](TiffBytes& t, const std::vector<uint32_t>& at) {
                   page(t, page_strip(t), at[1]);
                   for (std::size_t i = 1; i <= length; ++i) reduced(t, static_cast<uint32_t>(i));
                   t.next(length, 0);
                   return length + 1;
                 },
                 length <= 100});
  }
  return r;
}

bool loops(const TiffWalk& walk) {
  for (const WalkedDirectory& d : walk.directories)
    for (const auto& [tag, chains] : d.children)
      for (const WalkedChain& chain : chains)
        if (!chain.loops_to.empty()) return true;
  return false;
}

TEST(SaveChildLoops, ChildDirectoriesThatComeBackAreCarriedAsTheyAreOrRefused) {
  const std::vector<Row> table = rows();
  int checked = 0;
  for (const Row& row : table) {
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(row.name + (big_endian ? ", big-endian" : ", little-endian"));
      const std::vector<uint8_t> file = laid_out(big_endian, row.build);
      const TiffWalk source = walk_tiff(file);
      ASSERT_TRUE(source.is_tiff);
      ASSERT_EQ(source.pages.size(), 1u);
      for (const uint32_t rotation : {0u, 90u}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        const SavedFile saved = save_file(file, rotation);
        ++checked;
        if (!row.carried) {
          EXPECT_EQ(saved.result, ZOTIF_DAMAGED_DATA);
          EXPECT_TRUE(saved.source_kept) << "a refused save leaves the file as it was";
          EXPECT_EQ(saved.folder, std::vector<std::string>{"page.tif"}) << "and nothing behind";
          continue;
        }
        ASSERT_EQ(saved.result, ZOTIF_OK);
        ASSERT_TRUE(saved.copy.has_value());
        const TiffWalk copy = walk_tiff(*saved.copy);
        CopyAllowances allowed;
        allowed.turned = rotation != 0;
        for (const std::string& difference : compare_copy(source, copy, allowed)) ADD_FAILURE() << difference;
        for (const std::string& fault : file_faults(copy)) ADD_FAILURE() << "the copy: " << fault;
        EXPECT_EQ(copy.directories.size(), source.directories.size());
        EXPECT_EQ(loops(copy), loops(source)) << "a chain that comes back does so in the copy too";
      }
    }
  }
  EXPECT_EQ(checked, static_cast<int>(4 * table.size()));
}

// SHORT StripOffsets in a SubIFD, as a writer of small files gives them: in the copy the child's strip
// lands after the page's directory and its 70000-byte private field, where a SHORT no longer reaches.
TEST(SaveChildLoops, ChildOffsetsThatOutgrowShortAreWrittenAsLong) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    const std::vector<uint8_t> file = laid_out(big_endian, [](TiffBytes& t, const std::vector<uint32_t>& at) {
      std::vector<uint8_t> child_strip(64);
      for (std::size_t i = 0; i < child_strip.size(); ++i) child_strip[i] = static_cast<uint8_t>(i * 7 + 1);
      const uint32_t child_data = t.data(child_strip);
      page(t, page_strip(t), at[1]);
      t.entry(700, 7, std::vector<uint64_t>(70000, 0x5A));
      reduced(t, 8).entry(258, 3, {8}).entry(259, 3, {1}).entry(262, 3, {1}).entry(273, 3, {child_data});
      t.entry(277, 3, {1}).entry(278, 3, {8}).entry(279, 3, {64}).next(1, 0);
      return std::size_t{2};
    });
    const TiffWalk source = walk_tiff(file);
    ASSERT_EQ(source.directories.size(), 2u);
    const SavedFile saved = save_file(file, 0);
    ASSERT_EQ(saved.result, ZOTIF_OK);
    ASSERT_TRUE(saved.copy.has_value());
    const TiffWalk copy = walk_tiff(*saved.copy);
    // The strip's bytes are the same; only the offset's type changed.
    EXPECT_EQ(compare_copy(source, copy, {}),
              std::vector<std::string>{
                  "page 0 > SubIFDs[0]: StripOffsets has type 3 in the source, 4 in the copy"});
    for (const std::string& fault : file_faults(copy)) ADD_FAILURE() << "the copy: " << fault;
    ASSERT_EQ(copy.directories.size(), 2u);
    const WalkedEntry* offsets = copy.directories[1].find(273);
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets->type, kLong);
    ASSERT_EQ(offsets->numbers().size(), 1u);
    EXPECT_GT(offsets->numbers()[0], 0xFFFFu);
  }
}

}  // namespace
}  // namespace zot::test

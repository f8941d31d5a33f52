// A save copies once what its source holds once, whatever its size and however many places lead to it:
// pages sharing one ICC profile, an Exif directory that many pages name (its MakerNote a value of it),
// values just under and just over the 64 KiB a save holds in memory, the strips of a FillOrder 2 page
// that lead to one block (written turned round, once). Each copy stays within 1.5 times its source and
// 64 KiB; the tests' own directory walker finds the same values tag by tag, and no more distinct places
// for any field in the copy than in the source; libtiff decodes the first and last page as it decodes
// the source's.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/linked_tiff.h"
#include "support/lzw_encoder.h"
#include "support/temp_dir.h"
#include "support/tiff_walker.h"

namespace zot::test {
namespace {

using byte_vector = std::vector<uint8_t>;
using namespace std::string_view_literals;

constexpr uint16_t kShort = 3, kLong = 4, kUndefined = 7;
constexpr uint16_t kFillOrder = 266, kStripOffsets = 273, kExif = 34665, kIccProfile = 34675;
constexpr uint16_t kMakerNote = 37500;

// `n` bytes of a pattern of its own for each seed.
byte_vector pattern(std::size_t n, uint32_t seed) {
  byte_vector v(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
  for (uint8_t& b : v) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

std::vector<uint64_t> text_values(std::string_view s) {
  return {s.begin(), s.end()};
}

// `pages` small gray pages whose field `tag` (UNDEFINED) leads to one block of `bytes` bytes.
byte_vector pages_sharing_a_value(bool big_endian, int pages, uint16_t tag, uint32_t bytes) {
  TiffBytes t(big_endian);
  const uint32_t at = t.data(pattern(bytes, 3));
  std::vector<LinkedDirectory> out;
  for (int p = 0; p < pages; ++p)
    out.push_back(gray_image(t, 16, 16, 16, static_cast<uint8_t>(p)).raw(tag, kUndefined, bytes, at));
  return linked_file(t, out);
}

// `pages` small gray pages whose Exif pointers all name one Exif directory, which holds an exposure time,
// an Exif version, a user comment and a MakerNote of `note_bytes`.
byte_vector pages_sharing_an_exif_directory(bool big_endian, int pages, uint32_t note_bytes) {
  const auto file = [=](uint32_t exif_at) {
    TiffBytes t(big_endian);
    const uint32_t note = t.data(pattern(note_bytes, 5));
    LinkedDirectory exif;
    exif.set(33434, 5, {1, 125}).set(36864, kUndefined, text_values("0230"));
    exif.set(37510, kUndefined, text_values("ASCII\0\0\0a comment"sv));
    exif.raw(kMakerNote, kUndefined, note_bytes, note);
    std::vector<LinkedDirectory> out;
    for (int p = 0; p < pages; ++p) {
      LinkedDirectory page = gray_image(t, 16, 16, 16, static_cast<uint8_t>(p));
      // The first page's pointer lays the directory out; the others name it where it lies.
      out.push_back(p == 0 ? page.point(kExif, {{exif}}) : page.set(kExif, kLong, {exif_at}));
    }
    return linked_file(t, out);
  };
  const TiffWalk laid_out = walk_tiff(file(0));
  for (const WalkedDirectory& d : laid_out.directories)
    if (d.path == "page 0 > Exif") return file(static_cast<uint32_t>(d.offset));
  return {};
}

// How the strips of a FillOrder page are stored.
enum class Coding { gray8, gray16, lzw };

// A page of 504 one-row strips of 256 pixels in FillOrder `fill_order`, every strip at one block (its
// row as `coding` stores it; an LZW stream in FillOrder 2 has the bits of each byte turned round). With
// `second_fill_order`, a second such page whose strips lead to the same block.
byte_vector strips_sharing_a_block(bool big_endian, Coding coding, uint16_t fill_order,
                                   std::optional<uint16_t> second_fill_order = std::nullopt) {
  constexpr uint32_t kWidth = 256, kStrips = 504;
  const uint16_t bits = coding == Coding::gray16 ? 16 : 8;
  const byte_vector row = pattern(kWidth * bits / 8, 7);
  byte_vector stored = coding == Coding::lzw ? lzw_encode(row, {}) : row;
  if (coding == Coding::lzw && fill_order == 2) {
    for (uint8_t& b : stored) {
      uint8_t turned = 0;
      for (int i = 0; i < 8; ++i) turned = static_cast<uint8_t>(turned | ((b >> i) & 1) << (7 - i));
      b = turned;
    }
  }
  TiffBytes t(big_endian);
  const uint32_t at = t.data(stored);
  std::vector<LinkedDirectory> pages;
  for (const std::optional<uint16_t> order : {std::optional<uint16_t>(fill_order), second_fill_order}) {
    if (!order) continue;
    LinkedDirectory page;
    page.set(256, kLong, {kWidth}).set(257, kLong, {kStrips}).set(258, kShort, {bits});
    page.set(259, kShort, {coding == Coding::lzw ? 5u : 1u})
        .set(262, kShort, {1})
        .set(kFillOrder, kShort, {*order});
    page.set(kStripOffsets, kLong, std::vector<uint64_t>(kStrips, at)).set(277, kShort, {1});
    page.set(278, kLong, {1}).set(279, kLong, std::vector<uint64_t>(kStrips, stored.size()));
    pages.push_back(page);
  }
  return linked_file(t, pages);
}

// What a place in the file holds: a field's values stored apart, a block of data it leads to, or such a
// block with its bits turned round (the strips of a page of FillOrder 2 in the source that is not in the
// copy).
enum class Held { values, block, turned_block };

// Each field's places in the file, by what they hold: every distinct range (offset and length) over
// every directory.
using Places = std::map<std::pair<uint16_t, Held>, std::set<std::pair<uint64_t, uint64_t>>>;

Places places(const byte_vector& file, const TiffWalk& walk, const std::vector<bool>& turned_pages) {
  Places out;
  const auto number = [&file, &walk](uint64_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= uint64_t{file.at(at + static_cast<uint64_t>(i))} << (8 * (walk.big_endian ? 3 - i : i));
    return v;
  };
  for (std::size_t k = 0; k < walk.directories.size(); ++k) {
    const WalkedDirectory& d = walk.directories[k];
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      const WalkedEntry& e = d.entries[i];
      const uint64_t bytes = uint64_t{TiffBytes::element_size(e.type)} * e.count;
      if (bytes > 4) out[{e.tag, Held::values}].insert({number(d.offset + 2 + 12 * i + 8), bytes});
    }
    bool turned = false;
    for (std::size_t p = 0; p < walk.pages.size() && p < turned_pages.size(); ++p)
      turned = turned || (walk.pages[p] == k && turned_pages[p]);
    for (const WalkedBlock& b : d.blocks)
      out[{b.tag, turned && b.tag == kStripOffsets ? Held::turned_block : Held::block}].insert(
          {b.offset, b.length});
  }
  return out;
}

// Of each page, whether its FillOrder is 2 in the source and not in the copy.
std::vector<bool> turned_pages(const TiffWalk& source, const TiffWalk& copy) {
  const auto fill_order = [](const TiffWalk& w, std::size_t p) {
    const WalkedEntry* e = w.directories[w.pages[p]].find(kFillOrder);
    return e != nullptr && !e->numbers().empty() ? e->numbers()[0] : 1;
  };
  std::vector<bool> turned;
  for (std::size_t p = 0; p < source.pages.size() && p < copy.pages.size(); ++p)
    turned.push_back(fill_order(source, p) == 2 && fill_order(copy, p) != 2);
  return turned;
}

struct Row {
  std::string name;
  std::function<byte_vector(bool big_endian)> make;
  // The field whose one block many places lead to in the source.
  uint16_t shared_tag;
};

void add(std::vector<Row>& r, std::string name, std::function<byte_vector(bool)> make, uint16_t shared_tag) {
  Row row;
  row.name = std::move(name);
  row.make = std::move(make);
  row.shared_tag = shared_tag;
  r.push_back(std::move(row));
}

std::vector<Row> rows() {
  std::vector<Row> r;
  for (const int pages : {100, 1000}) {
    const std::string n = std::to_string(pages);
    add(
        r, n + " pages sharing one ICC profile of 3,144 bytes",
        [pages](bool be) { return pages_sharing_a_value(be, pages, kIccProfile, 3144); }, kIccProfile);
    add(
        r, "one Exif directory with a MakerNote of 60,000 bytes named by " + n + " pages",
        [pages](bool be) { return pages_sharing_an_exif_directory(be, pages, 60000); }, kMakerNote);
  }
  // The save holds values up to 64 KiB in memory and copies larger ones from the source in pieces.
  for (const uint32_t bytes : {65534u, 65538u}) {
    add(
        r, "20 pages sharing one ICC profile of " + std::to_string(bytes) + " bytes",
        [bytes](bool be) { return pages_sharing_a_value(be, 20, kIccProfile, bytes); }, kIccProfile);
  }
  const std::map<Coding, std::string> codings = {
      {Coding::gray8, "of 8-bit samples"}, {Coding::gray16, "of 16-bit samples"}, {Coding::lzw, "in LZW"}};
  for (const auto& [coding, name] : codings) {
    add(
        r, "a FillOrder 2 page " + name + " whose 504 strips share one block",
        [coding = coding](bool be) { return strips_sharing_a_block(be, coding, 2); }, kStripOffsets);
  }
  // The block goes out turned round for the first page and as stored for the second: one copy of each.
  add(
      r, "a FillOrder 2 page and a FillOrder 1 page whose strips share one block",
      [](bool be) { return strips_sharing_a_block(be, Coding::gray8, 2, 1); }, kStripOffsets);
  return r;
}

// The row's file in one byte order saved under a new name, and the copy checked; `checked` counts the
// rows checked to the end.
void saves_sharing(const temp_dir& dir, const Row& row, bool be, int& checked) {
  const byte_vector file = row.make(be);
  ASSERT_FALSE(file.empty());
  const TiffWalk source = walk_tiff(file);
  ASSERT_TRUE(source.is_tiff);
  ASSERT_EQ(file_faults(source), std::vector<std::string>{}) << "the fixture itself is sound";
  const std::vector<bool> none(source.pages.size(), false);
  const Places in_source = places(file, source, none);
  const std::pair<uint16_t, Held> shared = {row.shared_tag,
                                            row.shared_tag == kStripOffsets ? Held::block : Held::values};
  ASSERT_EQ(in_source.count(shared), 1u);
  ASSERT_EQ(in_source.at(shared).size(), 1u) << "one block that many places lead to";

  const SavedFile saved = save_file(file, 0);
  ASSERT_EQ(saved.result, ZOTIF_OK) << "the save refused";
  ASSERT_TRUE(saved.copy.has_value());
  const byte_vector& copy_bytes = *saved.copy;
  std::printf("%s%s: %zu bytes, copy %zu\n", row.name.c_str(), be ? ", big-endian" : "", file.size(),
              copy_bytes.size());
  EXPECT_LE(copy_bytes.size(), file.size() + file.size() / 2 + 0x10000)
      << "the copy outgrows 1.5 times its source and 64 KiB";

  const TiffWalk copy = walk_tiff(copy_bytes);
  ASSERT_EQ(copy.pages.size(), source.pages.size());
  CopyAllowances allowed;
  allowed.fill_order_reversed = true;
  for (const std::string& difference : compare_copy(source, copy, allowed)) ADD_FAILURE() << difference;
  for (const std::string& fault : file_faults(copy)) ADD_FAILURE() << "the copy: " << fault;
  // The copy leads to no more distinct places for any field than the source (strips turned round
  // counted apart from strips as stored).
  const std::vector<bool> turned = turned_pages(source, copy);
  const Places from = places(file, source, turned), to = places(copy_bytes, copy, turned);
  for (const auto& [field, ranges] : to) {
    const std::size_t own = from.count(field) != 0 ? from.at(field).size() : 0;
    EXPECT_LE(ranges.size(), own) << "tag " << field.first
                                  << (field.second == Held::turned_block ? " (turned)" : "") << " leads to "
                                  << ranges.size() << " places in the copy, " << own << " in the source";
  }

  // libtiff decodes the first and the last page of the copy as it decodes the source's.
  const std::string source_path = dir.file("source.tif"), copy_path = dir.file("copy.tif");
  ASSERT_TRUE(write_file_bytes(source_path, file));
  ASSERT_TRUE(write_file_bytes(copy_path, copy_bytes));
  for (const std::size_t p : std::set<std::size_t>{0, source.pages.size() - 1}) {
    SCOPED_TRACE("page " + std::to_string(p));
    const auto want = libtiff_samples(dir.path(), source_path, static_cast<uint32_t>(p), "source-page");
    const auto got = libtiff_samples(dir.path(), copy_path, static_cast<uint32_t>(p), "copy-page");
    ASSERT_TRUE(want.has_value()) << "libtiff decodes the source";
    ASSERT_TRUE(got.has_value()) << "libtiff decodes the copy";
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->height, want->height);
    EXPECT_TRUE(got->bytes == want->bytes) << "libtiff decodes the copy otherwise";
  }
  ++checked;
}

TEST(SaveShared, ACopySharesWhatItsSourceSharesAtAnySize) {
  temp_dir dir;
  int checked = 0;
  const std::vector<Row> table = rows();
  for (const Row& row : table) {
    for (const bool be : {false, true}) {
      SCOPED_TRACE(row.name + (be ? ", big-endian" : ", little-endian"));
      saves_sharing(dir, row, be, checked);
    }
  }
  EXPECT_EQ(checked, static_cast<int>(2 * table.size()));
}

}  // namespace
}  // namespace zot::test

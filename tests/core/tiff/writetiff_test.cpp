// The TIFF writer as the save of an open file uses it: every page's coded strips copied into a new file
// behind the page's own directory with a new Orientation. The saved file must keep every
// strip byte for byte, every tag with its values (pointers to child directories re-based), be readable
// by libtiff without a warning, and decode to the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffpagecheck.h"
#include "core/tiff/writetiffcode.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/io/fileinputstorage.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/files.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/memorystorage.h"
#include "support/pipeline.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tiffdump.h"
#include "support/tiffpage.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::CountingManager;

// Saves every page of `in` into `out` with the given orientations (0 keeps a page's own); true when the
// request held no error. The loop is the one of the exported save: per page its information, its strips
// as stored, a code option with the new Orientation, and the writer pulled to its end.
bool save(ZOT_Manager& m, const std::string& in, const std::string& out,
          const std::vector<int32_t>& orientations) {
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, in.c_str());
  ZOT_WriteTIFFStorage* tiff =
      file != nullptr ? ZOT_WriteTIFFStorage::create_on_file(&m, out.c_str()) : nullptr;
  bool ok = tiff != nullptr;
  for (uint32_t page = 0; ok && page < orientations.size(); ++page) {
    ZOT_TIFFInfo info(&m);
    ok = file->to_begin() && info.load(file, page);
    if (!ok) break;
    ZOT_StoredStrips* strips = ZOT_StoredStrips::create(&m, file, &info);
    ZOT_WriteTIFFCodeOption option(&m, info);
    if (orientations[page] != 0)
      option.orientation = static_cast<ZOT_TIFFAttributes::Orientation>(orientations[page]);
    ZOT_Engine* writer = strips == nullptr ? nullptr : ZOT_WriteTIFFCode(&m).engine(strips, tiff, &option);
    // The writer holds the strips now.
    if (strips != nullptr) strips->release();
    ok = writer != nullptr;
    while (ok && writer->execute()) {
    }
    ok = ok && m.ok();
    if (writer != nullptr) writer->release();
  }
  if (tiff != nullptr) ok = tiff->release() && ok;
  if (file != nullptr) file->release();
  return ok && m.ok();
}

// What libtiff says about a file beyond its notes on private tags it does not know (which it makes
// about the source as well); `unknown` counts those notes.
std::string libtiff_messages(const std::string& path, const test::temp_dir& dir, int* unknown) {
  const std::string err = dir.file("stderr.txt");
  test::run("tiffinfo -D " + path + " >/dev/null 2>" + err);
  const auto bytes = test::read_file_bytes(err);
  if (!bytes) return "missing";
  std::istringstream lines(std::string(bytes->begin(), bytes->end()));
  std::string line, rest;
  *unknown = 0;
  while (std::getline(lines, line)) {
    if (line.find("Unknown field with tag") != std::string::npos) {
      ++*unknown;
    } else {
      rest += line + "\n";
    }
  }
  return rest;
}

std::vector<uint32_t> numbers(const std::string& text) {
  std::vector<uint32_t> v;
  std::istringstream in(text);
  uint64_t n;
  while (in >> n) v.push_back(static_cast<uint32_t>(n));
  return v;
}

const test::DumpEntry* find(const test::DumpDirectory& d, uint16_t tag) {
  for (const auto& e : d.entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

// The bytes of every strip of a directory as tiffdump lists them.
std::vector<std::vector<uint8_t>> strips_of(const std::vector<uint8_t>& file, const test::DumpDirectory& d) {
  std::vector<std::vector<uint8_t>> strips;
  const auto* o = find(d, 273);
  const auto* c = find(d, 279);
  if (o == nullptr || c == nullptr) return strips;
  const auto offsets = numbers(o->values), counts = numbers(c->values);
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (uint64_t{offsets[i]} + counts[i] > file.size()) return {};
    strips.emplace_back(file.begin() + offsets[i], file.begin() + offsets[i] + counts[i]);
  }
  return strips;
}

// Tags whose values are places in the file: they may change and are checked by what they lead to.
bool is_place(uint16_t tag) {
  return tag == 273 || tag == 279 || tag == 330 || tag == 34665 || tag == 34853;
}

struct SourcePage {
  std::vector<uint8_t> file;  // a one-page file made by tiffcp
  test::tiff_strip_layout layout;
};

std::optional<SourcePage> tiffcp_page(const test::temp_dir& dir, const std::string& name,
                                      const test::tiff_page_spec& spec,
                                      const std::vector<std::string>& args) {
  const std::string source = dir.file(name + "-source.tif"), coded = dir.file(name + ".tif");
  if (!test::write_file_bytes(
          source, test::write_tiff_page(spec, test::cut_into_strips(spec, test::test_rows(spec, 7)))))
    return std::nullopt;
  std::vector<std::string> command{"tiffcp"};
  command.insert(command.end(), args.begin(), args.end());
  command.insert(command.end(), {source, coded});
  if (test::run_tool(command) != 0) return std::nullopt;
  auto bytes = test::read_file_bytes(coded);
  if (!bytes) return std::nullopt;
  auto layout = test::read_strip_layout(*bytes);
  if (!layout) return std::nullopt;
  return SourcePage{*bytes, *layout};
}

// A big-endian file of three pages taken from tiffcp's pages, with tags the library's attributes do not
// know: private tags of every field type (DOUBLE included), an out-of-line XMP block, a known tag at its
// default value, and an Exif directory behind the first page.
test::TiffBytes three_pages(const std::vector<SourcePage>& pages, uint32_t exif_offset) {
  test::TiffBytes t(true);
  std::vector<std::vector<uint64_t>> offsets(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t s = 0; s < pages[p].layout.offsets.size(); ++s) {
      offsets[p].push_back(t.data(test::strip_bytes(pages[p].file, pages[p].layout, s)));
    }
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& spec = pages[p].layout.page;
    t.ifd();
    t.entry(254, 4, {2}).entry(256, 4, {spec.width}).entry(257, 4, {spec.height});
    t.entry(258, 3, std::vector<uint64_t>(spec.samples, spec.bits)).entry(259, 3, {spec.compression});
    t.entry(262, 3, {spec.photometric});
    if (spec.fill_order != 1) t.entry(266, 3, {spec.fill_order});
    t.ascii(270, "page " + std::to_string(p + 1));
    t.entry(273, 4, offsets[p]).entry(274, 3, {1}).entry(277, 3, {spec.samples});
    t.entry(278, 4, {spec.strip_rows()});
    std::vector<uint64_t> counts(pages[p].layout.counts.begin(), pages[p].layout.counts.end());
    t.entry(279, 4, counts);
    t.entry(282, 5, {300, 1}).entry(283, 5, {300, 1}).entry(284, 3, {spec.planar}).entry(296, 3, {2});
    t.entry(297, 3, {p, pages.size()});
    if (spec.predictor != 1) t.entry(317, 3, {spec.predictor});
    if (spec.compression == 3) t.entry(292, 4, {0});
    t.entry(531, 3, {1});
    std::vector<uint64_t> xmp;
    for (int i = 0; i < 41; ++i) xmp.push_back(static_cast<uint64_t>('a' + i % 26));
    t.entry(700, 1, xmp);
    t.entry(33550, 12, {0x3FE0000000000000ull, 0x4059000000000000ull, 0});  // 0.5, 100, 0
    if (p == 0) t.raw_entry(34665, 4, 1, exif_offset);
    t.entry(65000, 10, {static_cast<uint64_t>(static_cast<uint32_t>(-7)), 3});
    t.entry(65001, 8, {static_cast<uint16_t>(-2), 5});
    t.ascii(65002, "kept as written");
    t.entry(65003, 11, {0x40490FDB});  // pi as FLOAT
  }
  t.next(pages.size() - 1, 0);
  t.ifd();  // the Exif directory, outside the page chain
  t.entry(36864, 7, {'0', '2', '3', '0'}).ascii(36867, "2024:01:02 03:04:05").entry(37386, 5, {35, 10});
  return t;
}

// The file of three_pages with the Exif directory's offset filled in: the directory is laid out after
// the pages, so its offset is known once the file has been laid out once.
std::vector<uint8_t> pages_with_exif(const std::vector<SourcePage>& pages) {
  test::TiffBytes probe = three_pages(pages, 0);
  probe.bytes();
  return three_pages(pages, probe.ifd_offset(pages.size())).bytes();
}

struct PageToMake {
  std::string name;
  test::tiff_page_spec spec;
  std::vector<std::string> args;
};

// One page made by tiffcp for each; fewer when tiffcp failed.
std::vector<SourcePage> tiffcp_pages(const test::temp_dir& dir, const std::vector<PageToMake>& list) {
  std::vector<SourcePage> pages;
  for (const PageToMake& p : list) {
    auto page = tiffcp_page(dir, p.name, p.spec, p.args);
    if (page) pages.push_back(*page);
  }
  return pages;
}

struct RawEntry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> value;  // the value bytes as stored (inline or out of line)
  bool operator==(const RawEntry&) const = default;
};

uint32_t get_be(const std::vector<uint8_t>& b, std::size_t at, int size) {
  uint32_t v = 0;
  for (int i = 0; i < size && at + i < b.size(); ++i) v = v << 8 | b[at + i];
  return v;
}

// The entries of the big-endian IFD at `offset`, values as stored.
std::vector<RawEntry> ifd_at(const std::vector<uint8_t>& file, uint32_t offset) {
  std::vector<RawEntry> entries;
  if (offset + 2 > file.size()) return entries;
  const uint32_t n = get_be(file, offset, 2);
  for (uint32_t i = 0; i < n && offset + 2 + 12 * (i + 1) <= file.size(); ++i) {
    const std::size_t at = offset + 2 + 12 * i;
    RawEntry e{static_cast<uint16_t>(get_be(file, at, 2)),
               static_cast<uint16_t>(get_be(file, at + 2, 2)),
               get_be(file, at + 4, 4),
               {}};
    const uint64_t bytes = uint64_t{e.count} * test::TiffBytes::element_size(e.type);
    const uint64_t where = bytes <= 4 ? at + 8 : get_be(file, at + 8, 4);
    if (where + bytes <= file.size()) e.value.assign(file.begin() + where, file.begin() + where + bytes);
    entries.push_back(e);
  }
  return entries;
}

class WriteTIFF : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::tool_available("tiffcp") || !test::tool_available("tiffdump") ||
        !test::tool_available("tiffinfo"))
      GTEST_SKIP() << "libtiff tools missing";
  }
  test::temp_dir dir_;
};

TEST_F(WriteTIFF, ThreePagesSavedWithNewOrientationsKeepStripsTagsAndPixels) {
  test::tiff_page_spec fax{.width = 203, .height = 97, .bits = 1, .photometric = 0, .rows_per_strip = 40};
  test::tiff_page_spec gray{.width = 31, .height = 29, .bits = 16, .photometric = 1, .rows_per_strip = 10};
  test::tiff_page_spec rgb{
      .width = 45, .height = 33, .bits = 8, .samples = 3, .photometric = 2, .rows_per_strip = 8};
  const std::vector<SourcePage> pages =
      tiffcp_pages(dir_, {{"fax", fax, {"-B", "-c", "g4", "-f", "lsb2msb", "-r", "40"}},
                          {"gray", gray, {"-B", "-c", "none", "-r", "10"}},
                          {"rgb", rgb, {"-B", "-c", "lzw:2", "-r", "8"}}});
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<uint8_t> source = pages_with_exif(pages);
  const std::string in = dir_.file("three.tif"), out = dir_.file("saved.tif");
  ASSERT_TRUE(test::write_file_bytes(in, source));
  int unknown_before = 0, unknown_after = 0;
  ASSERT_EQ(libtiff_messages(in, dir_, &unknown_before), "") << "the source itself must be clean";

  const std::vector<int32_t> orientations = {6, 3, 8};
  {
    CountingManager m;
    ASSERT_TRUE(save(m, in, out, orientations)) << test::status_text(m);
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  EXPECT_EQ(libtiff_messages(out, dir_, &unknown_after), "") << "libtiff warns about the saved file";
  EXPECT_EQ(unknown_after, unknown_before);

  const auto saved = test::read_file_bytes(out);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)[0], 'M');
  const test::Dump before = test::tiffdump(in), after = test::tiffdump(out);
  ASSERT_EQ(after.directories.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto& a = before.directories[p];
    const auto& b = after.directories[p];
    EXPECT_EQ(b.offset % 2, 0u) << "directories begin on word boundaries";
    const auto* orientation = find(b, 274);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(numbers(orientation->values), std::vector<uint32_t>{static_cast<uint32_t>(orientations[p])});
    for (const auto& e : a.entries) {
      if (e.tag == 274 || is_place(e.tag)) continue;
      const auto* kept = find(b, e.tag);
      ASSERT_NE(kept, nullptr) << "tag " << e.tag << " lost";
      EXPECT_EQ(kept->type, e.type) << e.tag;
      EXPECT_EQ(kept->count, e.count) << e.tag;
      EXPECT_EQ(kept->values, e.values) << e.tag;
    }
    EXPECT_EQ(strips_of(*saved, b), strips_of(source, a)) << "strips differ";
    const test::PageRead x = test::read_tiff_page(in, static_cast<uint32_t>(p), false);
    const test::PageRead y = test::read_tiff_page(out, static_cast<uint32_t>(p), false);
    ASSERT_TRUE(x.pulled && y.pulled);
    EXPECT_EQ(x.raw, y.raw);
  }
  // The Exif directory came along, every entry as it was.
  const auto* from = find(before.directories[0], 34665);
  const auto* to = find(after.directories[0], 34665);
  ASSERT_TRUE(from != nullptr && to != nullptr);
  const uint32_t moved = numbers(to->values).at(0);
  EXPECT_EQ(moved % 2, 0u);
  const auto original = ifd_at(source, numbers(from->values).at(0));
  ASSERT_EQ(original.size(), 3u);
  EXPECT_EQ(ifd_at(*saved, moved), original);
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

std::vector<uint8_t> reversed_bits(std::vector<uint8_t> bytes) {
  for (auto& b : bytes) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    b = r;
  }
  return bytes;
}

// The saved file of a one-page source, with the checks every save must pass: no error, no memory left,
// libtiff reads it without a warning, and it decodes to the source's pixels.
std::vector<uint8_t> save_one(const test::temp_dir& dir, const std::string& in, const std::string& name) {
  const std::string out = dir.file(name);
  CountingManager m;
  EXPECT_TRUE(save(m, in, out, {0})) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  int unknown = 0;
  EXPECT_EQ(libtiff_messages(out, dir, &unknown), "");
  const test::PageRead x = test::read_tiff_page(in, 0, false), y = test::read_tiff_page(out, 0, false);
  EXPECT_TRUE(x.pulled && y.pulled);
  EXPECT_EQ(x.raw, y.raw) << "the saved page decodes to other pixels";
  return test::read_file_bytes(out).value_or(std::vector<uint8_t>{});
}

TEST_F(WriteTIFF, FillOrderTwoIsKeptForBilevelCodingsAndDroppedForOthers) {
  struct Case {
    const char* name;  // also the fixture's file name
    test::tiff_page_spec spec;
    std::vector<std::string> args;
    bool keeps;  // written with FillOrder 2 and the source's bytes
  };
  const std::vector<Case> cases = {
      {"g3-bilevel",
       {.width = 77, .height = 30, .bits = 1, .photometric = 0},
       {"-c", "g3", "-f", "lsb2msb"},
       true},
      {"raw-bilevel",
       {.width = 77, .height = 30, .bits = 1, .photometric = 0},
       {"-c", "none", "-f", "lsb2msb"},
       true},
      {"lzw-gray",
       {.width = 40, .height = 30, .bits = 8, .photometric = 1},
       {"-c", "lzw", "-f", "lsb2msb"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = tiffcp_page(dir_, c.name, c.spec, c.args);
    ASSERT_TRUE(page.has_value());
    const std::string in = dir_.file(std::string(c.name) + ".tif");
    const std::vector<uint8_t> saved = save_one(dir_, in, std::string(c.name) + "-saved.tif");
    const auto layout = test::read_strip_layout(saved);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->page.fill_order, c.keeps ? 2 : 1);
    const auto source = test::joined_strips(page->file, page->layout);
    EXPECT_EQ(test::joined_strips(saved, *layout), c.keeps ? source : reversed_bits(source));
  }
}

TEST_F(WriteTIFF, PagesWithoutStripByteCountsAreSavedWithTheirRealLengths) {
  // An uncompressed page without StripByteCounts, and a PackBits page whose middle count is 0: the
  // windows run to the next strip, the saved counts are the lengths copied.
  for (const bool coded : {false, true}) {
    SCOPED_TRACE(coded ? "packbits, one count 0" : "uncompressed, no counts");
    test::tiff_page_spec spec{.width = 50, .height = 30, .bits = 8, .photometric = 1, .rows_per_strip = 10};
    auto page =
        tiffcp_page(dir_, coded ? "packbits" : "none", spec, {"-c", coded ? "packbits" : "none", "-r", "10"});
    ASSERT_TRUE(page.has_value());
    test::TiffBytes t;
    std::vector<uint64_t> offsets, counts;
    for (std::size_t s = 0; s < page->layout.offsets.size(); ++s) {
      const auto strip = test::strip_bytes(page->file, page->layout, s);
      offsets.push_back(t.data(strip));
      counts.push_back(s == 1 ? 0 : strip.size());
    }
    t.ifd();
    t.entry(256, 4, {spec.width}).entry(257, 4, {spec.height}).entry(258, 3, {8});
    t.entry(259, 3, {coded ? 32773u : 1u}).entry(262, 3, {1}).entry(273, 4, offsets);
    t.entry(277, 3, {1}).entry(278, 4, {10});
    if (coded) t.entry(279, 4, counts);
    t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
    const std::string in = dir_.file("counts.tif");
    ASSERT_TRUE(test::write_file_bytes(in, t.bytes()));
    const std::vector<uint8_t> saved = save_one(dir_, in, "counts-saved.tif");
    const auto layout = test::read_strip_layout(saved);
    ASSERT_TRUE(layout.has_value());
    for (std::size_t s = 0; s < layout->counts.size(); ++s) {
      EXPECT_EQ(test::strip_bytes(saved, *layout, s), test::strip_bytes(page->file, page->layout, s)) << s;
    }
  }
}

TEST_F(WriteTIFF, TwoLittleEndianPagesAreLaidOutHeaderDirectoryStripsInOrder) {
  test::tiff_page_spec spec{.width = 33, .height = 7, .bits = 8, .photometric = 1};
  auto page = tiffcp_page(dir_, "odd", spec, {"-c", "packbits", "-L"});
  ASSERT_TRUE(page.has_value());
  const std::string two = dir_.file("two.tif"), out = dir_.file("two-saved.tif");
  ASSERT_EQ(test::run_tool({"tiffcp", dir_.file("odd.tif"), dir_.file("odd.tif"), two}), 0);
  CountingManager m;
  ASSERT_TRUE(save(m, two, out, {0, 0})) << test::status_text(m);
  m.finish();
  const auto bytes = test::read_file_bytes(out).value();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}));
  const test::Dump d = test::tiffdump(out);
  ASSERT_EQ(d.directories.size(), 2u);
  EXPECT_EQ(d.directories[0].offset, 8u);
  EXPECT_EQ(d.directories[0].next, d.directories[1].offset);
  EXPECT_EQ(d.directories[1].next, 0u);
  // The first page's strip ends right before the second directory, padded to an even offset.
  const auto strip =
      numbers(find(d.directories[0], 273)->values).at(0) + numbers(find(d.directories[0], 279)->values).at(0);
  EXPECT_EQ(d.directories[1].offset, strip + strip % 2);
  int unknown = 0;
  EXPECT_EQ(libtiff_messages(out, dir_, &unknown), "");
}

TEST_F(WriteTIFF, AStripShorterThanItsCountFailsTheSaveWithTheSizeMessage) {
  test::tiff_page_spec spec{.width = 64, .height = 20, .bits = 8, .photometric = 1};
  auto page = tiffcp_page(dir_, "lzw", spec, {"-c", "lzw"});
  ASSERT_TRUE(page.has_value());
  // The strip is the last thing in the file and the file ends 10 bytes into it: the strip's window stops
  // at the end, short of its count. Or the file ends before the strip: its window holds nothing, and a
  // strip of a count other than 0 is not copied as an empty one.
  const std::vector<uint8_t> head(page->file.begin() + page->layout.offsets[0],
                                  page->file.begin() + page->layout.offsets[0] + 10);
  auto layout = [&](uint32_t strip_at) {
    test::TiffBytes t;
    t.ifd();
    t.entry(256, 4, {64}).entry(257, 4, {20}).entry(258, 3, {8}).entry(259, 3, {5}).entry(262, 3, {1});
    t.raw_entry(273, 4, 1, strip_at).entry(277, 3, {1}).entry(278, 4, {20});
    t.entry(279, 4, {page->layout.counts[0]}).entry(282, 5, {72, 1}).entry(283, 5, {72, 1});
    return t.bytes();
  };
  const auto end = static_cast<uint32_t>(layout(0).size());
  for (const uint32_t past : {0u, 1000u}) {
    SCOPED_TRACE(past == 0 ? "cut short" : "past the end");
    std::vector<uint8_t> bytes = layout(end + past);
    if (past == 0) bytes.insert(bytes.end(), head.begin(), head.end());
    const std::string in = dir_.file("cut.tif");
    ASSERT_TRUE(test::write_file_bytes(in, bytes));
    CountingManager m;
    EXPECT_FALSE(save(m, in, dir_.file("cut-saved.tif"), {0}));
    EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), 0x80800000u) << test::status_text(m);
    EXPECT_STREQ(
        m.status().function(),
        "ZOT_WriteTIFFCodeEngine::execute() - specified strip data size is not equal to read data size.");
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST_F(WriteTIFF, SubIFDChildImagesAreSavedWithTheirData) {
  const std::string in = std::string(ZOT_CORPUS_DIR) + "/pillow/child_ifd.tiff";
  const std::string out = dir_.file("child-saved.tif");
  CountingManager m;
  ASSERT_TRUE(save(m, in, out, {3})) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  int unknown = 0;
  EXPECT_EQ(libtiff_messages(out, dir_, &unknown), "");
  const auto source = test::read_file_bytes(in).value(), saved = test::read_file_bytes(out).value();
  const auto children = [](const std::vector<uint8_t>& file) {
    std::vector<std::vector<std::vector<uint8_t>>> strips;
    const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24;
    const uint32_t n = file[ifd] | file[ifd + 1] << 8;
    for (uint32_t i = 0; i < n; ++i) {
      const std::size_t at = ifd + 2 + 12 * i;
      if ((file[at] | file[at + 1] << 8) != 330) continue;
      const uint32_t count = file[at + 4] | file[at + 5] << 8;
      const uint32_t where = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 | file[at + 11] << 24;
      for (uint32_t k = 0; k < count; ++k) {
        const std::size_t p = where + 4 * k;
        const uint32_t child = file[p] | file[p + 1] << 8 | file[p + 2] << 16 | file[p + 3] << 24;
        std::vector<uint8_t> one(file.begin(), file.end());
        one[4] = static_cast<uint8_t>(child), one[5] = static_cast<uint8_t>(child >> 8);
        one[6] = static_cast<uint8_t>(child >> 16), one[7] = static_cast<uint8_t>(child >> 24);
        const auto layout = test::read_strip_layout(one);
        strips.push_back(layout ? std::vector<std::vector<uint8_t>>{test::joined_strips(one, *layout)}
                                : std::vector<std::vector<uint8_t>>{});
      }
    }
    return strips;
  };
  const auto before = children(source), after = children(saved);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(after, before) << "the child images' data moved with them";
}

TEST_F(WriteTIFF, EveryAllocationFailureOfASaveFailsCleanly) {
  test::tiff_page_spec spec{
      .width = 40, .height = 24, .bits = 8, .samples = 3, .photometric = 2, .rows_per_strip = 8};
  auto page = tiffcp_page(dir_, "sweep", spec, {"-c", "lzw", "-r", "8"});
  ASSERT_TRUE(page.has_value());
  const std::string in = dir_.file("sweep.tif"), out = dir_.file("sweep-saved.tif");
  test::sweep_allocation_failures([&](CountingManager& m) {
    const bool ok = save(m, in, out, {5});
    m.finish();
    return ok;
  });
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

TEST_F(WriteTIFF, AnOldStyleJPEGPageIsSavedWithItsInterchangeStreamRebased) {
  const std::string in = std::string(ZOT_CORPUS_DIR) + "/pillow/old-style-jpeg-compression.tif";
  const std::string out = dir_.file("ojpeg-saved.tif");
  CountingManager m;
  ASSERT_TRUE(save(m, in, out, {0})) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  // libtiff says about the copy what it says about the source (it warns about the old JPEG form).
  int unknown_in = 0, unknown_out = 0;
  EXPECT_EQ(libtiff_messages(out, dir_, &unknown_out), libtiff_messages(in, dir_, &unknown_in));
  EXPECT_EQ(unknown_out, unknown_in);
  const auto source = test::read_file_bytes(in).value(), saved = test::read_file_bytes(out).value();
  const test::Dump a = test::tiffdump(in), b = test::tiffdump(out);
  ASSERT_EQ(b.directories.size(), 1u);
  const auto* jif = find(b.directories[0], 513);
  ASSERT_NE(jif, nullptr);
  EXPECT_EQ(numbers(jif->values), numbers(find(b.directories[0], 273)->values))
      << "the stream starts the strip";
  EXPECT_EQ(strips_of(saved, b.directories[0]), strips_of(source, a.directories[0]));
}

TEST_F(WriteTIFF, AnImageWrittenWithAnOptionFromItsHeaderReadsBackInLibtiff) {
  struct Case {
    const char* name;
    uint16_t bits;
    bool palette;
    uint32_t byte_order;
  };
  for (const Case c :
       {Case{"16-bit gray, big-endian", 16, false, 0}, Case{"8-bit palette, little-endian", 8, true, 1}}) {
    SCOPED_TRACE(c.name);
    const uint32_t width = 23, height = 9;
    std::vector<uint8_t> samples(std::size_t{width} * height * c.bits / 8);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 29 + 3);
    const std::string out = dir_.file("image.tif");
    CountingManager m;
    {
      ZOT_Header header(&m);
      test::describe(header, width, height, c.bits, 1,
                     c.palette ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray());
      std::vector<uint8_t> rgb(256 * 3);
      if (c.palette) {
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
        ZOT_Header::ZOT_Palette p(&m);
        p.bits(8), p.channels(3), p.count(256);
        ASSERT_TRUE(p.value(rgb.data(), rgb.size()));
        ASSERT_TRUE(header.palette(p));
      }
      ZOT_WriteTIFFStorage* tiff = ZOT_WriteTIFFStorage::create_on_file(&m, out.c_str());
      ASSERT_NE(tiff, nullptr);
      ZOT_WriteTIFFOption option(&m, 300, 300, nullptr, c.byte_order);
      ZOT_Engine* writer =
          ZOT_WriteTIFFCode(&m).engine(test::raster_source(&m, header, samples), tiff, &option);
      ASSERT_NE(writer, nullptr) << test::status_text(m);
      while (writer->execute()) {
      }
      EXPECT_TRUE(m.ok()) << test::status_text(m);
      tiff->release();
    }
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
    int unknown = 0;
    EXPECT_EQ(libtiff_messages(out, dir_, &unknown), "");
    const auto decoded = test::libtiff_samples(dir_.path(), out, 0);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->bytes, samples);
    EXPECT_EQ(decoded->photometric, c.palette ? 3 : 1);
    const test::Dump d = test::tiffdump(out);
    ASSERT_EQ(d.directories.size(), 1u);
    EXPECT_EQ(numbers(find(d.directories[0], 282)->values), std::vector<uint32_t>{300});
    if (c.palette) {
      const auto map = numbers(find(d.directories[0], 320)->values);
      ASSERT_EQ(map.size(), 768u);
      EXPECT_EQ(map[5], 5u * 3 * 7 % 256 * 257) << "8-bit palette components are stretched to 16 bits";
    }
  }
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

// A planar page keeps its planes one after the other, each in several strips: every strip of every
// plane is written, in stored order, with offsets and counts of the new file.
TEST_F(WriteTIFF, PlanarPagesKeepTheStripsOfEveryPlane) {
  const std::vector<PageToMake> cases = {
      {"rgb8-none-le",
       {.width = 37,
        .height = 23,
        .bits = 8,
        .samples = 3,
        .photometric = 2,
        .planar = 2,
        .rows_per_strip = 5},
       {"-c", "none", "-L", "-r", "5"}},
      {"rgb8-lzw-be",
       {.width = 37,
        .height = 23,
        .bits = 8,
        .samples = 3,
        .photometric = 2,
        .planar = 2,
        .rows_per_strip = 7},
       {"-c", "lzw:2", "-B", "-r", "7"}},
      {"rgb16-none-be",
       {.width = 29,
        .height = 17,
        .bits = 16,
        .samples = 3,
        .photometric = 2,
        .planar = 2,
        .rows_per_strip = 4},
       {"-c", "none", "-B", "-r", "4"}},
      {"cmyk8-zip-le",
       {.width = 31,
        .height = 19,
        .bits = 8,
        .samples = 4,
        .photometric = 5,
        .planar = 2,
        .rows_per_strip = 6},
       {"-c", "zip:2", "-L", "-r", "6"}},
  };
  for (const PageToMake& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = tiffcp_page(dir_, c.name, c.spec, c.args);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->layout.offsets.size(), std::size_t{c.spec.strips_per_plane()} * c.spec.samples);
    const std::string in = dir_.file(c.name + ".tif");
    const std::vector<uint8_t> saved = save_one(dir_, in, c.name + "-saved.tif");
    const auto layout = test::read_strip_layout(saved);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(layout->offsets.size(), page->layout.offsets.size());
    for (std::size_t s = 0; s < layout->offsets.size(); ++s) {
      EXPECT_EQ(test::strip_bytes(saved, *layout, s), test::strip_bytes(page->file, page->layout, s)) << s;
    }
  }
}

// Old-style JPEG pages: the interchange stream is written once and every strip keeps its place relative
// to it, whether the strips follow the stream or the one strip lies inside it (the stream's SOS segment
// is followed by the strip's entropy-coded data, as common old-style files have it).
TEST_F(WriteTIFF, OldStyleJPEGStripsKeepTheirPlacesInTheInterchangeStream) {
  const auto stream =
      test::cjpeg_stream(dir_.path(), test::test_picture(67, 43, 3, 5), {"-restart", "1", "-sample", "2x2"});
  if (!stream) GTEST_SKIP() << "cjpeg missing";
  for (const auto form : {test::old_jpeg_form::whole_stream, test::old_jpeg_form::separate_strips}) {
    const bool inside = form == test::old_jpeg_form::whole_stream;
    SCOPED_TRACE(inside ? "strip inside the stream" : "strips after the stream");
    const std::string in = dir_.file("ojpeg.tif"), out = dir_.file("ojpeg-saved.tif");
    ASSERT_TRUE(test::write_file_bytes(in, test::old_style_jpeg_tiff(*stream, form)));
    CountingManager m;
    ASSERT_TRUE(save(m, in, out, {0})) << test::status_text(m);
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
    int unknown_in = 0, unknown_out = 0;
    EXPECT_EQ(libtiff_messages(out, dir_, &unknown_out), libtiff_messages(in, dir_, &unknown_in));
    const auto source = test::read_file_bytes(in).value(), saved = test::read_file_bytes(out).value();
    const test::Dump a = test::tiffdump(in), b = test::tiffdump(out);
    ASSERT_EQ(b.directories.size(), 1u);
    const auto place = [](const test::DumpDirectory& d) {
      std::vector<uint32_t> v;
      const uint32_t jif = numbers(find(d, 513)->values).at(0);
      for (uint32_t offset : numbers(find(d, 273)->values)) v.push_back(offset - jif);
      return v;
    };
    EXPECT_EQ(place(b.directories[0]), place(a.directories[0]));
    EXPECT_EQ(numbers(find(b.directories[0], 514)->values), numbers(find(a.directories[0], 514)->values));
    EXPECT_EQ(strips_of(saved, b.directories[0]), strips_of(source, a.directories[0]));
    const uint32_t jif = numbers(find(b.directories[0], 513)->values).at(0);
    const uint32_t jifl = numbers(find(b.directories[0], 514)->values).at(0);
    const std::vector<uint8_t> was(
        source.begin() + numbers(find(a.directories[0], 513)->values).at(0),
        source.begin() + numbers(find(a.directories[0], 513)->values).at(0) + jifl);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + jif, saved.begin() + jif + jifl), was)
        << "the interchange stream as it was";
    if (inside) {
      EXPECT_LT(saved.size(), source.size() + 64) << "the stream is written once";
    }
    const test::PageRead x = test::read_tiff_page(in, 0, false), y = test::read_tiff_page(out, 0, false);
    ASSERT_TRUE(x.pulled && y.pulled);
    EXPECT_EQ(x.raw, y.raw);
  }
}

// A G4 page of one row a strip whose middle strip has count 0 and an offset past the end of the file:
// the reader finds it empty, and the saved page must read it empty too, not as the next strip's row.
TEST_F(WriteTIFF, AStripTheReaderFindsEmptyStaysEmpty) {
  test::tiff_page_spec spec{.width = 40, .height = 3, .bits = 1, .photometric = 0, .rows_per_strip = 1};
  auto page = tiffcp_page(dir_, "g4rows", spec, {"-c", "g4", "-r", "1"});
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->layout.offsets.size(), 3u);
  test::TiffBytes t;
  std::vector<uint64_t> offsets, counts;
  for (std::size_t s = 0; s < 3; ++s) {
    const auto strip = test::strip_bytes(page->file, page->layout, s);
    offsets.push_back(s == 1 ? 0 : t.data(strip));
    counts.push_back(s == 1 ? 0 : strip.size());
  }
  offsets[1] = 100000;  // far past the end
  t.ifd();
  t.entry(256, 4, {spec.width}).entry(257, 4, {3}).entry(258, 3, {1}).entry(259, 3, {4}).entry(262, 3, {0});
  t.entry(273, 4, offsets).entry(277, 3, {1}).entry(278, 4, {1}).entry(279, 4, counts);
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
  const std::string in = dir_.file("gap.tif"), out = dir_.file("gap-saved.tif");
  ASSERT_TRUE(test::write_file_bytes(in, t.bytes()));
  CountingManager m;
  ASSERT_TRUE(save(m, in, out, {0})) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  const auto saved = test::read_file_bytes(out).value();
  const test::Dump d = test::tiffdump(out);
  ASSERT_EQ(d.directories.size(), 1u);
  const auto saved_offsets = numbers(find(d.directories[0], 273)->values);
  const auto saved_counts = numbers(find(d.directories[0], 279)->values);
  ASSERT_EQ(saved_counts.size(), 3u);
  EXPECT_EQ(saved_counts[1], 0u);
  EXPECT_GE(saved_offsets[1], saved.size()) << "the empty strip leads past the end of the file";
  const test::PageRead x = test::read_tiff_page(in, 0, false), y = test::read_tiff_page(out, 0, false);
  EXPECT_EQ(y.raw, x.raw) << "the saved page reads as the source did";
  EXPECT_EQ(y.status, x.status);
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

// Runs the save's check of every page of `copy` against the source `in`, with the Orientations given; the
// first failure's text, or "" when every page passed.
std::string page_check_text(const test::temp_dir& dir, const std::string& in,
                            const std::vector<uint8_t>& copy, const std::vector<uint32_t>& turned) {
  const std::string path = dir.file("copy.tif");
  EXPECT_TRUE(test::write_file_bytes(path, copy));
  CountingManager m;
  std::string text;
  {
    ZOT_FileInputStorage* source = ZOT_FileInputStorage::create(&m, in.c_str());
    ZOT_FileInputStorage* written = ZOT_FileInputStorage::create(&m, path.c_str());
    EXPECT_TRUE(source != nullptr && written != nullptr);
    ZOT_TIFFPageCheck pages_check(&m);
    for (uint32_t page = 0; page < turned.size(); ++page) {
      if (!pages_check.same_page(source, written, page, turned[page])) {
        text = m.status().function();
        EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), 0x80400000u) << text;
        break;
      }
    }
    EXPECT_TRUE(text.empty() || !m.ok());
    source->release();
    written->release();
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return text;
}

// The check a save makes before its copy replaces anything: a faithful copy passes page by page, and
// one changed byte anywhere the save promises to keep (a strip, a tag the attributes hold, a private
// tag, an out-of-line block, the Exif directory) or a wrong Orientation fails it, naming what differs.
TEST_F(WriteTIFF, ThePageCheckPassesTheCopyAndFindsAnyChangedByte) {
  test::tiff_page_spec fax{.width = 203, .height = 97, .bits = 1, .photometric = 0, .rows_per_strip = 40};
  test::tiff_page_spec rgb{
      .width = 45, .height = 33, .bits = 8, .samples = 3, .photometric = 2, .planar = 2, .rows_per_strip = 8};
  const std::vector<SourcePage> pages =
      tiffcp_pages(dir_, {{"fax", fax, {"-B", "-c", "g4", "-f", "lsb2msb", "-r", "40"}},
                          {"rgb", rgb, {"-B", "-c", "lzw:2", "-r", "8"}}});
  ASSERT_EQ(pages.size(), 2u);
  const std::string in = dir_.file("two.tif"), out = dir_.file("two-saved.tif");
  ASSERT_TRUE(test::write_file_bytes(in, pages_with_exif(pages)));
  const std::vector<int32_t> orientations = {6, 3};
  {
    CountingManager m;
    ASSERT_TRUE(save(m, in, out, orientations)) << test::status_text(m);
    m.finish();
  }
  const std::vector<uint8_t> saved = test::read_file_bytes(out).value();
  const test::Dump dump = test::tiffdump(out);
  ASSERT_EQ(dump.directories.size(), 2u);

  const auto check = [&](const std::vector<uint8_t>& copy, const std::vector<uint32_t>& turned) {
    return page_check_text(dir_, in, copy, turned);
  };
  EXPECT_EQ(check(saved, {6, 3}), "");
  EXPECT_EQ(check(saved, {6, 1}), "ZOT_TIFFPageCheck::same_page() - the copy's page attributes differ.");

  // One byte changed where a text stands in the copy.
  const auto changed_text = [&](const std::string& text) {
    std::vector<uint8_t> copy = saved;
    const auto at = std::search(copy.begin(), copy.end(), text.begin(), text.end());
    EXPECT_NE(at, copy.end()) << text;
    if (at != copy.end()) *(at + static_cast<std::ptrdiff_t>(text.size()) - 1) ^= 0x01;
    return copy;
  };
  const std::string attributes = "ZOT_TIFFPageCheck::same_page() - the copy's page attributes differ.";
  const std::string tags = "ZOT_TIFFPageCheck::same_page() - a tag of the copy differs or is missing.";
  const std::string strips = "ZOT_TIFFPageCheck::same_page() - a strip of the copy differs.";
  EXPECT_EQ(check(changed_text("page 2"), {6, 3}), attributes) << "ImageDescription";
  EXPECT_EQ(check(changed_text("kept as written"), {6, 3}), tags) << "a private ASCII tag";
  EXPECT_EQ(check(changed_text("abcdefghijklmnopqrstuvwxyzabcdefghijklmno"), {6, 3}), tags) << "XMP";
  EXPECT_EQ(check(changed_text("2024:01:02 03:04:05"), {6, 3}), tags) << "the Exif directory";
  for (std::size_t page = 0; page < 2; ++page) {
    const auto offsets = numbers(find(dump.directories[page], 273)->values);
    const auto counts = numbers(find(dump.directories[page], 279)->values);
    // A byte in the middle of the last strip (of the last plane, for the planar page).
    std::vector<uint8_t> copy = saved;
    copy[offsets.back() + counts.back() / 2] ^= 0x10;
    EXPECT_EQ(check(copy, {6, 3}), strips) << "page " << page + 1;
  }
}

// The check of an old-style JPEG page whose strips the file gives no length (StripByteCounts 0): the
// save's copy, each strip written with as much as its data reaches, passes; a copy cut where the strip
// lying last in the source is copied and whose strips kept count 0 (so that they read as something else
// or nothing) fails as a strip that differs, however the strips lie (or, for the tables form, whose
// tables the copy writes after its strips, as a tag that leads to nothing).
TEST_F(WriteTIFF, ThePageCheckFailsAnOldJPEGCopyThatLostItsStripsOfUnknownLength) {
  const auto zero = test::old_jpeg_counts::zero;
  struct Case {
    const char* name;
    int bands;
    test::old_jpeg_layout layout;
  };
  const std::vector<Case> cases = {
      {"one strip", 1, {{}, 0, false, 0, zero}},
      {"two strips", 2, {{}, 0, false, 0, zero}},
      {"two strips reversed", 2, {{1, 0}, 0, false, 0, zero}},
      {"tables form, three strips reversed", 3, {{2, 1, 0}, 0, true, 0, zero}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> restart =
        c.bands > 1 ? std::vector<std::string>{"-restart", "1"} : std::vector<std::string>{};
    const auto stream = test::cjpeg_stream(dir_.path(), test::test_picture(16, 8 * c.bands, 1, 3), restart);
    if (!stream) GTEST_SKIP() << "cjpeg missing";
    const std::string in = dir_.file("ojpeg.tif"), out = dir_.file("ojpeg-saved.tif");
    const std::vector<uint8_t> source = test::old_style_jpeg_tiff(*stream, c.layout);
    ASSERT_TRUE(test::write_file_bytes(in, source));
    {
      CountingManager m;
      ASSERT_TRUE(save(m, in, out, {0})) << test::status_text(m);
      m.finish();
    }
    const std::vector<uint8_t> saved = test::read_file_bytes(out).value();
    EXPECT_EQ(page_check_text(dir_, in, saved, {1}), "");
    const auto from = test::read_strip_layout(source), to = test::read_strip_layout(saved);
    ASSERT_TRUE(from && to);
    const std::size_t last = static_cast<std::size_t>(
        std::max_element(from->offsets.begin(), from->offsets.end()) - from->offsets.begin());
    std::vector<uint8_t> lost(saved.begin(), saved.begin() + to->offsets[last]);
    for (std::size_t k = 0; k < to->counts.size(); ++k) ASSERT_TRUE(test::set_field_value(lost, 279, k, 0));
    // The tables form's tables are written after its strips: the cut takes them too.
    EXPECT_EQ(page_check_text(dir_, in, lost, {1}),
              c.layout.tables ? "ZOT_TIFFPageCheck::same_page() - a tag of the copy differs or is missing."
                              : "ZOT_TIFFPageCheck::same_page() - a strip of the copy differs.");
  }
}

// The check of an old-style JPEG page whose strip lies inside its interchange stream and runs past the
// stream's stated end (two bytes into the scan's data): a copy whose strip keeps every byte but lies
// apart from the stream reads otherwise (the stream as it lies no longer holds the strip's data), and
// fails as a strip that differs, though the stream's and the strip's bytes are each the same.
TEST_F(WriteTIFF, ThePageCheckFailsAnOldJPEGCopyWhoseStripNoLongerLiesInItsStream) {
  const auto stream = test::cjpeg_stream(dir_.path(), test::test_picture(16, 16, 1, 5), {});
  if (!stream) GTEST_SKIP() << "cjpeg missing";
  const std::size_t sos = test::find_marker(*stream, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  const std::size_t data = sos + test::segment_size(*stream, sos);
  test::TiffBytes t;
  const uint32_t at = t.data(*stream);
  test::old_jpeg_fields fields;
  fields.offsets = {at + data};
  fields.counts = {stream->size() - data};
  fields.rows = 16;
  fields.jif = at;
  fields.jif_length = static_cast<uint32_t>(data + 2);
  test::old_jpeg_directory(t, *stream, fields);
  const std::string in = dir_.file("ojpeg.tif"), out = dir_.file("ojpeg-saved.tif");
  ASSERT_TRUE(test::write_file_bytes(in, t.bytes()));
  {
    CountingManager m;
    ASSERT_TRUE(save(m, in, out, {0})) << test::status_text(m);
    m.finish();
  }
  const std::vector<uint8_t> saved = test::read_file_bytes(out).value();
  EXPECT_EQ(page_check_text(dir_, in, saved, {1}), "");
  // The strip's bytes again at the end of the copy, and the strip pointed there.
  const auto layout = test::read_strip_layout(saved);
  ASSERT_TRUE(layout && layout->offsets.size() == 1);
  std::vector<uint8_t> moved = saved;
  const auto strip = saved.begin() + static_cast<std::ptrdiff_t>(layout->offsets[0]);
  moved.insert(moved.end(), strip, strip + static_cast<std::ptrdiff_t>(layout->counts[0]));
  ASSERT_TRUE(test::set_field_value(moved, 273, 0, saved.size()));
  EXPECT_EQ(page_check_text(dir_, in, moved, {1}),
            "ZOT_TIFFPageCheck::same_page() - a strip of the copy differs.");
}

}  // namespace
}  // namespace zot

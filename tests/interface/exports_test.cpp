// The exported boundary: exactly seven symbols, the status word mapping, open and close, the attribute
// block, the fields each export may write, and the freeing of page bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "session.h"
#include "support/file_bytes.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"
#include "support/tool.h"
#include "support/watchdog.h"

namespace zot::test {
namespace {

// Drives the seven exported functions as a client would, partly through the Session helper and
// partly by calling an export directly on a context where the record's raw contents matter. Inputs
// are corpus files or small TIFFs built in memory by TiffBytes and written to a temporary folder.
// A test usually opens a file, makes a call, and then checks both the returned code and what the
// record or the storage pointer holds afterwards. That pointer carries state from one call to the
// next, so the order of open, request and close within a test matters.
const std::string kPillow = std::string(ZOT_CORPUS_DIR) + "/pillow/";

// A one-page uncompressed gray file with the tags the case needs on top.
std::string write_page(const temp_dir& dir, const std::string& name, uint32_t w, uint32_t h,
                       void (*more)(TiffBytes&) = nullptr) {
  // The plain page is built first and `more` runs on it afterwards, so a case can take out a tag
  // that page() wrote and put its own in that place, as well as add new ones.
  TiffBytes t;
  t.page(w, h, 8, 1, 1);
  if (more != nullptr) more(t);
  const std::string path = dir.file(name);
  write_file_bytes(path, t.bytes());
  return path;
}

// Compares the whole set of names, so an export that went missing fails the test just as an extra
// one does. It needs ZOT_BUILD_DIR in the environment to find the library and is skipped without
// it.
TEST(Exports, LibraryExportsExactlyTheSevenNames) {
  const char* build = std::getenv("ZOT_BUILD_DIR");
  if (build == nullptr || !tool_available("nm")) GTEST_SKIP() << "no build folder or nm";
  temp_dir dir;
  const std::string listing = dir.file("nm.txt");
  // The -D option reads the dynamic symbol table, which is what a client links against, and
  // --defined-only drops the symbols the library merely imports from others.
  ASSERT_EQ(run_tool({"nm", "-D", "--defined-only", std::string(build) + "/libzot.so"}, listing), 0);
  const auto text = read_file_bytes(listing);
  ASSERT_TRUE(text.has_value());
  std::set<std::string> names;
  std::string line;
  // The listing is cut into lines by hand: characters gather in `line` until a newline, and then
  // the finished line is examined and cleared.
  for (uint8_t c : *text) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // "address type name"; the linker's own version node (type A) is no symbol of ours.
    const std::size_t last = line.rfind(' ');
    // The last space stands right before the name and the type letter right before that space. In
    // "0000000000001139 T LZOTStatusCode" the character at last - 1 is T, so the name is kept.
    if (last != std::string::npos && line.size() > 2 && line[last - 1] != 'A')
      names.insert(line.substr(last + 1));
    line.clear();
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"LZOTStatusCode", "ZOTIFThreadCreateImage", "ZOTIFThreadDeleteZOTBytes",
                                   "ZOTIFThreadFileClose", "ZOTIFThreadFileOpen", "ZOTIFThreadFileSave",
                                   "ZOTIFThreadGetAtt"}));
}

// The words that answer 3 include near misses of mapped ones. 0x80020000 gives 5, but 0x80020001,
// one bit away, gives 3, so a mapping that tested single bits or masked off the low half would
// fail here.
TEST(Exports, StatusWordsMapByExactEquality) {
  const struct {
    uint32_t word;
    ZOTIFResult result;
  } cases[] = {
      {0x00000000, 0}, {0x80400000, 7}, {0x40800000, 9}, {0x80020000, 5}, {0x80100000, 10}, {0x80200000, 8},
      {0x40200000, 3}, {0x40400000, 3}, {0x41000000, 3}, {0x80800000, 3}, {0x80010000, 3},  {0x80020001, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(LZOTStatusCode(c.word), c.result) << std::hex << c.word;
}

// A successful close sets the storage pointer back to null, and that is why the second close finds
// nothing to close and answers ZOTIF_ERROR.
TEST(Exports, OpenCountsPagesAndCloseTwiceAnswersThree) {
  Session s;
  ASSERT_EQ(s.open(kPillow + "multipage.tiff"), ZOTIF_OK);
  EXPECT_EQ(s.page_count(), 3u);
  EXPECT_NE(s.context().storage, nullptr);
  EXPECT_EQ(s.close(), ZOTIF_OK);
  EXPECT_EQ(s.context().storage, nullptr);
  EXPECT_EQ(s.close(), ZOTIF_ERROR);
}

// Separates two kinds of failed open. A path that cannot be opened as a file leaves the storage
// null, while a file that opens but is not a TIFF leaves a storage behind that is already closed.
TEST(Exports, FilesThatCannotBeOpenedOrReadAsTiff) {
  temp_dir dir;
  const std::string text = dir.file("text.tif");
  // A TIFF starts with the byte order mark II or MM, so a run of x fails at the header.
  write_file_bytes(text, std::vector<uint8_t>(100, 'x'));
  {
    Session s;
    EXPECT_EQ(s.open(dir.file("missing.tif")), ZOTIF_ERROR);
    EXPECT_EQ(s.context().storage, nullptr);
    EXPECT_EQ(s.open(dir.path()), ZOTIF_ERROR) << "a folder";
  }
  Session s;
  EXPECT_EQ(s.open(text), ZOTIF_UNKNOWN_FORMAT);
  // The storage stays, closed: every call on it answers 3 until a new open.
  EXPECT_NE(s.context().storage, nullptr);
  // Both calls find a storage that is not null, so checking the pointer alone would not be enough
  // for the exports to refuse them.
  EXPECT_EQ(s.attributes(1, 0, nullptr), ZOTIF_ERROR);
  EXPECT_EQ(s.fit(1, 0, 100, 100).result, ZOTIF_ERROR);
  EXPECT_EQ(s.open(kPillow + "hopper_g4.tif"), ZOTIF_OK) << "a new open replaces it";
  EXPECT_EQ(s.attributes(1, 0, nullptr), ZOTIF_OK);
}

// The time limit is part of the check. Opening some special files can block, as a named pipe
// without a writer does, and the watchdog bounds that wait to 10 seconds for each path.
TEST(Exports, PathsThatAreNotRegularFilesAreRefusedAtOnce) {
  SpecialFiles special;
  ASSERT_TRUE(special.complete());
  for (const auto& entry : special.entries()) {
    SCOPED_TRACE(entry.what);
    Watchdog watchdog(std::chrono::seconds(10), "opening " + entry.path);
    Session s;
    EXPECT_EQ(s.open(entry.path), ZOTIF_ERROR);
    EXPECT_EQ(s.context().storage, nullptr);
  }
}

// A file whose first page cannot be loaded has nothing to offer: the open answers 10 and leaves the closed
// storage. A page like it after a good first page answers 10 of its own. (A first page that loads but
// whose image the library cannot show lets the file open: firstpagekinds_test.cpp.)
TEST(Exports, AFileWhoseFirstPageCannotBeLoadedIsRefusedWithTen) {
  temp_dir dir;
  // Each entry appends one page that cannot be loaded to the file it is given, so the same defect
  // can stand alone, before a good page or after one.
  struct {
    const char* what;
    void (*unloadable)(TiffBytes&);
  } pages[] = {
      {"no ImageWidth", [](TiffBytes& t) { t.page(8, 8, 8, 1, 1).without(256); }},
      {"no StripOffsets", [](TiffBytes& t) { t.page(8, 8, 8, 1, 1).without(273); }},
      {"tiled",
       [](TiffBytes& t) {
         // The three strip tags are exchanged for the four tile tags. The byte count of 256 is one
         // 16 x 16 tile of 8-bit gray.
         t.page(8, 8, 8, 1, 1).without(273).without(278).without(279);
         t.entry(322, 3, {16}).entry(323, 3, {16}).entry(324, 4, {8}).entry(325, 4, {256});
       }},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.what);
    // `alone` holds just the bad page, `first` the bad page and then a good one, and `second` a
    // good page and then the bad one. The order of the calls below sets the order of the pages.
    TiffBytes alone, first, second;
    page.unloadable(alone);
    page.unloadable(first);
    first.page(8, 8, 8, 1, 1);
    second.page(8, 8, 8, 1, 1);
    page.unloadable(second);
    // The good page that follows in `first` must not rescue the open: the answer is the same as
    // for the file with the bad page alone.
    for (TiffBytes* t : {&alone, &first}) {
      const std::string path = dir.file("unloadable.tif");
      write_file_bytes(path, t->bytes());
      Session s;
      // 99 is a marker that neither file could produce as its count, so finding it after the open
      // shows that the field was not written.
      s.request().page_count = 99;
      EXPECT_EQ(s.open(path), ZOTIF_UNKNOWN_FORMAT);
      EXPECT_EQ(s.request().page_count, 99u) << "the count is written only by a successful open";
      ASSERT_NE(s.context().storage, nullptr);
      EXPECT_EQ(s.attributes(1, 0, nullptr), ZOTIF_ERROR) << "the storage was closed";
    }
    const std::string path = dir.file("second.tif");
    write_file_bytes(path, second.bytes());
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    // The bad page still counts as a page. It fails when it is asked for, with attributes and
    // image giving the same code.
    EXPECT_EQ(s.page_count(), 2u);
    EXPECT_EQ(s.fit(1, 0, 8, 8).result, ZOTIF_OK);
    EXPECT_EQ(s.attributes(2, 0, nullptr), ZOTIF_UNKNOWN_FORMAT);
    EXPECT_EQ(s.fit(2, 0, 8, 8).result, ZOTIF_UNKNOWN_FORMAT);
  }
}

// Two different gaps are covered: a context set to zero throughout, and a Session on which no file
// was ever opened. The null context is passed to the open export alone.
TEST(Exports, CallsWithoutAFileOrRecord) {
  ZOTIFThreadContext context{};
  EXPECT_EQ(ZOTIFThreadGetAtt(&context), ZOTIF_ERROR);
  EXPECT_EQ(ZOTIFThreadCreateImage(&context), ZOTIF_ERROR);
  EXPECT_EQ(ZOTIFThreadFileSave(&context), ZOTIF_ERROR);
  EXPECT_EQ(ZOTIFThreadFileOpen(&context), ZOTIF_ERROR);
  EXPECT_EQ(ZOTIFThreadFileOpen(nullptr), ZOTIF_ERROR);
  Session s;
  EXPECT_EQ(s.attributes(1, 0, nullptr), ZOTIF_ERROR);
  EXPECT_EQ(s.fit(1, 0, 10, 10).result, ZOTIF_ERROR);
  EXPECT_EQ(s.save("", nullptr), ZOTIF_ERROR);
}

// A null colour_name marks a page whose colour fields are left unchecked, as for the Lab file; its
// compression and encode name are still compared.
TEST(Exports, AttributesOfCorpusPages) {
  struct {
    const char* file;
    uint32_t compression;
    const char* encode;
    uint32_t color;
    const char* colour_name;
  } cases[] = {
      {"hopper_g4.tif", 4, "mmr", 1, "gray_reverse"},
      {"hopper_lzw.tif", 0, "lzw", 3, "s_rgb"},
      {"tiff_strip_raw.tif", 1, "raw", 3, "s_rgb"},
      {"hopper.Lab.tif", 1, "raw", 0, nullptr},
      {"hopper_jpg.tif", 5, "jpeg", 3, "s_rgb"},
      {"tiff_strip_ycbcr_jpeg_2x2_sampling.tif", 5, "jpeg", 6, "ycbcr"},
      {"old-style-jpeg-compression.tif", 5, "jpeg", 6, "ycbcr"},
  };
  for (const auto& c : cases) {
    Session s;
    ASSERT_EQ(s.open(kPillow + c.file), ZOTIF_OK) << c.file;
    CIVPageAttributes a{};
    ASSERT_EQ(s.attributes(1, 0, &a), ZOTIF_OK) << c.file;
    EXPECT_STREQ(a.format_name, "tiff");
    EXPECT_EQ(a.compression, c.compression) << c.file;
    EXPECT_STREQ(a.encode_name, c.encode) << c.file;
    if (c.colour_name != nullptr) {
      EXPECT_EQ(a.color, c.color) << c.file;
      EXPECT_STREQ(a.color_name, c.colour_name) << c.file;
    }
  }
}

// The page's own turn and the caller's add up, and an odd number of quarter turns swaps width with
// height and the x with the y resolution. Orientation 6 is 90 degrees, so with 90 more the sum is
// 180 and nothing swaps. Orientation 8 is 270, and with 180 more the sum is 450, which is a
// quarter turn, so 1700 x 1100 becomes 1100 x 1700.
TEST(Exports, AttributesTurnWithRotationAndOrientation) {
  temp_dir dir;
  struct {
    const char* name;
    uint32_t orientation, rotation;
    uint32_t x, y, width, height;
  } cases[] = {
      {"upright", 1, 0, 200, 100, 1700, 1100},
      {"rotated by the caller", 1, 90, 100, 200, 1100, 1700},
      {"turned by the page and the caller", 6, 90, 200, 100, 1700, 1100},
      {"turned by the page", 8, 180, 100, 200, 1100, 1700},
  };
  for (const auto& c : cases) {
    TiffBytes t;
    // The two resolutions are made unequal, 200 and 100, because with equal values a missing swap
    // would not show.
    t.page(1700, 1100, 1, 1, 0).without(282).without(283).entry(282, 5, {200, 1}).entry(283, 5, {100, 1});
    t.entry(274, 3, {c.orientation});
    const std::string path = dir.file(std::string(c.name) + ".tif");
    write_file_bytes(path, t.bytes());
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    CIVPageAttributes a{};
    ASSERT_EQ(s.attributes(1, c.rotation, &a), ZOTIF_OK) << c.name;
    EXPECT_EQ(a.x_resolution, c.x) << c.name;
    EXPECT_EQ(a.y_resolution, c.y) << c.name;
    EXPECT_EQ(a.width, c.width) << c.name;
    EXPECT_EQ(a.height, c.height) << c.name;
    // The block gives back the rotation the caller asked for, not its sum with the page's
    // Orientation.
    EXPECT_EQ(a.rotation, c.rotation);
    EXPECT_EQ(a.page, 1u);
    EXPECT_EQ(a.id, s.request().request_id) << "the record's id echoed";
    EXPECT_EQ(a.resolution_unit, 2u);
  }
}

// 7200/72 gives 100 exactly, and 1/3 is cut to 0 rather than rounded up or refused. The software
// text is 704 characters long, of which 511 are kept, followed by the terminating null.
TEST(Exports, ResolutionsTruncateAndSoftwareStopsAtItsField) {
  temp_dir dir;
  const std::string path = write_page(dir, "res.tif", 8, 8, [](TiffBytes& t) {
    t.without(282).without(283).entry(282, 5, {7200, 72}).entry(283, 5, {1, 3});
    t.ascii(305, std::string(700, 's').append("tail"));
  });
  Session s;
  ASSERT_EQ(s.open(path), ZOTIF_OK);
  CIVPageAttributes a{};
  ASSERT_EQ(s.attributes(1, 0, &a), ZOTIF_OK);
  EXPECT_EQ(a.x_resolution, 100u);
  EXPECT_EQ(a.y_resolution, 0u);
  EXPECT_EQ(std::strlen(a.software), 511u);
  EXPECT_EQ(std::string(a.software), std::string(511, 's'));
}

// A page that cannot be loaded fails alone: the other pages of the file can still be read.
TEST(Exports, PageThatCannotBeLoadedLeavesTheFileOpen) {
  // Pages count from 1 and the file has three, so 0 and 4 are the numbers just outside the range
  // on either side.
  for (uint32_t page : {0u, 4u}) {
    Session s;
    ASSERT_EQ(s.open(kPillow + "multipage.tiff"), ZOTIF_OK);
    CIVPageAttributes before{};
    // The id is a marker: a failing call must return before it fills in any part of the block, so
    // 77 has to survive.
    before.id = 77;
    s.request().attributes = before;
    EXPECT_EQ(s.attributes(page, 0, nullptr), ZOTIF_UNKNOWN_FORMAT) << page;
    EXPECT_EQ(s.request().attributes.id, 77u) << "the block is untouched";
    EXPECT_EQ(s.fit(page, 0, 10, 10).result, ZOTIF_UNKNOWN_FORMAT) << page;
    for (uint32_t other : {1u, 3u}) {
      CIVPageAttributes a{};
      EXPECT_EQ(s.attributes(other, 0, &a), ZOTIF_OK) << "the file is still open";
      EXPECT_EQ(a.page, other);
    }
    EXPECT_EQ(s.close(), ZOTIF_OK);
  }
}

// Every byte of the record outside the fields an export may write keeps its value.
TEST(Exports, ExportsWriteOnlyTheirOwnFields) {
  Session s;
  ASSERT_EQ(s.open(kPillow + "hopper_lzw.tif"), ZOTIF_OK);
  CIVRequest& r = s.request();
  // Fills the whole record with a pattern and then sets the inputs the two exports need. The
  // pattern also lands in image_bytes, so an export must treat that pointer purely as output and
  // never free or read through it.
  auto fill = [&](uint32_t kind) {
    std::memset(&r, 0xA5, sizeof r);
    r.kind = kind;
    r.attributes.page = 1;
    r.attributes.rotation = 90;
    r.box_width = 64;
    r.box_height = 64;
    r.use_geometry = 0;
    r.size_mode = 0;
    r.geometry = CIVPrintGeometry{};
  };
  // Returns the offsets of the bytes that differ from the snapshot, so a failure can name the
  // exact byte that was touched.
  auto changed = [&](const CIVRequest& before) {
    std::set<std::size_t> at;
    const auto* a = reinterpret_cast<const uint8_t*>(&before);
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i)
      if (a[i] != b[i]) at.insert(i);
    return at;
  };
  auto within = [](std::size_t i, std::size_t offset, std::size_t size) {
    return i >= offset && i < offset + size;
  };

  // The exports are called directly here, since the Session helpers write request fields of their
  // own and would blur what the export itself changed.
  fill(CIVREQ_ATTRIBUTES);
  CIVRequest before = r;
  ASSERT_EQ(ZOTIFThreadGetAtt(&s.context()), ZOTIF_OK);
  for (std::size_t i : changed(before))
    EXPECT_TRUE(within(i, offsetof(CIVRequest, attributes), sizeof(CIVPageAttributes))) << "byte " << i;

  fill(CIVREQ_THUMBNAIL);
  before = r;
  ASSERT_EQ(ZOTIFThreadCreateImage(&s.context()), ZOTIF_OK);
  for (std::size_t i : changed(before)) {
    // An image request may write the pointer, the 4-byte size and the 16 bytes that start at
    // image_x, and nothing else in the record.
    EXPECT_TRUE(within(i, offsetof(CIVRequest, image_bytes), sizeof r.image_bytes) ||
                within(i, offsetof(CIVRequest, image_size), 4) ||
                within(i, offsetof(CIVRequest, image_x), 16))
        << "byte " << i;
  }
  EXPECT_EQ(r.image_width, 64u);
  // The page bytes belong to the caller once the export succeeds, and they go back through the
  // library's own function.
  ZOTIFThreadDeleteZOTBytes(&r.image_bytes);
}

TEST(Exports, DeletingPageBytes) {
  Session s;
  ASSERT_EQ(s.open(kPillow + "hopper_g4.tif"), ZOTIF_OK);
  // This call leaves a complete image request in the record, so the export can be called again
  // directly below and the test gets hold of the raw pointer.
  s.fit(1, 0, 32, 32);
  s.request().image_bytes = nullptr;
  ASSERT_EQ(ZOTIFThreadCreateImage(&s.context()), ZOTIF_OK);
  ZOTBytes* bytes = s.request().image_bytes;
  ASSERT_NE(bytes, nullptr);
  // A BMP keeps its file size in bytes 2 to 5, lowest byte first: 36 04 00 00 in hex would be
  // 0x436, or 1078. The top byte is widened to unsigned before the shift, as shifting an int by 24
  // could reach its sign bit.
  EXPECT_EQ(s.request().image_size, bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t{bytes[5]} << 24)
      << "the size the BMP's own header gives";
  EXPECT_EQ(ZOTIFThreadDeleteZOTBytes(&bytes), ZOTIF_OK);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(ZOTIFThreadDeleteZOTBytes(&bytes), ZOTIF_OK) << "a variable already null";
  EXPECT_EQ(ZOTIFThreadDeleteZOTBytes(nullptr), ZOTIF_ERROR);
  // `bytes` was a copy, so deleting through it set the copy to null and left the record pointing
  // at freed memory. Clearing the field keeps that address from being used again.
  s.request().image_bytes = nullptr;
}

}  // namespace
}  // namespace zot::test

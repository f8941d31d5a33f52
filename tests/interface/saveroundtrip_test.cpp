// Saving files of many page layouts through the export, each made by an independent tool: planar and
// chunky RGB (8 and 16 bits), RGBA and CMYK pages in every coding and both byte orders, JPEG with
// JPEGTables, old-style JPEG (the stream before its strips, the strip inside the stream, the corpus's
// sample), a TIFF-FX JBIG page with global parameters, a damaged fax page with a strip past the end of
// the file, a page with an Exif directory and a mixed multi-page file. Saved with rotation 0 every page
// renders byte for byte as the source did and libtiff says about the copy what it says about the source
// (nothing, except for pages libtiff itself does not read cleanly: JBIG, old-style JPEG, the damaged page);
// saved with rotation 90 every page renders as the source turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "support/bilevel_pattern.h"
#include "support/corpus.h"
#include "support/file_bytes.h"
#include "support/files.h"
#include "support/jpeg_fixtures.h"
#include "support/pnm.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"
#include "support/tiffdump.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct Layout {
  std::string name;
  std::string path;
  // libtiff reads the source without a word (it has no JBIG decoder, warns about every old-style JPEG
  // page, and stops at the damaged strip).
  bool clean = true;
};

// The files the fixture script writes with tiffcp, ImageMagick and Pillow.
std::vector<Layout> script_layouts(const temp_dir& dir) {
  std::vector<Layout> out;
  const std::string list = dir.file("layouts.txt");
  if (run_tool({python(), ZOT_FIXTURE_SCRIPTS "/save_layouts.py", dir.path()}, list) != 0) return out;
  std::ifstream in(list);
  for (std::string name; std::getline(in, name);) {
    if (!name.empty()) out.push_back({name, dir.file(name), name != "mh-damaged.tif"});
  }
  return out;
}

// A TIFF-FX page of one JBIG (T.85) strip made by jbigkit, with a GlobalParametersIFD (FaxProfile J).
std::optional<byte_vector> jbig_page(const temp_dir& dir) {
  const bilevel_image page = text_like_page(413, 97, 3);
  const std::string pbm = dir.file("jbig.pbm"), jbg = dir.file("jbig.jbg");
  if (!write_pbm(pbm, page) || run_tool({"pbmtojbg85", pbm, jbg}) != 0) return std::nullopt;
  const auto stream = read_file_bytes(jbg);
  if (!stream) return std::nullopt;
  auto build = [&](uint32_t global) {
    TiffBytes t;
    const uint32_t at = t.data(*stream);
    t.ifd();
    t.entry(256, 4, {page.width}).entry(257, 4, {page.height}).entry(258, 3, {1}).entry(259, 3, {9});
    t.entry(262, 3, {0}).entry(273, 4, {at}).entry(277, 3, {1}).entry(278, 4, {page.height});
    t.entry(279, 4, {stream->size()}).entry(282, 5, {204, 1}).entry(283, 5, {196, 1}).entry(296, 3, {2});
    t.entry(400, 13, {global}).next(0, 0);
    t.ifd();
    t.entry(402, 1, {3}).entry(403, 4, {1u << 3});
    byte_vector bytes = t.bytes();
    return std::make_pair(bytes, t.ifd_offset(1));
  };
  // The GlobalParametersIFD's offset is known once the file is laid out; the layout does not change.
  return build(build(0).second).first;
}

// Old-style JPEG pages of one cjpeg stream: its strip inside the stream, and its restart intervals as
// strips after the stream; and the corpus's sample, whose strip starts where the stream does.
std::vector<Layout> old_jpeg_layouts(const temp_dir& dir) {
  std::vector<Layout> out;
  const auto stream =
      cjpeg_stream(dir.path(), test_picture(93, 51, 3, 11), {"-restart", "1", "-sample", "2x2"});
  if (!stream) return out;
  for (const auto& [name, form] :
       {std::pair{"ojpeg-strip-inside-stream.tif", old_jpeg_form::whole_stream},
        std::pair{"ojpeg-strips-after-stream.tif", old_jpeg_form::separate_strips}}) {
    if (write_file_bytes(dir.file(name), old_style_jpeg_tiff(*stream, form)))
      out.push_back({name, dir.file(name), false});
  }
  std::string corpus = ZOT_CORPUS_DIR;
  corpus += "/pillow/old-style-jpeg-compression.tif";
  out.push_back(Layout{"old-style-jpeg-compression.tif", corpus, false});
  return out;
}

// What libtiff's tiffinfo -D says on its error output about the file, its name taken out.
std::string libtiff_says(const temp_dir& dir, const std::string& path) {
  const std::string err = dir.file("tiffinfo.txt");
  run("tiffinfo -D '" + path + "' >/dev/null 2>'" + err + "'");
  const auto bytes = read_file_bytes(err);
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "no output";
  for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "FILE");
  return text;
}

TEST(SaveRoundTrip, EveryLayoutRendersAsItsSourceAfterASave) {
  for (const char* tool : {"tiffcp", "tiffinfo", "convert", "cjpeg", "pbmtojbg85"}) {
    if (!tool_available(tool)) GTEST_SKIP() << tool << " missing";
  }
  temp_dir dir;
  std::vector<Layout> layouts = script_layouts(dir);
  ASSERT_GE(layouts.size(), 27u) << "the fixture script failed";
  const auto jbig = jbig_page(dir);
  ASSERT_TRUE(jbig && write_file_bytes(dir.file("jbig-global-parameters.tif"), *jbig));
  layouts.push_back({"jbig-global-parameters.tif", dir.file("jbig-global-parameters.tif"), false});
  const std::vector<Layout> ojpeg = old_jpeg_layouts(dir);
  ASSERT_EQ(ojpeg.size(), 3u);
  layouts.insert(layouts.end(), ojpeg.begin(), ojpeg.end());

  uint32_t pages_compared = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string says = libtiff_says(dir, layout.path);
    if (layout.clean) {
      EXPECT_EQ(says, "") << "the source itself must be clean";
    }
    for (const uint32_t rotation : {0u, 90u}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation));
      const std::string saved = dir.file("saved-" + std::to_string(rotation) + "-" + layout.name);
      {
        Session s;
        ASSERT_EQ(s.open(layout.path), ZOTIF_OK);
        const std::vector<uint32_t> rotations(s.page_count(), rotation);
        ASSERT_EQ(s.save(saved, &rotations), ZOTIF_OK);
      }
      if (rotation == 0) {
        EXPECT_EQ(libtiff_says(dir, saved), says);
      }
      Session source, copy;
      ASSERT_EQ(source.open(layout.path), ZOTIF_OK);
      ASSERT_EQ(copy.open(saved), ZOTIF_OK);
      ASSERT_EQ(copy.page_count(), source.page_count());
      for (uint32_t page = 1; page <= source.page_count(); ++page) {
        const PageImage want = source.zoom(page, rotation, 1.0);
        const PageImage got = copy.zoom(page, 0, 1.0);
        ASSERT_EQ(got.result, want.result) << "page " << page;
        EXPECT_TRUE(got.bmp == want.bmp) << "page " << page << " renders otherwise";
        pages_compared += want.result == ZOTIF_OK && !want.bmp.empty() ? 1 : 0;
      }
    }
  }
  // Every page renders but the damaged Modified Huffman page's (its middle strip is missing: 9 before and
  // after the save); the mixed file adds four pages.
  EXPECT_GE(pages_compared, 2 * (layouts.size() - 1 + 4)) << "pages that rendered nothing compared nothing";
}

// Whether tiffdump lists a strip of the file, of a count other than 0, that starts at or runs past the
// end of the file (for old-style JPEG pages also the interchange stream), or, on an uncompressed page
// that is not YCbCr, holds fewer bytes than the rows it stores (RowsPerStrip taken as at most
// ImageLength).
bool has_strip_the_save_cannot_copy(const std::string& path) {
  const auto bytes = read_file_bytes(path);
  if (!bytes) return false;
  const uint64_t size = bytes->size();
  const auto values = [](const DumpDirectory& d, uint16_t tag) {
    std::vector<uint64_t> v;
    for (const DumpEntry& e : d.entries) {
      if (e.tag != tag) continue;
      std::string text = e.values;
      std::replace(text.begin(), text.end(), ',', ' ');
      std::istringstream in(text);
      for (uint64_t n; in >> n;) v.push_back(n);
    }
    return v;
  };
  const auto first = [&](const DumpDirectory& d, uint16_t tag, uint64_t absent) {
    const auto v = values(d, tag);
    return v.empty() ? absent : v[0];
  };
  for (const DumpDirectory& d : tiffdump(path).directories) {
    std::vector<uint64_t> offsets = values(d, 273), counts = values(d, 279);
    const auto jif = values(d, 513), jifl = values(d, 514);
    if (!jif.empty() && !jifl.empty()) offsets.push_back(jif[0]), counts.push_back(jifl[0]);
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
      if (counts[i] != 0 && offsets[i] + counts[i] > size) return true;
    }
    const uint64_t height = first(d, 257, 0);
    if (first(d, 259, 1) != 1 || first(d, 262, 0) == 6 || height == 0) continue;
    const uint64_t planar = first(d, 284, 1), samples = first(d, 277, 1);
    const uint64_t rows = std::min(first(d, 278, height), height);
    const uint64_t row_bytes = (first(d, 256, 0) * first(d, 258, 1) * (planar == 2 ? 1 : samples) + 7) / 8;
    const uint64_t per_plane = (height + rows - 1) / rows;
    const std::vector<uint64_t> stated = values(d, 279);
    for (std::size_t i = 0; i < stated.size() && rows != 0; ++i) {
      const uint64_t top = i % per_plane * rows;
      if (stated[i] != 0 && stated[i] < std::min(rows, height - top) * row_bytes) return true;
    }
  }
  return false;
}

// Every file of the shared corpus that opens, saved under a new name with every page turned by 90
// degrees: the save succeeds and every page renders as the source turned, or it answers a code of its
// own and the source stays as it was (files without a page, pages that cannot be loaded, and with 9
// files with a strip past their end, which a copy would write empty, or an uncompressed strip short of
// its rows).
TEST(SaveRoundTrip, EveryCorpusFileSavesTurnedOrRefusesWithACode) {
  const std::vector<std::string> files = corpus_files();
  temp_dir dir;
  const std::string saved = dir.file("saved.tif");
  const std::set<ZOTIFResult> refusals = {ZOTIF_ERROR, ZOTIF_BAD_ATTRIBUTES, ZOTIF_UNKNOWN_FORMAT,
                                          ZOTIF_DAMAGED_DATA};
  uint32_t files_saved = 0, pages_compared = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto before = read_file_bytes(file);
    Session s;
    if (s.open(file) != ZOTIF_OK) continue;
    const std::vector<uint32_t> rotations(s.page_count(), 90);
    const ZOTIFResult r = s.save(saved, &rotations);
    if (r != ZOTIF_OK) {
      EXPECT_EQ(refusals.count(r), 1u) << r;
      if (r == ZOTIF_DAMAGED_DATA) {
        EXPECT_TRUE(has_strip_the_save_cannot_copy(file))
            << "refused as damaged, yet every strip is in the file and holds its rows";
      }
      EXPECT_TRUE(read_file_bytes(file) == before);
      continue;
    }
    ++files_saved;
    Session source;
    ASSERT_EQ(source.open(file), ZOTIF_OK);
    for (uint32_t page = 1; page <= source.page_count(); ++page) {
      const PageImage want = source.zoom(page, 90, 1.0);
      const PageImage got = s.zoom(page, 0, 1.0);
      ASSERT_EQ(got.result, want.result) << "page " << page;
      EXPECT_TRUE(got.bmp == want.bmp) << "page " << page << " renders otherwise";
      pages_compared += want.result == ZOTIF_OK ? 1 : 0;
    }
  }
  std::printf("%zu corpus files: %u saved turned, %u pages rendered alike\n", files.size(), files_saved,
              pages_compared);
  EXPECT_GE(files_saved, 150u) << "the corpus is missing or saves nothing";
  EXPECT_GE(pages_compared, 100u);
}

}  // namespace
}  // namespace zot::test

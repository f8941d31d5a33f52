// Saves of files of old-style JPEG pages whose pieces lie apart: streams stored before all the strips,
// a large value between a page's stream and its strip, many pages naming one stream, strips of unknown
// length lying back to back with other pages' strips (in page order or interleaved, ending with EOI or
// not), the tables form with the directories first, and strips of unknown length that end with their
// restart marker. The save copies each stream and strip once, at its own length, and every page that
// shares one leads to its one copy: it answers 0 with a copy of at most 1.1 times the source, turned
// or not. Every page of source and copy shows as djpeg decodes its stream, and libtiff renders each copied
// page as it renders the source's (or right, where it renders the source's wrong).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/old_jpeg_files.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// How a file's pages and their pieces lie.
enum class Layout {
  streams_first,       // every page's stream, then every page's strips page after page, then directories
  strips_interleaved,  // the streams, then strip 0 of every page, strip 1 of every page, ...; directories
  value_between,       // per page: its stream, a 300,000-byte XMP value, its strips, its directory
  one_stream,          // one stream every page names, then each page's strips, then the directories
  directories_first,   // every directory, then each page's tables and strips (the tables form)
};

struct SaveCase {
  const char* name;
  Layout layout;
  int pages;
  old_jpeg_counts counts;
  bool eoi = true;        // the last strip of a page ends with EOI
  bool restarts = false;  // strips of one restart interval end with their RST marker (and DRI stays)
  int most_strips = 2;    // page p has this many strips of 8 rows less p modulo as many
};

// The pictures and streams of the pages: page p shows picture p % 4, of 8 rows per strip.
struct Pictures {
  const temp_dir& dir;
  std::map<std::pair<int, int>, byte_vector> streams;

  // The cjpeg stream of page `page` with `strips` strips; empty when cjpeg fails.
  const byte_vector& stream(int page, int strips) {
    const auto key = std::make_pair(page % 4, strips);
    auto it = streams.find(key);
    if (it == streams.end()) {
      const auto made = cjpeg_stream(dir.path(), test_picture(64, 8 * strips, 1, 20 + page % 4),
                                     {"-restart", "1", "-quality", "85"});
      it = streams.emplace(key, made ? *made : byte_vector{}).first;
    }
    return it->second;
  }
};

int strips_of_page(const SaveCase& c, int page) {
  return c.most_strips - page % c.most_strips;
}

OldJpegData page_data(const SaveCase& c, Pictures& pictures, int page) {
  OldJpegData data = old_jpeg_data(pictures.stream(page, strips_of_page(c, page)), c.restarts);
  if (!c.eoi && !data.strips.empty()) data.strips.back().resize(data.strips.back().size() - 2);
  return data;
}

byte_vector saved_case_file(const SaveCase& c, Pictures& pictures) {
  std::vector<OldJpegData> data;
  for (int p = 0; p < c.pages; ++p) data.push_back(page_data(c, pictures, p));
  LaidOutFile f;
  std::vector<std::size_t> streams(static_cast<std::size_t>(c.pages));
  std::vector<std::vector<std::size_t>> strips(static_cast<std::size_t>(c.pages));
  std::vector<std::vector<std::size_t>> tables(static_cast<std::size_t>(c.pages));
  std::vector<std::vector<LaidOutFile::Entry>> more(static_cast<std::size_t>(c.pages));
  const auto add_strips = [&](int p) {
    for (const byte_vector& s : data[static_cast<std::size_t>(p)].strips) strips[p].push_back(f.block(s));
  };
  const auto add_directories = [&] {
    for (int p = 0; p < c.pages; ++p)
      f.directory(old_jpeg_page(data[p], streams[p], strips[p], c.counts, tables[p], more[p]));
  };
  switch (c.layout) {
    case Layout::streams_first:
      for (int p = 0; p < c.pages; ++p) streams[p] = f.block(data[p].stream);
      for (int p = 0; p < c.pages; ++p) add_strips(p);
      add_directories();
      break;
    case Layout::strips_interleaved:
      for (int p = 0; p < c.pages; ++p) streams[p] = f.block(data[p].stream);
      for (int k = 0; k < c.most_strips; ++k) {
        for (int p = 0; p < c.pages; ++p)
          if (k < static_cast<int>(data[p].strips.size())) strips[p].push_back(f.block(data[p].strips[k]));
      }
      add_directories();
      break;
    case Layout::value_between:
      for (int p = 0; p < c.pages; ++p) {
        streams[p] = f.block(data[p].stream);
        const std::size_t xmp = f.block(byte_vector(300000, static_cast<uint8_t>('x')));
        more[p] = {values_in(700, 1, 300000, xmp)};
        add_strips(p);
        f.directory(old_jpeg_page(data[p], streams[p], strips[p], c.counts, {}, more[p]));
      }
      break;
    case Layout::one_stream: {
      // Every page shows picture 0 in as many strips: one stream serves them all.
      const std::size_t stream = f.block(data[0].stream);
      for (int p = 0; p < c.pages; ++p) {
        data[p] = data[0];
        streams[p] = stream;
        add_strips(p);
      }
      add_directories();
      break;
    }
    case Layout::directories_first: {
      // The directories lead to blocks made after them: they are laid out first, then filled.
      std::size_t next = 0;
      for (int p = 0; p < c.pages; ++p) {
        for (int k = 0; k < 3; ++k) tables[p].push_back(next++);
        for (std::size_t k = 0; k < data[p].strips.size(); ++k) strips[p].push_back(next++);
      }
      for (int p = 0; p < c.pages; ++p)
        f.directory(old_jpeg_page(data[p], 0, strips[p], c.counts, tables[p], more[p]));
      for (int p = 0; p < c.pages; ++p) {
        for (const byte_vector& t : data[p].tables) f.block(t);
        for (const byte_vector& s : data[p].strips) f.block(s);
      }
      break;
    }
  }
  return f.bytes();
}

// libtiff's rendering is taken as right where it is djpeg's picture within one level.
bool shows(const std::optional<Samples>& image, const Samples& djpeg) {
  return image && image->width == djpeg.width && image->height == djpeg.height &&
         max_difference(*image, djpeg) <= 1;
}

// Every page of the file at `path` as the library shows it at 100 %, against djpeg's picture of its
// stream: "" when each shows it, else what differs.
std::string shown_wrong(const std::string& path, const std::vector<Samples>& djpeg) {
  std::string wrong;
  Session s;
  const ZOTIFResult opened = s.open(path);
  if (opened != ZOTIF_OK || s.page_count() != djpeg.size())
    return "open " + std::to_string(opened) + ", " + std::to_string(s.page_count()) + " pages; ";
  for (uint32_t page = 1; page <= s.page_count(); ++page) {
    const PageImage image = s.zoom(page, 0, 1.0);
    const auto rgb = image.rgb();
    if (image.result != ZOTIF_OK || !rgb || !shows(rgb, djpeg[page - 1]))
      wrong += "page " + std::to_string(page) + " answers " + std::to_string(image.result) +
               (rgb ? " differing by " + std::to_string(max_difference(*rgb, djpeg[page - 1])) : "") + "; ";
  }
  return wrong;
}

void check_save_case(const SaveCase& c, const temp_dir& dir, Pictures& pictures) {
  const byte_vector file = saved_case_file(c, pictures);
  std::vector<Samples> djpeg;
  for (int p = 0; p < c.pages; ++p) {
    const int page_of = c.layout == Layout::one_stream ? 0 : p;
    const auto decoded = djpeg_rgb(dir.path(), {pictures.stream(page_of, strips_of_page(c, page_of))});
    ASSERT_TRUE(decoded);
    djpeg.push_back(gray_as_rgb(*decoded));
  }
  const std::string source = dir.file("source.tif"), copy = dir.file("copy.tif");
  ASSERT_TRUE(write_file_bytes(source, file));
  // The tables form is not decoded here; its pages answer for it, and only libtiff shows them.
  const bool tables = c.layout == Layout::directories_first;
  if (!tables) {
    EXPECT_EQ(shown_wrong(source, djpeg), "") << "the source";
  }
  for (const uint32_t rotation : {0u, 90u}) {
    SCOPED_TRACE(testing::Message() << "saved at " << rotation);
    const SavedFile saved = save_file(file, rotation);
    std::printf(
        "%-58s save at %2u: %d, %zu of %zu bytes (%.2fx)\n", c.name, rotation, saved.result,
        saved.copy ? saved.copy->size() : 0, file.size(),
        saved.copy ? static_cast<double>(saved.copy->size()) / static_cast<double>(file.size()) : 0.0);
    ASSERT_EQ(saved.result, ZOTIF_OK);
    ASSERT_TRUE(saved.copy);
    EXPECT_LE(saved.copy->size(), file.size() * 11 / 10);
    if (rotation != 0) continue;
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    if (!tables) {
      EXPECT_EQ(shown_wrong(copy, djpeg), "") << "the copy";
    }
    for (uint32_t page = 0; page < static_cast<uint32_t>(c.pages); ++page) {
      SCOPED_TRACE(testing::Message() << "page " << page + 1);
      const auto from = libtiff_rgb(dir.path(), source, page), to = libtiff_rgb(dir.path(), copy, page);
      if (shows(from, djpeg[page])) {
        ASSERT_TRUE(to) << "tiff2rgba cannot render the copy";
        EXPECT_EQ(from->bytes, to->bytes) << "libtiff shows the copy otherwise than the source";
      } else {
        EXPECT_TRUE(shows(to, djpeg[page])) << "libtiff shows the copy wrong";
      }
    }
  }
}

TEST(OldJPEGSave, CopiesEachStreamAndStripOnceAtItsOwnLength) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const auto stated = old_jpeg_counts::stated, zero = old_jpeg_counts::zero, absent = old_jpeg_counts::absent;
  const SaveCase cases[] = {
      {"40 streams before all strips", Layout::streams_first, 40, stated},
      {"70 streams before all strips", Layout::streams_first, 70, stated},
      {"40 streams before all strips, counts 0", Layout::streams_first, 40, zero},
      {"300,000-byte XMP between stream and strips", Layout::value_between, 2, stated},
      {"10 pages naming one stream", Layout::one_stream, 10, stated},
      {"100 pages naming one stream", Layout::one_stream, 100, stated},
      {"16 pages, strips of count 0 back to back", Layout::streams_first, 16, zero, true, false, 3},
      {"64 pages, strips of count 0 back to back", Layout::streams_first, 64, zero, true, false, 3},
      {"16 pages, strips back to back, no counts", Layout::streams_first, 16, absent, true, false, 3},
      {"16 pages, strips of count 0 back to back, no EOI", Layout::streams_first, 16, zero, false, false, 3},
      {"16 pages, strips of count 0 interleaved", Layout::strips_interleaved, 16, zero, true, false, 3},
      {"64 pages, strips of count 0 interleaved, no EOI", Layout::strips_interleaved, 64, zero, false, false,
       3},
      {"40 tables-form pages, directories first, counts 0", Layout::directories_first, 40, zero},
      {"40 tables-form pages, directories first, counts 0, no EOI", Layout::directories_first, 40, zero,
       false},
  };
  temp_dir dir;
  Pictures pictures{dir, {}};
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_save_case(c, dir, pictures);
  }
}

// Strips of unknown length, each one restart interval that ends with its RST marker (JPEGRestartInterval
// set): libtiff reads the source's strips through as one stream, and a copy stating lengths with the
// markers in them would make it add a marker of its own after each. Each strip is taken as its interval
// without the marker (and the zero bytes padding it), which is how libtiff reads stated strips.
TEST(OldJPEGSave, StripsEndingWithTheirRestartMarkerAreCopiedAsLibtiffReadsThem) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const auto zero = old_jpeg_counts::zero;
  const SaveCase cases[] = {
      {"1 page, strips of count 0 ending with RST", Layout::streams_first, 1, zero, true, true, 4},
      {"16 pages, strips of count 0 ending with RST", Layout::streams_first, 16, zero, true, true, 3},
  };
  temp_dir dir;
  Pictures pictures{dir, {}};
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_save_case(c, dir, pictures);
  }
}

}  // namespace
}  // namespace zot::test

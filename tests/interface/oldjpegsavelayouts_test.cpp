// Saves of old-style JPEG pages whose strips lie inside their interchange stream or overlap it, laid
// out as writers lay them out: a strip that starts inside the stream and runs past its stated end;
// strips of one restart interval after each RST marker, counts 0 or absent, the stream's length 0 or
// absent; RST markers opening the strips; restart intervals over two or three strips; several intervals
// in a strip; counts that end before each RST; table tags pointing into the stream; a page of 1,000
// strips behind 200 KB of marker segments. For each, the copy reads as the source (the source held to
// djpeg where the library reads it), libtiff reads the copy as it reads the source wherever it reads the
// source right, and the copy is at most 1.1 times the source: the page's data is copied once, as it lies.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

constexpr std::size_t npos = std::string::npos;

// How a page's strips are cut out of its stream.
enum class Cut {
  after_rst,       // a strip per restart interval, each (but the last) ending with its RST marker
  before_rst,      // a strip per interval, each opening with the RST marker of the interval before
  without_rst,     // a strip per interval, the RST markers between the strips in none of them
  per_strips_2,    // a strip per two restart intervals, RST markers inside and ending the strips
  per_strips_4,    // a strip per four restart intervals
  whole,           // one strip from the scan's data to EOI
  interval_cut_2,  // every restart interval cut into two strips at byte points (intervals over 2 strips)
  interval_cut_3,  // every restart interval cut into three strips at byte points
};

// The strips of a stream as [start, end) within it; empty when the stream has no such intervals.
std::vector<std::pair<std::size_t, std::size_t>> strips_of(const byte_vector& s, Cut cut) {
  const jpeg_stream_parts p = parts_of(s);
  std::vector<std::pair<std::size_t, std::size_t>> strips;
  if (p.entropy == npos || p.eoi == npos) return strips;
  // Interval k: [start of its data, where its RST (or EOI) starts).
  std::vector<std::pair<std::size_t, std::size_t>> intervals;
  for (std::size_t k = 0; k <= p.rst.size(); ++k)
    intervals.emplace_back(k == 0 ? p.entropy : p.rst[k - 1] + 2, k < p.rst.size() ? p.rst[k] : p.eoi);
  const std::size_t n = intervals.size(), end = p.eoi + 2;
  const auto grouped = [&](std::size_t m) {
    for (std::size_t k = 0; k < n; k += m)
      strips.emplace_back(intervals[k].first, k + m < n ? intervals[k + m].first : end);
  };
  switch (cut) {
    case Cut::after_rst:
      grouped(1);
      break;
    case Cut::per_strips_2:
      grouped(2);
      break;
    case Cut::per_strips_4:
      grouped(4);
      break;
    case Cut::before_rst:
      for (std::size_t k = 0; k < n; ++k)
        strips.emplace_back(k == 0 ? p.entropy : p.rst[k - 1], k + 1 < n ? p.rst[k] : end);
      break;
    case Cut::without_rst:
      for (std::size_t k = 0; k < n; ++k)
        strips.emplace_back(intervals[k].first, k + 1 < n ? intervals[k].second : end);
      break;
    case Cut::whole:
      strips.emplace_back(p.entropy, end);
      break;
    case Cut::interval_cut_2:
    case Cut::interval_cut_3: {
      const std::size_t parts = cut == Cut::interval_cut_2 ? 2 : 3;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t from = intervals[k].first, to = k + 1 < n ? intervals[k + 1].first : end;
        const std::size_t data = intervals[k].second - from;
        std::size_t at = from;
        for (std::size_t i = 1; i <= parts; ++i) {
          const std::size_t next = i < parts ? from + data * i / parts : to;
          strips.emplace_back(at, next);
          at = next;
        }
      }
      break;
    }
  }
  return strips;
}

enum class Counts { stated, zero, absent };

struct LayoutRow {
  const char* name;
  int components;  // 1: gray; 3: YCbCr 2x2
  int mcu_rows;    // the picture's height in MCU rows
  int restart;     // cjpeg's -restart (MCU rows); 0: none
  Cut cut;
  int rows_per_strip;  // in MCU rows
  Counts counts;
  // JPEGInterchangeFormatLength: kAbsent, kZero, kWhole (the whole stream), kHeader (up to the scan's
  // data), else the header and this many bytes more.
  int stream_length;
  bool tables = false;       // JPEGQTables, JPEGDCTables and JPEGACTables pointing into the stream
  std::size_t segments = 0;  // bytes of APP segments inserted after SOI
};

constexpr int kAbsent = -1, kWhole = -2, kHeader = -3, kZero = -4;

struct Made {
  byte_vector file;
  byte_vector stream;
};

// The stream with `bytes` bytes of APP9 segments after its SOI.
byte_vector with_segments(const byte_vector& stream, std::size_t bytes) {
  byte_vector out = stream;
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 60000);
    out = inserted(out, 2, segment(0xE9, byte_vector(n, 0x41)));
    left -= n;
  }
  return out;
}

// Where the payload of the first table of class `table_class` (0 DC, 1 AC) of a DHT segment lies in the
// stream; for a DQT segment (`dqt`) the first table's 64 bytes.
std::size_t table_in(const byte_vector& s, bool dqt, int table_class) {
  for (std::size_t at = find_marker(s, dqt ? 0xDB : 0xC4); at != npos;
       at = find_marker(s, dqt ? 0xDB : 0xC4, at + 2)) {
    if (dqt || (s[at + 4] >> 4) == table_class) return at + 5;
  }
  return npos;
}

std::optional<Made> made_file(const LayoutRow& row, const std::string& dir) {
  const int mcu = row.components == 1 ? 8 : 16;
  std::vector<std::string> options{"-quality", "85"};
  if (row.restart != 0) options.insert(options.end(), {"-restart", std::to_string(row.restart)});
  if (row.components == 3) options.insert(options.end(), {"-sample", "2x2"});
  const auto cjpeg = cjpeg_stream(
      dir, test_picture(row.components == 1 ? 64 : 48, mcu * row.mcu_rows, row.components, 31 + row.mcu_rows),
      options);
  if (!cjpeg) return std::nullopt;
  Made made;
  made.stream = with_segments(*cjpeg, row.segments);
  const auto strips = strips_of(made.stream, row.cut);
  const std::size_t header = parts_of(made.stream).entropy;
  if (strips.empty()) return std::nullopt;
  TiffBytes t;
  const uint32_t at = t.data(made.stream);
  old_jpeg_fields fields;
  for (const auto& [start, end] : strips) {
    fields.offsets.push_back(at + start);
    if (row.counts != Counts::absent) fields.counts.push_back(row.counts == Counts::zero ? 0 : end - start);
  }
  fields.rows = static_cast<uint32_t>(mcu * row.rows_per_strip);
  fields.jif = at;
  fields.jif_length = static_cast<uint32_t>(row.stream_length == kWhole    ? made.stream.size()
                                            : row.stream_length == kHeader ? header
                                            : row.stream_length >= 0       ? header + row.stream_length
                                                                           : 0);
  if (row.tables) {
    for (const std::size_t place :
         {table_in(made.stream, true, 0), table_in(made.stream, false, 0), table_in(made.stream, false, 1)}) {
      if (place == npos) return std::nullopt;
      fields.tables.push_back(at + place);
    }
  }
  old_jpeg_directory(t, made.stream, fields);
  if (row.stream_length == kAbsent) t.without(514);
  made.file = t.bytes();
  return made;
}

int tolerance(int components) {
  return components == 1 ? 1 : 3;
}

bool near(const std::optional<Samples>& image, const Samples& expected, int levels) {
  return image && image->width == expected.width && image->height == expected.height &&
         max_difference(*image, expected) <= levels;
}

// The page as the library shows it at 100 %: its answer and its pixels.
struct Shown {
  ZOTIFResult result = ZOTIF_ERROR;
  std::optional<Samples> rgb;
};

Shown shown(const std::string& path) {
  Session s;
  if (s.open(path) != ZOTIF_OK) return {};
  const PageImage image = s.zoom(1, 0, 1.0);
  return {image.result, image.result == ZOTIF_OK ? image.rgb() : std::nullopt};
}

std::string describe(const Shown& s) {
  return std::to_string(s.result) +
         (s.rgb ? " (" + std::to_string(s.rgb->width) + "x" + std::to_string(s.rgb->height) + ")" : "");
}

void check_row(const LayoutRow& row, int index, const temp_dir& dir) {
  const auto made = made_file(row, dir.path());
  ASSERT_TRUE(made) << "the fixture cannot be made";
  const auto decoded = djpeg_rgb(dir.path(), {made->stream});
  ASSERT_TRUE(decoded);
  const Samples djpeg = row.components == 1 ? gray_as_rgb(*decoded) : *decoded;
  // Named by the row, so that the files a kept test folder holds can be told apart.
  const std::string name = "layout" + std::to_string(index);
  const std::string source = dir.file(name + ".tif"), copy = dir.file(name + "-copy.tif");
  ASSERT_TRUE(write_file_bytes(source, made->file));

  // The source where the library reads it is djpeg's picture.
  // (A page taller than the library's 2,500 pixels is shown scaled: only its copy is held to it.)
  const Shown ours = shown(source);
  if (ours.result == ZOTIF_OK && ours.rgb && ours.rgb->height == djpeg.height) {
    EXPECT_TRUE(near(ours.rgb, djpeg, tolerance(row.components)))
        << "the source shows otherwise than djpeg, by " << (ours.rgb ? max_difference(*ours.rgb, djpeg) : -1);
  }
  const auto libtiff_source = libtiff_rgb(dir.path(), source, 0);
  const bool libtiff_right = near(libtiff_source, djpeg, tolerance(row.components));

  for (const uint32_t rotation : {0u, 90u}) {
    SCOPED_TRACE(testing::Message() << "saved at " << rotation);
    const SavedFile saved = save_file(made->file, rotation);
    const double ratio =
        saved.copy ? static_cast<double>(saved.copy->size()) / static_cast<double>(made->file.size()) : 0;
    std::printf("%-64s save at %2u: %d, %zu of %zu bytes (%.2fx); ours %s, libtiff %s\n", row.name, rotation,
                saved.result, saved.copy ? saved.copy->size() : 0, made->file.size(), ratio,
                describe(ours).c_str(),
                libtiff_right    ? "right"
                : libtiff_source ? "wrong"
                                 : "refuses");
    ASSERT_EQ(saved.result, ZOTIF_OK);
    ASSERT_TRUE(saved.copy);
    EXPECT_LE(saved.copy->size(), made->file.size() * 11 / 10) << "the copy holds more than the source";
    if (rotation != 0) continue;
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    const Shown again = shown(copy);
    EXPECT_EQ(again.result, ours.result) << "the copy answers otherwise than the source";
    if (ours.rgb && again.rgb) {
      EXPECT_TRUE(again.rgb->bytes == ours.rgb->bytes)
          << "the copy shows otherwise than the source, by " << max_difference(*again.rgb, *ours.rgb);
    }
    if (libtiff_right) {
      const auto libtiff_copy = libtiff_rgb(dir.path(), copy, 0);
      ASSERT_TRUE(libtiff_copy) << "tiff2rgba cannot render the copy";
      EXPECT_TRUE(libtiff_copy->bytes == libtiff_source->bytes)
          << "libtiff shows the copy otherwise than the source, by "
          << max_difference(*libtiff_copy, *libtiff_source);
    }
  }
}

TEST(OldJPEGSaveLayouts, APageWhoseStripsLieInItsStreamIsCopiedAsItLies) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const auto stated = Counts::stated, zero = Counts::zero, absent = Counts::absent;
  const LayoutRow rows[] = {
      // A strip from the scan's data to EOI, inside a stream whose stated end lies just past its start.
      {"1 strip past the stream's stated end by 1, counts stated", 1, 4, 0, Cut::whole, 4, stated, 1},
      {"1 strip past the stream's stated end by 2, count 0", 1, 4, 0, Cut::whole, 4, zero, 2},
      {"1 strip past the stream's stated end by 30, counts stated", 1, 4, 0, Cut::whole, 4, stated, 30},
      {"3 strips past the stream's stated end by 1, counts stated", 1, 3, 1, Cut::after_rst, 1, stated, 1},
      {"3 strips past the stream's stated end by 2, counts 0", 1, 3, 1, Cut::after_rst, 1, zero, 2},
      {"3 strips past the stream's stated end by 30, counts 0", 1, 3, 1, Cut::after_rst, 1, zero, 30},
      // Strips of one restart interval each ending with their RST marker inside the whole stream.
      {"strips ending with RST, counts 0, stream length 0", 1, 4, 1, Cut::after_rst, 1, zero, kZero},
      {"strips ending with RST, counts 0, stream length absent", 1, 4, 1, Cut::after_rst, 1, zero, kAbsent},
      {"strips ending with RST, no counts, stream length absent", 1, 4, 1, Cut::after_rst, 1, absent,
       kAbsent},
      {"strips ending with RST, counts 0, whole stream stated", 1, 4, 1, Cut::after_rst, 1, zero, kWhole},
      {"YCbCr 2x2 strips ending with RST, counts 0, length absent", 3, 4, 1, Cut::after_rst, 1, zero,
       kAbsent},
      {"YCbCr 2x2 strips ending with RST, no counts, length absent", 3, 4, 1, Cut::after_rst, 1, absent,
       kAbsent},
      {"strips ending with RST, counts stated, stream length up to the scan", 1, 4, 1, Cut::after_rst, 1,
       stated, kHeader},
      // Counts that end before each RST: the markers lie between the strips, in none of them.
      {"counts ending before each RST, whole stream stated", 1, 4, 1, Cut::without_rst, 1, stated, kWhole},
      {"counts ending before each RST, stream length absent", 1, 4, 1, Cut::without_rst, 1, stated, kAbsent},
      // RST markers opening the strips.
      {"RST markers opening the strips, counts stated", 1, 4, 1, Cut::before_rst, 1, stated, kHeader},
      {"RST markers opening the strips, counts 0", 1, 4, 1, Cut::before_rst, 1, zero, kAbsent},
      // Restart intervals over two and three strips (cut at byte points).
      {"intervals over 2 strips, counts stated", 1, 4, 2, Cut::interval_cut_2, 1, stated, kHeader},
      {"intervals over 2 strips, counts 0", 1, 4, 2, Cut::interval_cut_2, 1, zero, kAbsent},
      {"intervals over 3 strips, counts stated", 1, 6, 3, Cut::interval_cut_3, 1, stated, kHeader},
      // Several restart intervals inside a strip.
      {"2 intervals in a strip, counts stated", 1, 4, 1, Cut::per_strips_2, 2, stated, kHeader},
      {"2 intervals in a strip, counts 0", 1, 4, 1, Cut::per_strips_2, 2, zero, kAbsent},
      {"4 intervals in a strip, counts stated", 1, 8, 1, Cut::per_strips_4, 4, stated, kWhole},
      {"4 intervals in a strip, counts 0", 1, 8, 1, Cut::per_strips_4, 4, zero, kAbsent},
      // The tables' tags lead into the stream, whose strip lies inside it.
      {"tables pointing into the stream, 1 strip inside it", 1, 4, 0, Cut::whole, 4, stated, kWhole, true},
      {"tables pointing into the stream, strips after RST, counts 0", 1, 4, 1, Cut::after_rst, 1, zero,
       kHeader, true},
      // Many strips behind long marker segments.
      {"1,000 strips behind 200 KB of marker segments, counts 0", 1, 1000, 1, Cut::after_rst, 1, zero,
       kAbsent, false, 200000},
  };
  temp_dir dir;
  int index = 0;
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.name);
    check_row(row, index++, dir);
  }
}

}  // namespace
}  // namespace zot::test

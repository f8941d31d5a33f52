// Files of many old-style JPEG pages stored page after page, each page's interchange stream beside its
// own directory, whose strips give no length (StripByteCounts 0, or none). A strip of unknown length
// ends where its coded data does, at the end-of-image marker that closes the page, or before whatever
// the file holds next (the page's directory, the next page's stream): never over the pages after it.
// Every page shows as djpeg decodes its stream, and a save (turned or not) answers 0 with a copy of about
// the source's size (at most 1.5 x source + 64 KiB), whose pages libtiff renders as it renders the
// source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// One page's coded data as it lies in the file: its bytes, and where its stream and strips are in them.
struct PageData {
  byte_vector bytes;
  uint32_t jif = 0, jifl = 0;
  std::vector<uint32_t> strips;  // offsets within `bytes`
  uint32_t rows = 0;             // RowsPerStrip
};

enum class Counts { zero, absent };
enum class Order { stream_then_directory, directory_then_stream };

void put16(byte_vector& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(byte_vector& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A little-endian file of the pages of `data`, each a gray or YCbCr 2 x 2 old-style JPEG page of the
// stream's frame, its directory before or after its data; its strips of count 0 or without
// StripByteCounts.
byte_vector paged_file(const byte_vector& stream, const std::vector<PageData>& data, Counts counts,
                       Order order) {
  const size_t sof = find_marker(stream, 0xC0);
  const uint32_t height = static_cast<uint32_t>(stream[sof + 5] << 8 | stream[sof + 6]);
  const uint32_t width = static_cast<uint32_t>(stream[sof + 7] << 8 | stream[sof + 8]);
  const uint16_t components = stream[sof + 9];
  byte_vector out{'I', 'I', 42, 0, 0, 0, 0, 0};
  std::size_t link = 4;  // where the offset of the next directory goes
  for (const PageData& page : data) {
    const uint32_t strips = static_cast<uint32_t>(page.strips.size());
    // Entries: width, height, bits, compression, photometric, offsets, samples, rows, [counts],
    // resolutions, unit, JPEGProc, JPEGInterchangeFormat and its length, [YCbCrSubSampling].
    const uint16_t entries = static_cast<uint16_t>(14 + (counts == Counts::zero) + (components == 3));
    const uint32_t values = (components == 3 ? 6 : 0) + (strips > 1 ? 4 * strips : 0) +
                            (counts == Counts::zero && strips > 1 ? 4 * strips : 0) + 16;
    const uint32_t directory_size = 2 + 12u * entries + 4 + values;
    if (out.size() % 2 != 0) out.push_back(0);
    uint32_t data_at = 0, directory_at = 0;
    if (order == Order::stream_then_directory) {
      data_at = static_cast<uint32_t>(out.size());
      directory_at = data_at + static_cast<uint32_t>(page.bytes.size());
      directory_at += directory_at % 2;
    } else {
      directory_at = static_cast<uint32_t>(out.size());
      data_at = directory_at + directory_size;
    }
    out.resize(std::max<std::size_t>(data_at + page.bytes.size(), directory_at + directory_size), 0);
    std::copy(page.bytes.begin(), page.bytes.end(), out.begin() + data_at);
    put32(out, link, directory_at);
    std::size_t entry = directory_at + 2, value = directory_at + 2 + 12u * entries + 4;
    put16(out, directory_at, entries);
    const auto add = [&](uint16_t tag, uint16_t type, const std::vector<uint32_t>& v) {
      const uint32_t size = type == 3 ? 2 : type == 5 ? 8 : 4;
      const uint32_t n = type == 5 ? static_cast<uint32_t>(v.size() / 2) : static_cast<uint32_t>(v.size());
      put16(out, entry, tag);
      put16(out, entry + 2, type);
      put32(out, entry + 4, n);
      std::size_t at = entry + 8;
      if (size * n > 4) {
        put32(out, entry + 8, static_cast<uint32_t>(value));
        at = value;
        value += size * n;
      }
      for (uint32_t x : v) {
        if (type == 3) {
          put16(out, at, x);
          at += 2;
        } else {
          put32(out, at, x);
          at += 4;
        }
      }
      entry += 12;
    };
    std::vector<uint32_t> offsets;
    for (uint32_t s : page.strips) offsets.push_back(data_at + s);
    add(256, 4, {width});
    add(257, 4, {height});
    add(258, 3, std::vector<uint32_t>(components, 8));
    add(259, 3, {6});
    add(262, 3, {components == 3 ? 6u : 1u});
    add(273, 4, offsets);
    add(277, 3, {components});
    add(278, 4, {page.rows});
    if (counts == Counts::zero) add(279, 4, std::vector<uint32_t>(strips, 0));
    add(282, 5, {72, 1});
    add(283, 5, {72, 1});
    add(296, 3, {2});
    add(512, 3, {1});
    add(513, 4, {data_at + page.jif});
    add(514, 4, {page.jifl});
    if (components == 3) add(530, 3, {2, 2});
    link = directory_at + 2 + 12u * entries;
  }
  return out;
}

enum class Form {
  whole_stream,      // the stream covers the page; its one strip starts after SOS
  header_and_strip,  // the stream ends with SOS; the one strip after it
  two_strips,        // the stream ends with SOS; two separately coded strips after it
  two_strips_reversed,
};

// The page data of a `cjpeg -restart 1` stream in one of the forms (the separate forms drop DRI and the
// RST markers, as old-style writers did).
PageData page_data(const byte_vector& stream, Form form) {
  PageData page;
  const size_t sof = find_marker(stream, 0xC0), sos = find_marker(stream, 0xDA);
  const uint32_t height = static_cast<uint32_t>(stream[sof + 5] << 8 | stream[sof + 6]);
  const size_t entropy = sos + segment_size(stream, sos);
  if (form == Form::whole_stream) {
    page.bytes = stream;
    page.jifl = static_cast<uint32_t>(stream.size());
    page.strips = {static_cast<uint32_t>(entropy)};
    page.rows = height;
    return page;
  }
  // The markers without DRI, then the intervals without their RST markers (the last with EOI).
  const size_t dri = find_marker(stream, 0xDD);
  byte_vector header(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(entropy));
  if (dri != std::string::npos)
    header.erase(header.begin() + static_cast<std::ptrdiff_t>(dri),
                 header.begin() + static_cast<std::ptrdiff_t>(dri + segment_size(stream, dri)));
  std::vector<byte_vector> intervals(1);
  for (size_t i = entropy; i < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) {
      intervals.emplace_back();
      ++i;
      continue;
    }
    intervals.back().push_back(stream[i]);
  }
  page.bytes = header;
  page.jifl = static_cast<uint32_t>(header.size());
  if (form == Form::header_and_strip) {
    // One strip of the whole page: a stream of one interval (a page one band high).
    page.strips = {page.jifl};
    page.bytes.insert(page.bytes.end(), intervals.back().begin(), intervals.back().end());
    page.rows = height;
    return page;
  }
  page.rows = height / static_cast<uint32_t>(intervals.size());
  const bool reversed = form == Form::two_strips_reversed;
  page.strips.resize(intervals.size());
  for (size_t k = 0; k < intervals.size(); ++k) {
    const size_t strip = reversed ? intervals.size() - 1 - k : k;
    page.strips[strip] = static_cast<uint32_t>(page.bytes.size());
    page.bytes.insert(page.bytes.end(), intervals[strip].begin(), intervals[strip].end());
  }
  return page;
}

struct PagedCase {
  const char* name;
  Form form;
  Counts counts;
  Order order;
  int pages;
  uint16_t components = 1;
};

void check_paged_case(const PagedCase& c, const temp_dir& dir) {
  // Pages of two bands (8 rows each, 16 for YCbCr 2 x 2); one for the form of one strip, whose stream
  // has no restart interval.
  const bool one_band = c.form == Form::header_and_strip;
  const int band = c.components == 3 ? 16 : 8;
  std::vector<std::string> options{"-restart", "1"};
  if (c.components == 3) options.insert(options.end(), {"-sample", "2x2"});
  const auto stream =
      cjpeg_stream(dir.path(), test_picture(64, one_band ? band : 2 * band, c.components, 3), options);
  ASSERT_TRUE(stream);
  const auto decoded = djpeg_rgb(dir.path(), {*stream});
  ASSERT_TRUE(decoded);
  const Samples djpeg = gray_as_rgb(*decoded);
  const std::vector<PageData> data(static_cast<size_t>(c.pages), page_data(*stream, c.form));
  const byte_vector file = paged_file(*stream, data, c.counts, c.order);
  const std::string path = dir.file("source.tif");
  ASSERT_TRUE(write_file_bytes(path, file));

  // libtiff's rendering of a page is taken as right where it shows the picture djpeg decodes (gray within
  // one level; YCbCr, whose chroma libtiff interpolates, at 30 dB or more). Given strips of unknown
  // length, it shows some pages wrong: their copies, which state the lengths, it must show right.
  const auto right = [&](const std::optional<Samples>& image) {
    return image && image->width == djpeg.width && image->height == djpeg.height &&
           (c.components == 1 ? max_difference(*image, djpeg) <= 1 : psnr(*image, djpeg) >= 30.0);
  };
  std::string shown;
  {
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    ASSERT_EQ(s.page_count(), static_cast<uint32_t>(c.pages));
    for (uint32_t page = 1; page <= s.page_count(); ++page) {
      const PageImage image = s.zoom(page, 0, 1.0);
      shown += std::to_string(image.result);
      const auto rgb = image.rgb();
      if (image.result != ZOTIF_OK || !rgb) continue;
      EXPECT_LE(max_difference(*rgb, djpeg), c.components == 1 ? 1 : 3) << "page " << page;
    }
  }
  EXPECT_EQ(shown, std::string(static_cast<size_t>(c.pages), '0'));
  for (const uint32_t rotation : {0u, 90u}) {
    SCOPED_TRACE(testing::Message() << "saved at " << rotation);
    const SavedFile saved = save_file(file, rotation);
    std::printf("%-48s pages %s; save at %2u: %d, %zu of %zu bytes\n", c.name, shown.c_str(), rotation,
                saved.result, saved.copy ? saved.copy->size() : 0, file.size());
    ASSERT_EQ(saved.result, ZOTIF_OK);
    ASSERT_TRUE(saved.copy);
    EXPECT_LE(saved.copy->size(), file.size() * 11 / 10);
    if (rotation != 0) continue;
    const std::string copy = dir.file("copy.tif");
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    for (uint32_t page = 0; page < static_cast<uint32_t>(c.pages); ++page) {
      SCOPED_TRACE(testing::Message() << "page " << page + 1);
      const auto from = libtiff_rgb(dir.path(), path, page), to = libtiff_rgb(dir.path(), copy, page);
      ASSERT_TRUE(to) << "tiff2rgba could not render the copy";
      if (right(from)) {
        EXPECT_EQ(from->bytes, to->bytes) << "libtiff shows the copy otherwise than the source";
      } else {
        EXPECT_TRUE(right(to)) << "libtiff shows the copy wrong";
      }
    }
  }
}

TEST(OldJPEGPagedFiles, StripsOfUnknownLengthEndBeforeThePagesAfterThem) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const auto zero = Counts::zero, absent = Counts::absent;
  const auto after = Order::stream_then_directory, before = Order::directory_then_stream;
  const PagedCase cases[] = {
      {"whole streams, counts 0, 16 pages", Form::whole_stream, zero, after, 16},
      {"whole streams, counts 0, 40 pages", Form::whole_stream, zero, after, 40},
      {"whole streams, no counts, 24 pages", Form::whole_stream, absent, after, 24},
      {"whole streams, directory first, 16 pages", Form::whole_stream, zero, before, 16},
      {"YCbCr whole streams, counts 0, 16 pages", Form::whole_stream, zero, after, 16, 3},
      {"header and strip, counts 0, 16 pages", Form::header_and_strip, zero, after, 16},
      {"header and strip, directory first, 16 pages", Form::header_and_strip, zero, before, 16},
      {"two strips, counts 0, 16 pages", Form::two_strips, zero, after, 16},
      {"two strips reversed, counts 0, 16 pages", Form::two_strips_reversed, zero, after, 16},
      {"two strips reversed, directory first, 16 pages", Form::two_strips_reversed, zero, before, 16},
      {"YCbCr two strips reversed, counts 0, 16 pages", Form::two_strips_reversed, zero, after, 16, 3},
  };
  temp_dir dir;
  for (const PagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_paged_case(c, dir);
  }
}

}  // namespace
}  // namespace zot::test

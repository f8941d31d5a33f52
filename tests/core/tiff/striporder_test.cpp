// Strips stored in any order in the file: reading the page and saving it read the file about once, as
// they do for the same page with its strips in file order, and give the same pixels and strips; small
// strips cost about as many reads of the file as in order, large ones about as much memory. An old-style
// JPEG page of many separately coded strips reads its stream's markers once, however long they are, and
// shows djpeg's image of its stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/counted_page.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiff_walker.h"
#include "support/tool.h"

namespace zot {
namespace {

using Read = test::CountedRead;
using Save = test::PageSave;
const auto read_page = test::read_counted_page;

Save save_page(const std::string& path, const std::string& out) {
  return test::save_counted_page(path, out);
}

// The page's strips moved into a shuffled order within the bytes they take, StripOffsets following
// them, counts as they are; empty when the strips do not lie one after the other.
std::vector<uint8_t> shuffled_strips(const std::vector<uint8_t>& source) {
  const auto layout = test::read_strip_layout(source);
  if (!layout) return {};
  const std::size_t strips = layout->offsets.size();
  std::vector<std::size_t> order(strips);
  std::iota(order.begin(), order.end(), 0);
  std::vector<uint8_t> bytes;
  for (std::size_t k : order) {
    const auto strip = test::strip_bytes(source, *layout, k);
    bytes.insert(bytes.end(), strip.begin(), strip.end());
  }
  const uint32_t first = *std::min_element(layout->offsets.begin(), layout->offsets.end());
  if (first + bytes.size() > source.size() || !std::equal(bytes.begin(), bytes.end(), source.begin() + first))
    return {};
  std::vector<uint8_t> file = source;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  uint32_t at = first;
  for (std::size_t k : order) {
    const auto strip = test::strip_bytes(source, *layout, k);
    std::copy(strip.begin(), strip.end(), file.begin() + at);
    if (!test::set_field_value(file, 273, k, at)) return {};
    at += static_cast<uint32_t>(strip.size());
  }
  return file;
}

// The bytes of page 0's strips, in the page's order, as the tests' walker finds them.
std::vector<std::vector<uint8_t>> strips_of(const std::vector<uint8_t>& file) {
  const test::TiffWalk walk = test::walk_tiff(file);
  std::vector<std::vector<uint8_t>> strips;
  if (walk.pages.empty()) return strips;
  for (const test::WalkedBlock& b : walk.directories[walk.pages[0]].blocks) {
    if (b.tag == 273) strips.push_back(b.bytes);
  }
  return strips;
}

// Bytes read from the file for a page and for its save, the reads that fetched them and the most memory
// each held at once.
struct Cost {
  uint64_t read = 0;
  uint64_t save = 0;
  uint64_t read_calls = 0;
  uint64_t save_calls = 0;
  uint64_t read_peak = 0;
  uint64_t save_peak = 0;
};

// Reads page 0 of `path` (its lines must be libtiff's, `oracle`) and saves it (the copy's strips must be
// the source's); the bytes each read from the file.
Cost read_and_save(const std::string& path, const test::Samples& oracle, const test::temp_dir& dir) {
  Cost cost;
  const Read r = read_page(path);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.lines == test::reader_form(oracle, 2, 3)) << "lines differ from libtiff's";
  const std::string copy = dir.file("copy.tif");
  const Save s = save_page(path, copy);
  EXPECT_TRUE(s.ok);
  const auto source_bytes = test::read_file_bytes(path), copy_bytes = test::read_file_bytes(copy);
  if (!source_bytes || !copy_bytes) {
    ADD_FAILURE() << "the source or its copy cannot be read";
    return cost;
  }
  EXPECT_EQ(strips_of(*copy_bytes), strips_of(*source_bytes));
  cost.read = r.bytes_read;
  cost.save = s.bytes_read;
  cost.read_calls = r.calls;
  cost.save_calls = s.calls;
  cost.read_peak = r.peak;
  cost.save_peak = s.peak;
  return cost;
}

TEST(StripOrder, ShuffledStripsAreReadAndSavedAtTheCostOfTheirInOrderTwin) {
  if (!test::have_libtiff_tools()) GTEST_SKIP() << "libtiff tools missing";
  // RGB pages, each layout read through another route: strips decoded in turn per plane (LZW, Deflate,
  // uncompressed), or all strips joined into one stream (LZW, uncompressed). One-row strips of a few
  // hundred bytes at most, and strips of 3 to 24 KiB.
  struct Layout {
    const char* name;
    uint32_t width, height;
    const char* rows_per_strip;
    const char* planar;
    const char* compression;
    bool small;  // strips of a few hundred bytes at most
  } layouts[] = {{"one-row planar LZW", 64, 2000, "1", "separate", "lzw", true},
                 {"one-row planar Deflate", 64, 2000, "1", "separate", "zip", true},
                 {"one-row chunky LZW", 64, 2000, "1", "contig", "lzw", true},
                 {"one-row chunky uncompressed", 64, 2000, "1", "contig", "none", true},
                 {"planar uncompressed, 16 KiB strips", 512, 512, "32", "separate", "none", false},
                 {"planar Deflate, 3 KiB strips", 512, 512, "16", "separate", "zip", false},
                 {"chunky LZW, 17 KiB strips", 512, 512, "16", "contig", "lzw", false},
                 {"chunky uncompressed, 24 KiB strips", 512, 512, "16", "contig", "none", false}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    test::tiff_page_spec spec;
    spec.width = layout.width;
    spec.height = layout.height;
    spec.samples = 3;
    spec.photometric = 2;
    test::temp_dir dir;
    const std::string source = dir.file("source.tif"), in_order = dir.file("in_order.tif");
    ASSERT_TRUE(test::write_file_bytes(
        source, test::write_tiff_page(spec, test::cut_into_strips(spec, test::test_rows(spec, 3)))));
    ASSERT_EQ(test::run_tool({"tiffcp", "-r", layout.rows_per_strip, "-p", layout.planar, "-c",
                              layout.compression, source, in_order}),
              0);
    const auto twin = test::read_file_bytes(in_order);
    ASSERT_TRUE(twin.has_value());
    const std::size_t strips = strips_of(*twin).size();
    const auto shuffled = shuffled_strips(*twin);
    ASSERT_FALSE(shuffled.empty()) << "the strips of tiffcp's page do not lie one after the other";
    const std::string shuffled_path = dir.file("shuffled.tif");
    ASSERT_TRUE(test::write_file_bytes(shuffled_path, shuffled));
    const auto oracle = test::libtiff_samples(dir.path(), shuffled_path, 0);
    ASSERT_TRUE(oracle.has_value());

    const Cost ordered = read_and_save(in_order, *oracle, dir);
    const Cost mixed = read_and_save(shuffled_path, *oracle, dir);
    std::printf(
        "%s, %zu strips, %zu bytes: in order %llu read for the page (%llu reads, %llu held), %llu for its "
        "save (%llu, %llu); shuffled %llu (%llu, %llu), %llu (%llu, %llu)\n",
        layout.name, strips, shuffled.size(), static_cast<unsigned long long>(ordered.read),
        static_cast<unsigned long long>(ordered.read_calls),
        static_cast<unsigned long long>(ordered.read_peak), static_cast<unsigned long long>(ordered.save),
        static_cast<unsigned long long>(ordered.save_calls),
        static_cast<unsigned long long>(ordered.save_peak), static_cast<unsigned long long>(mixed.read),
        static_cast<unsigned long long>(mixed.read_calls), static_cast<unsigned long long>(mixed.read_peak),
        static_cast<unsigned long long>(mixed.save), static_cast<unsigned long long>(mixed.save_calls),
        static_cast<unsigned long long>(mixed.save_peak));
    // The page is read once; the save reads the source's strips twice (the copy, then its read-back).
    const uint64_t file = shuffled.size();
    EXPECT_LE(mixed.read, ordered.read * 3 / 2);
    EXPECT_LE(mixed.read, file * 3 / 2);
    EXPECT_LE(mixed.save, ordered.save * 3 / 2);
    EXPECT_LE(mixed.save, file * 3);
    if (layout.small) {
      // Nor does it take a read of the file per strip: a call costs more than the bytes of a small strip.
      EXPECT_LE(mixed.read_calls, ordered.read_calls * 3 / 2 + 16);
      EXPECT_LE(mixed.save_calls, ordered.save_calls * 3 / 2 + 16);
    } else {
      // Large strips are read one by one, not into a block of all of them, whose first touch costs
      // more than a read of the file per strip.
      EXPECT_LE(mixed.read_peak, ordered.read_peak * 3 / 2);
      EXPECT_LE(mixed.save_peak, ordered.save_peak * 3 / 2);
      EXPECT_LE(mixed.read_calls, ordered.read_calls + strips);
      EXPECT_LE(mixed.save_calls, ordered.save_calls + 2 * strips);
    }
  }
}

// A gray old-style JPEG page of `strips` strips of 8 rows (each a restart interval of cjpeg's stream,
// without its RST marker), StripByteCounts 0, whose interchange stream carries `padding` bytes of empty APP9
// segments after SOI, and djpeg's samples of the stream; an empty file when cjpeg fails.
struct PaddedPage {
  std::vector<uint8_t> file;
  std::optional<test::jpeg_samples> djpeg;
};

PaddedPage padded_old_jpeg_page(const test::temp_dir& dir, int strips, std::size_t padding) {
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(8, 8 * strips, 1, 3), {"-restart", "1"});
  if (!stream) return {};
  std::vector<uint8_t> padded(stream->begin(), stream->begin() + 2);
  for (std::size_t k = 0; k < padding / 4; ++k) padded.insert(padded.end(), {0xFF, 0xE9, 0x00, 0x02});
  padded.insert(padded.end(), stream->begin() + 2, stream->end());
  test::old_jpeg_layout layout;
  layout.counts = test::old_jpeg_counts::zero;
  return {test::old_style_jpeg_tiff(padded, layout), test::djpeg_samples(dir.path(), *stream, {})};
}

TEST(StripOrder, AnOldStyleJPEGPageReadsItsMarkersOnce) {
  if (!test::tool_available("cjpeg") || !test::tool_available("djpeg"))
    GTEST_SKIP() << "cjpeg or djpeg missing";
  test::temp_dir dir;
  const std::size_t padding = 100000;
  const std::string padded = dir.file("padded.tif"), twin = dir.file("twin.tif");
  const PaddedPage padded_page = padded_old_jpeg_page(dir, 200, padding);
  ASSERT_TRUE(padded_page.djpeg);
  ASSERT_TRUE(test::write_file_bytes(padded, padded_page.file));
  ASSERT_TRUE(test::write_file_bytes(twin, padded_old_jpeg_page(dir, 200, 0).file));
  const Read a = read_page(padded), b = read_page(twin);
  ASSERT_TRUE(a.ok && b.ok);
  // Both show djpeg's image of the stream (one level for the inverse DCT's rounding), not only the same.
  for (const Read* page : {&a, &b}) {
    const test::jpeg_samples ours{8, 8 * 200, 1, page->lines};
    ASSERT_EQ(ours.samples.size(), 8u * 8 * 200) << "rows of 8 gray samples";
    EXPECT_TRUE(test::within_decoder_tolerance(ours, *padded_page.djpeg))
        << (page == &a ? "the padded page" : "its twin without padding");
  }
  EXPECT_TRUE(a.lines == b.lines) << "the padding changed the picture";
  const Save c = save_page(padded, dir.file("padded-copy.tif")),
             d = save_page(twin, dir.file("twin-copy.tif"));
  EXPECT_TRUE(c.ok && d.ok);
  std::printf(
      "200 strips: %llu bytes read for the page, %llu for its save; without %zu bytes of padding %llu "
      "and %llu\n",
      static_cast<unsigned long long>(a.bytes_read), static_cast<unsigned long long>(c.bytes_read), padding,
      static_cast<unsigned long long>(b.bytes_read), static_cast<unsigned long long>(d.bytes_read));
  // The page reads the padding once; the save copies it and its read-back reads it again, and both find
  // where the strips end.
  EXPECT_LE(a.bytes_read, b.bytes_read + 2 * padding);
  EXPECT_LE(c.bytes_read, d.bytes_read + 4 * padding);
}

}  // namespace
}  // namespace zot

// Old-style JPEG pages of FillOrder 2: the interchange stream opens with SOI and is read as it is stored,
// each strip that does not open with SOI is read bit-reversed first; a page whose strips are stored most
// significant bit first under FillOrder 2 (which other writers leave) is read as stored when read reversed
// it does not decode. Every page is held to djpeg on every route, and its copies at 0 and 90 show the same
// picture: a copy holds the strips in the bit order they were read in, under FillOrder 1.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "oldjpegoracles.h"
#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/old_jpeg_files.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct FillCase {
  bool colour;
  bool restarts;       // strips end with their RST markers and the stream keeps DRI
  bool bits_reversed;  // the strips are stored least significant bit first
  bool fill_order_2;   // the page says FillOrder 2
  old_jpeg_counts counts;
};

std::string name_of(const FillCase& c) {
  return std::string(c.colour ? "YCbCr 2x2" : "gray") + (c.restarts ? ", RST markers" : ", no RST markers") +
         (c.bits_reversed ? ", strips bit-reversed" : ", strips as coded") +
         (c.fill_order_2 ? ", FillOrder 2" : ", no FillOrder") +
         (c.counts == old_jpeg_counts::stated ? ", counts stated" : ", counts 0");
}

byte_vector reversed_bits(byte_vector bytes) {
  for (uint8_t& b : bytes) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | (((b >> k) & 1) << (7 - k)));
    b = r;
  }
  return bytes;
}

// The page: its stream, then its strips, then its directory.
byte_vector page_file(const OldJpegData& data, const FillCase& c) {
  LaidOutFile f;
  const std::size_t stream = f.block(data.stream);
  std::vector<std::size_t> strips;
  for (const byte_vector& s : data.strips) strips.push_back(f.block(c.bits_reversed ? reversed_bits(s) : s));
  std::vector<LaidOutFile::Entry> more;
  if (c.fill_order_2) more.push_back(numbers(266, 3, {2}));
  f.directory(old_jpeg_page(data, stream, strips, c.counts, {}, more));
  return f.bytes();
}

int level_of(const FillCase& c) {
  return c.colour ? 3 : 1;
}

TEST(OldJPEGFillOrder, StripsReadInTheBitOrderThatDecodes) {
  if (!tool_available("cjpeg") || !tool_available("djpeg")) GTEST_SKIP() << "cjpeg or djpeg missing";
  temp_dir dir;
  OldJPEGOracles oracles(dir.path());
  std::vector<byte_vector> streams;
  for (const bool colour : {false, true}) {
    std::vector<std::string> options{"-restart", "1"};
    if (colour) options.insert(options.end(), {"-sample", "2x2"});
    const auto made = cjpeg_stream(
        dir.path(), test_picture(colour ? 48 : 64, colour ? 64 : 48, colour ? 3 : 1, 31), options);
    ASSERT_TRUE(made.has_value());
    streams.push_back(*made);
  }
  std::string wrong;
  int pages = 0;
  // Strips reversed under FillOrder 2 (counts stated and 0), strips as coded under FillOrder 2, and strips
  // reversed without it.
  const FillCase kinds[] = {{false, false, true, true, old_jpeg_counts::stated},
                            {false, false, true, true, old_jpeg_counts::zero},
                            {false, false, false, true, old_jpeg_counts::stated},
                            {false, false, true, false, old_jpeg_counts::stated}};
  for (const bool colour : {false, true})
    for (const bool restarts : {false, true})
      for (FillCase c : kinds) {
        c.colour = colour;
        c.restarts = restarts;
        const bool bits_reversed = c.bits_reversed, fill_order_2 = c.fill_order_2;
        const byte_vector& stream = streams[colour ? 1 : 0];
        const OldJpegData data = old_jpeg_data(stream, restarts);
        ASSERT_GT(data.strips.size(), 1u);
        const auto& oracle = oracles.djpeg(stream);
        ASSERT_TRUE(oracle.has_value());
        const std::string path = dir.file("fill.tif");
        const byte_vector file = page_file(data, c);
        ASSERT_TRUE(write_file_bytes(path, file));
        ++pages;
        // Strips stored reversed without FillOrder 2 are no picture: 9, never another image.
        const bool readable = !bits_reversed || fill_order_2;
        const auto checks =
            checked_routes(shown_on_every_route(path), *oracle, oracles.whole(stream), level_of(c));
        for (const RouteCheck& r : checks) {
          const bool as_must = readable ? r.right() : r.answer == ZOTIF_DAMAGED_DATA;
          if (!as_must) wrong += name_of(c) + ": " + describe({r}) + "\n";
        }
        if (!readable) continue;
        for (const uint32_t rotation : {0u, 90u}) {
          const SavedFile saved = save_file(file, rotation);
          const std::string copy = dir.file("fill-copy.tif");
          Session session;
          const bool opened = saved.result == ZOTIF_OK && saved.copy && write_file_bytes(copy, *saved.copy) &&
                              session.open(copy) == ZOTIF_OK;
          const PageImage shown = opened ? session.zoom(1, 0, 1.0) : PageImage{};
          const auto rgb = shown.rgb();
          const Samples expected = turned(*oracle, rotation);
          const bool right = shown.result == ZOTIF_OK && rgb && rgb->width == expected.width &&
                             rgb->height == expected.height && max_difference(*rgb, expected) <= level_of(c);
          if (!right)
            wrong += name_of(c) + ": copy at " + std::to_string(rotation) + " save " +
                     std::to_string(saved.result) + ", page " + std::to_string(shown.result) + "\n";
        }
      }
  std::printf("== FillOrder: %d pages\n", pages);
  EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace zot::test

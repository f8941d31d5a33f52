// An old-style JPEG page (Compression 6) whose first strip is stored before its interchange stream, so
// that its scan data comes before the stream's SOI: the library does not decode such a page, and it
// answers as any page the library cannot show, wherever it stands in its file. The file opens, the page is
// described (0) and each of its images answers 10, a gray page beside it (before or after it) shows
// libtiff's samples, and every save (under a new name or in place, turned or not) copies the page as it
// stands and answers 0, as it does for the other pages the library cannot show (ZSTD, old-style LZW).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "routes.h"
#include "support/jpeg_fixtures.h"
#include "support/page_chain.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

constexpr int kWidth = 32, kHeight = 24;

uint32_t get32(const byte_vector& f, std::size_t at) {
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}

void put32(byte_vector& f, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Where the little-endian file's first directory keeps its link to the next one.
std::size_t first_link(const byte_vector& f) {
  const uint32_t ifd = get32(f, 4);
  return ifd + 2 + 12 * std::size_t{uint32_t{f[ifd]} | uint32_t{f[ifd + 1]} << 8};
}

// The one-page file with a 16 x 8 gray page appended, as page 2 (`Place::first`) or as page 1.
byte_vector with_gray_page(byte_vector file, Place place) {
  if (place == Place::alone) return file;
  ChainPage gray;
  gray.width = 16;
  gray.height = 8;
  gray.strip.resize(16 * 8);
  for (std::size_t i = 0; i < gray.strip.size(); ++i) gray.strip[i] = static_cast<uint8_t>(i * 29 + 3);
  const uint32_t old_jpeg = get32(file, 4);
  const std::size_t link = first_link(file);
  const uint32_t appended = append_page(file, gray, place == Place::second ? old_jpeg : 0);
  if (place == Place::first) {
    put32(file, link, appended);
  } else {
    put32(file, 4, appended);
  }
  return file;
}

TEST(OldJpegStripBeforeStream, APageWhoseScanPrecedesItsSOIIsOneThatCannotBeShownWhereverItStands) {
  temp_dir dir;
  const auto restarts =
      cjpeg_stream(dir.path(), test_picture(kWidth, kHeight, 3, 4), {"-restart", "1", "-sample", "2x2"});
  const auto single = cjpeg_stream(dir.path(), test_picture(kWidth, kHeight, 1, 6), {});
  if (!restarts || !single) FAIL() << "cjpeg missing (scripts/install provides it)";
  old_jpeg_layout first_strip_before;
  first_strip_before.before_stream = 1;
  old_jpeg_layout unknown_lengths = first_strip_before;
  unknown_lengths.counts = old_jpeg_counts::zero;
  old_jpeg_layout after_a_gap = first_strip_before;
  after_a_gap.gap = 64;
  const struct {
    const char* name;
    byte_vector page;
  } pages[] = {
      {"YCbCr strips of one MCU row, the first before the stream",
       old_style_jpeg_tiff(*restarts, first_strip_before)},
      {"the same with StripByteCounts 0", old_style_jpeg_tiff(*restarts, unknown_lengths)},
      {"the same with 64 bytes between the strips and the stream",
       old_style_jpeg_tiff(*restarts, after_a_gap)},
      {"gray, the one strip of the whole scan before the stream",
       old_style_jpeg_tiff(*single, first_strip_before)},
  };
  std::ostringstream wrong;
  for (const auto& p : pages) {
    ASSERT_FALSE(p.page.empty()) << p.name;
    for (const Place place : {Place::alone, Place::first, Place::second}) {
      const std::string name = std::string(p.name) + ", " + place_name(place);
      const byte_vector file = with_gray_page(p.page, place);
      const FileAnswers got = every_route(file);
      wrong << unexpected_beside_gray(name, file, got, place, {ZOTIF_OK, ZOTIF_UNKNOWN_FORMAT}, ZOTIF_OK);
      if (got.page.size() <= page_at(place)) continue;
      const CIVPageAttributes& described = got.page[page_at(place)].described;
      if (described.width != kWidth || described.height != kHeight)
        wrong << name << " | described as " << described.width << " x " << described.height << "\n";
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

}  // namespace
}  // namespace zot::test

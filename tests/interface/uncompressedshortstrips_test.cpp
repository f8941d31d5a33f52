// An uncompressed strip that holds fewer bytes than its rows need, whether its StripByteCounts entry
// says so (half the rows' bytes, or one byte short of them), the end of the file cuts it in half, or, on a
// planar page without StripByteCounts, the next strip starts half way into it (the planes overlap): one
// fault, one answer on every route. For chunky and planar pages of one strip and of several, RGB or YCbCr
// (not subsampled, or subsampled 2x1 or 2x2, whose strips hold data units of the Y samples of 2 or 4
// pixels and one Cb and one Cr each instead of rows of pixels), alone in their file or beside a whole page
// (before it or after it), the file opens, the damaged page is described (0) and each of its images
// answers 9 (damaged data), the whole page shows libtiff's samples, and every save (under a new name or in
// place, turned or not) answers 9 and leaves the user's file as it was and nothing beside it.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "routes.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 16, kHeight = 8;

struct Layout {
  const char* name;
  tiff_page_spec spec;
  std::size_t damaged_strip;
  // YCbCrSubSampling of a YCbCr page (PhotometricInterpretation 6); 0 for other pages.
  uint16_t h = 0, v = 0;
};

tiff_page_spec spec_of(uint16_t bits, uint16_t samples, uint16_t planar, uint32_t rows_per_strip) {
  return page_spec(kWidth, kHeight, bits, samples, planar, rows_per_strip);
}

tiff_page_spec ycbcr_of(uint32_t rows_per_strip, uint16_t planar = 1) {
  tiff_page_spec spec = spec_of(8, 3, planar, rows_per_strip);
  spec.photometric = 6;
  return spec;
}

const Layout kLayouts[] = {
    {"chunky RGB, one strip", spec_of(8, 3, 1, kHeight), 0},
    {"chunky RGB, four strips, the third", spec_of(8, 3, 1, 2), 2},
    {"planar RGB, a strip a plane, the green one", spec_of(8, 3, 2, kHeight), 1},
    {"planar RGB, four strips a plane, green's second", spec_of(8, 3, 2, 2), 5},
    {"bilevel, four strips, the last", spec_of(1, 1, 1, 2), 3},
    {"YCbCr 1x1, four strips, the third", ycbcr_of(2), 2, 1, 1},
    {"YCbCr 2x1, one strip", ycbcr_of(kHeight), 0, 2, 1},
    {"YCbCr 2x1, four strips, the third", ycbcr_of(2), 2, 2, 1},
    {"YCbCr 2x2, one strip", ycbcr_of(kHeight), 0, 2, 2},
    {"YCbCr 2x2, four strips, the last", ycbcr_of(2), 3, 2, 2},
    {"planar YCbCr 2x2, four strips a plane, Y's last", ycbcr_of(2, 2), 3, 2, 2},
    {"planar YCbCr 2x2, four strips a plane, Cb's second", ycbcr_of(2, 2), 5, 2, 2},
};

// The page's strips, whole: rows of pixels; for a chunky subsampled page rows of data units of h x v Y
// samples, then Cb and Cr; for a planar one the Y plane's rows, then the Cb and Cr planes' rows of width / h
// samples, a row for every v rows of the page.
std::vector<byte_vector> strips_of(const Layout& layout) {
  const tiff_page_spec& spec = layout.spec;
  if (layout.h * layout.v <= 1) return cut_into_strips(spec, test_rows(spec, 5));
  const std::size_t rows = spec.strip_rows(), units = spec.width / layout.h;
  const std::size_t unit_rows = (rows + layout.v - 1) / layout.v;
  std::vector<std::size_t> plane_bytes = {units * unit_rows * (layout.h * layout.v + 2)};
  if (spec.planar == 2)
    plane_bytes = {spec.width * rows, units * (rows / layout.v), units * (rows / layout.v)};
  std::vector<byte_vector> strips;
  for (const std::size_t bytes : plane_bytes) {
    for (uint32_t first = 0; first < spec.height; first += spec.strip_rows()) {
      byte_vector strip(bytes);
      for (std::size_t i = 0; i < bytes; ++i) strip[i] = static_cast<uint8_t>(i * 7 + first * 31 + bytes);
      strips.push_back(std::move(strip));
    }
  }
  return strips;
}

enum class Fault { count_half, count_one_byte_short, file_ends_half_way, overlapped_without_counts };

const struct {
  const char* name;
  Fault fault;
  bool planar_only = false;
} kFaults[] = {
    {"StripByteCounts half the rows' bytes", Fault::count_half},
    {"StripByteCounts one byte short of the rows", Fault::count_one_byte_short},
    {"the file ends half way into the strip", Fault::file_ends_half_way},
    // A planar page's strips are read one by one, each up to the next one where no count is given: the
    // strip before the damaged one, which starts half way into it, ends there.
    {"no StripByteCounts, the next strip starting half way into it", Fault::overlapped_without_counts, true},
};

// A directory of `spec` whose strips lie at `offsets` with `counts`, with YCbCrSubSampling (h, v) where h
// is not 0.
void directory(TiffBytes& t, const tiff_page_spec& spec, const std::vector<uint64_t>& offsets,
               const std::vector<uint64_t>& counts, uint16_t h = 0, uint16_t v = 0) {
  t.ifd();
  t.entry(256, 4, {spec.width}).entry(257, 4, {spec.height});
  t.entry(258, 3, std::vector<uint64_t>(spec.samples, spec.bits)).entry(259, 3, {1});
  t.entry(262, 3, {spec.photometric}).entry(273, 4, offsets).entry(277, 3, {spec.samples});
  t.entry(278, 4, {spec.strip_rows()}).entry(279, 4, counts).entry(282, 5, {72, 1});
  t.entry(283, 5, {72, 1}).entry(284, 3, {spec.planar}).entry(296, 3, {2});
  if (h != 0) t.entry(530, 3, {h, v});
}

// The file of the damaged page (and the whole page where it has company). A strip the end of the file
// cuts is stored last, after the directories.
std::vector<uint8_t> file_of(const Layout& layout, Fault fault, Place place) {
  const std::vector<byte_vector> strips = strips_of(layout);
  const tiff_page_spec gray = spec_of(8, 1, 1, kHeight);
  const byte_vector whole = test_rows(gray, 9);
  const byte_vector& cut = strips[layout.damaged_strip];
  auto laid_out = [&](uint32_t end) {
    TiffBytes t;
    std::vector<uint64_t> offsets, counts;
    for (std::size_t k = 0; k < strips.size(); ++k) {
      const bool damaged = k == layout.damaged_strip;
      if (fault == Fault::overlapped_without_counts && k + 1 == layout.damaged_strip) {
        const std::size_t half = strips[k].size() / 2;
        offsets.push_back(t.data(byte_vector(strips[k].begin(), strips[k].begin() + half)));
        counts.push_back(0);
        continue;
      }
      offsets.push_back(damaged && fault == Fault::file_ends_half_way ? end : t.data(strips[k]));
      uint64_t count = strips[k].size();
      if (damaged && fault == Fault::count_half) count /= 2;
      if (damaged && fault == Fault::count_one_byte_short) count -= 1;
      counts.push_back(count);
    }
    const uint64_t whole_at = t.data(whole);
    if (place == Place::second) directory(t, gray, {whole_at}, {whole.size()});
    directory(t, layout.spec, offsets, counts, layout.h, layout.v);
    if (fault == Fault::overlapped_without_counts) t.without(279);
    if (place == Place::first) directory(t, gray, {whole_at}, {whole.size()});
    return t;
  };
  const auto end = static_cast<uint32_t>(laid_out(0).bytes().size());
  std::vector<uint8_t> file = laid_out(end).bytes();
  if (fault == Fault::file_ends_half_way)
    file.insert(file.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(cut.size() / 2));
  return file;
}

TEST(UncompressedShortStrips, AStripShortOfItsRowsIsDamagedDataOnEveryRoute) {
  if (!have_libtiff_tools()) FAIL() << "libtiff's tools missing (scripts/install provides them)";
  std::ostringstream wrong;
  for (const Layout& layout : kLayouts) {
    for (const auto& f : kFaults) {
      if (f.planar_only && layout.spec.planar != 2) continue;
      for (const Place place : {Place::alone, Place::first, Place::second}) {
        // libtiff's tools refuse a file whose first directory lacks StripByteCounts ("missing required"),
        // so the whole page after such a page has no picture to be held to.
        if (f.fault == Fault::overlapped_without_counts && place == Place::first) continue;
        const std::string name = std::string(layout.name) + ", " + f.name + ", " + place_name(place);
        const std::vector<uint8_t> file = file_of(layout, f.fault, place);
        wrong << unexpected_beside_gray(name, file, every_route(file), place, {ZOTIF_OK, ZOTIF_DAMAGED_DATA},
                                        ZOTIF_DAMAGED_DATA);
      }
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

// The image reads no extra-sample plane of a planar page: such a plane of unknown length that the next
// strip cuts short is no fault of the page's picture, and every save copies it as it lies (0), as the
// page's images answer 0.
TEST(UncompressedShortStrips, AnExtraSamplePlaneOfUnknownLengthCutShortIsCopiedAsItLies) {
  const tiff_page_spec gray = spec_of(8, 1, 1, kHeight);
  const byte_vector rows = test_rows(gray, 5);
  TiffBytes t;
  // The extra plane's strip starts 8 bytes before the gray plane's, its count unknown.
  const uint64_t extra_at = t.data(byte_vector(8, 0x80));
  const uint64_t gray_at = t.data(rows);
  t.ifd();
  t.entry(256, 4, {kWidth}).entry(257, 4, {kHeight}).entry(258, 3, {8, 8}).entry(259, 3, {1});
  t.entry(262, 3, {1}).entry(273, 4, {uint64_t{gray_at}, uint64_t{extra_at}}).entry(277, 3, {2});
  t.entry(278, 4, {kHeight}).entry(279, 4, {rows.size(), 0}).entry(282, 5, {72, 1});
  t.entry(283, 5, {72, 1}).entry(284, 3, {2}).entry(296, 3, {2}).entry(338, 3, {0});
  const std::vector<uint8_t> file = t.bytes();
  const FileAnswers got = every_route(file);
  EXPECT_EQ(unexpected_answers("planar gray, extra plane cut short", file, got, ZOTIF_OK,
                               {{ZOTIF_OK, ZOTIF_OK}}, ZOTIF_OK),
            "");
}

}  // namespace
}  // namespace zot::test

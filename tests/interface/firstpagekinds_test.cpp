// Pages the library cannot show (samples of a depth or format it does not read, a palette with an extra
// sample, a compression it does not decode, old-style LZW) answer the same as the first page of a file as
// anywhere else: the file opens, the page is described but its image answers 10, and the file's other
// pages are shown. Only a first page whose directory does not load (a tiled one) keeps a file from opening.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/linked_tiff.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 16, kHeight = 8;

// A 16 x 8 one-strip page of `bits` per sample, `samples` samples a pixel, its strip a pattern of bytes
// that begins with `first` when given.
LinkedDirectory page_of(TiffBytes& t, uint16_t bits, uint16_t samples = 1, std::vector<uint8_t> first = {}) {
  LinkedDirectory d = gray_image(t, kWidth, kHeight, kHeight, 3);
  std::vector<uint8_t> strip((kWidth * bits * samples + 7) / 8 * kHeight);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 37 + 11);
  std::copy(first.begin(), first.end(), strip.begin());
  return d.set(258, 3, std::vector<uint64_t>(samples, bits))
      .set(273, 4, {t.data(strip)})
      .set(277, 3, {samples})
      .set(279, 4, {strip.size()});
}

// A page kind and what a request of such a page answers wherever it stands in its file.
struct PageKind {
  const char* name;
  LinkedDirectory (*make)(TiffBytes&);
  ZOTIFResult described;  // its attributes; as the first page, what the open answers
};

const PageKind kKinds[] = {
    {"2-bit gray", [](TiffBytes& t) { return page_of(t, 2); }, ZOTIF_OK},
    {"3-bit gray", [](TiffBytes& t) { return page_of(t, 3); }, ZOTIF_OK},
    {"12-bit gray", [](TiffBytes& t) { return page_of(t, 12); }, ZOTIF_OK},
    {"24-bit gray", [](TiffBytes& t) { return page_of(t, 24); }, ZOTIF_OK},
    {"32-bit gray", [](TiffBytes& t) { return page_of(t, 32); }, ZOTIF_OK},
    {"10-bit RGB", [](TiffBytes& t) { return page_of(t, 10, 3).set(262, 3, {2}); }, ZOTIF_OK},
    {"32-bit floating point", [](TiffBytes& t) { return page_of(t, 32).set(339, 3, {3}); }, ZOTIF_OK},
    {"64-bit floating point", [](TiffBytes& t) { return page_of(t, 64).set(339, 3, {3}); }, ZOTIF_OK},
    {"palette with an extra sample",
     [](TiffBytes& t) {
       return page_of(t, 8, 2)
           .set(262, 3, {3})
           .set(320, 3, std::vector<uint64_t>(3 * 256, 0x8000))
           .set(338, 3, {2});
     },
     ZOTIF_OK},
    {"ZSTD", [](TiffBytes& t) { return page_of(t, 8).set(259, 3, {50000}); }, ZOTIF_OK},
    {"LZMA", [](TiffBytes& t) { return page_of(t, 8).set(259, 3, {34925}); }, ZOTIF_OK},
    {"WebP", [](TiffBytes& t) { return page_of(t, 8).set(259, 3, {50001}); }, ZOTIF_OK},
    // libtiff tells old-style LZW by its first two bytes: 0, then a byte with its low bit set.
    {"old-style LZW",
     [](TiffBytes& t) {
       return page_of(t, 8, 1, {0x00, 0x01}).set(259, 3, {5});
     },
     ZOTIF_OK},
    // Not a page in strips: its directory does not load, and as the first page the file does not open.
    {"tiled",
     [](TiffBytes& t) {
       const uint32_t tile = t.data(std::vector<uint8_t>(16 * 16, 0x40));
       return page_of(t, 8)
           .without(273)
           .without(278)
           .without(279)
           .set(322, 3, {16})
           .set(323, 3, {16})
           .set(324, 4, {tile})
           .set(325, 4, {16 * 16});
     },
     ZOTIF_UNKNOWN_FORMAT},
};

// Whether the page shows libtiff's samples of page `page` (0 the first) as gray; "" when it does.
std::string libtiff_difference(Session& s, const temp_dir& dir, const std::string& path, uint32_t page) {
  const auto ours = s.zoom(page + 1, 0, 1.0).rgb();
  const auto libtiff = libtiff_samples(dir.path(), path, page);
  if (!ours || !libtiff || libtiff->bits != 8) return "no image to compare";
  std::vector<uint8_t> gray;
  for (const uint8_t v : libtiff->bytes) gray.insert(gray.end(), {v, v, v});
  if (ours->width != kWidth || ours->height != kHeight || ours->bytes != gray) return "differs from libtiff";
  return "";
}

// Each kind as the first page and as the second, beside a plain gray page: the kind's page answers the
// same in both places (its attributes as the table says, its image 10), the file opens exactly where
// the first page's attributes can be given, and the gray page shows libtiff's samples.
TEST(FirstPageKinds, APageAnswersTheSameWhereverItStands) {
  temp_dir dir;
  std::ostringstream wrong;
  for (const PageKind& kind : kKinds) {
    for (const uint32_t at : {1u, 2u}) {
      const std::string name = std::string(kind.name) + " as page " + std::to_string(at);
      TiffBytes t;
      const LinkedDirectory odd = kind.make(t);
      const LinkedDirectory gray = gray_image(t, kWidth, kHeight, 4, 9);
      const std::string path = dir.file("pages.tif");
      ASSERT_TRUE(
          write_file_bytes(path, linked_file(t, at == 1 ? std::vector{odd, gray} : std::vector{gray, odd})));
      Session s;
      const ZOTIFResult opened = s.open(path);
      const ZOTIFResult open_expected = at == 1 ? kind.described : ZOTIF_OK;
      if (opened != open_expected) wrong << name << " | open: " << opened << "\n";
      if (opened != ZOTIF_OK) continue;
      if (s.page_count() != 2) wrong << name << " | " << s.page_count() << " pages\n";
      CIVPageAttributes a{};
      const ZOTIFResult described = s.attributes(at, 0, &a);
      if (described != kind.described ||
          (described == ZOTIF_OK && (a.width != kWidth || a.height != kHeight)))
        wrong << name << " | attributes: " << described << "\n";
      for (const PageImage& image : {s.zoom(at, 0, 1.0), s.fit(at, 0, 64, 64, CIVREQ_THUMBNAIL)}) {
        if (image.result != ZOTIF_UNKNOWN_FORMAT || !image.bmp.empty())
          wrong << name << " | image: " << image.result << "\n";
      }
      const std::string other = libtiff_difference(s, dir, path, 2 - at);
      if (!other.empty()) wrong << name << " | the gray page: " << other << "\n";
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

}  // namespace
}  // namespace zot::test

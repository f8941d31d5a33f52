// Every file of the shared corpus (independent test images and fuzzed crash files) through the exports:
// each file opens with at least one page or is refused with a clear code, and each page renders or is
// refused with a clear code. Pages of lossless bilevel, gray and RGB data shown at 100 % must equal
// libtiff's tiff2rgba rendering pixel for pixel; JPEG pages must come close to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "session.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/tiffdump.h"
#include "support/tool.h"

namespace zot::test {
namespace {

bool clear_code(ZOTIFResult r) {
  static const std::set<ZOTIFResult> codes = {
      ZOTIF_OK,           ZOTIF_ERROR,          ZOTIF_CANNOT_OPEN, ZOTIF_BAD_ATTRIBUTES, ZOTIF_BAD_VALUE,
      ZOTIF_DAMAGED_DATA, ZOTIF_UNKNOWN_FORMAT, ZOTIF_NO_MEMORY,   ZOTIF_BAD_RESOLUTION};
  return codes.count(r) != 0;
}

// How many files or pages ended with each code, as "code: count" pairs.
std::string code_counts(const std::map<ZOTIFResult, uint32_t>& counts) {
  std::string text;
  for (const auto& [code, count] : counts) {
    text += (text.empty() ? "" : ", ") + std::to_string(code) + ": " + std::to_string(count);
  }
  return text.empty() ? "none" : text;
}

// A page whose pixels tiff2rgba gives exactly: lossless coding, bilevel, gray or RGB, Orientation 1.
bool exact_page(const CIVPageAttributes& a, const DumpDirectory* d) {
  const std::string encode = a.encode_name;
  const bool lossless = a.compression == 1 || a.compression == 2 || a.compression == 3 ||
                        a.compression == 4 || a.compression == 7 || encode == "lzw" || encode == "flate";
  if (!lossless || a.color < 1 || a.color > 3 || d == nullptr) return false;
  // A page without PhotometricInterpretation leaves the meaning of its samples open, and the readers
  // differ by design (we take WhiteIsZero, libtiff BlackIsZero).
  bool photometric = false;
  for (const auto& e : d->entries) {
    if (e.tag == 262) photometric = true;
  }
  if (!photometric) return false;
  for (const auto& e : d->entries) {
    if (e.tag == 274 && e.values != "1") return false;
    // Signed samples and alpha: tiff2rgba blends or reinterprets them.
    if (e.tag == 339 && e.values.find('2') != std::string::npos) return false;
    if (e.tag == 338) return false;
  }
  return true;
}

bool sixteen_bits(const DumpDirectory* d) {
  for (const auto& e : d->entries)
    if (e.tag == 258 && e.values.find("16") != std::string::npos) return true;
  return false;
}

// Where an image handed out with 0 has another size than the page promises, a line naming it; empty
// when it fits. The caller draws the BMP at image_width x image_height, so the BMP has that size, or,
// past the side limit (5000 for bilevel pages, 2500 for others), that size reduced to fit the limit.
// The drawn size follows the page's attributes: at 100 % its pixel width (and height, with square
// pixels); fitted or as a thumbnail, its proportions (to the pixel), turned with the rotation asked.
std::string size_fault(const PageImage& p, const CIVPageAttributes& a, bool at_100, bool turned) {
  const PageImage::Size b = p.bmp_size();
  const uint32_t limit = b.bits == 1 ? 5000 : 2500;
  uint64_t w = p.image_width, h = p.image_height;
  if (w > limit || h > limit) {
    const double f = std::min(static_cast<double>(limit) / w, static_cast<double>(limit) / h);
    w = std::max<uint64_t>(1, static_cast<uint64_t>(w * f));
    h = std::max<uint64_t>(1, static_cast<uint64_t>(h * f));
  }
  const uint64_t page_w = turned ? a.height : a.width, page_h = turned ? a.width : a.height;
  const bool square = a.x_resolution == a.y_resolution;
  bool promised = true;
  if (at_100) {
    promised = p.image_width == page_w && (!square || p.image_height == page_h);
  } else if (square) {
    const uint64_t across = uint64_t{p.image_width} * page_h, down = uint64_t{p.image_height} * page_w;
    promised = (across > down ? across - down : down - across) <= std::max(page_w, page_h);
  }
  if (b.width == w && b.height == h && promised) return {};
  return std::to_string(b.width) + " x " + std::to_string(b.height) + " BMP drawn at " +
         std::to_string(p.image_width) + " x " + std::to_string(p.image_height) + " for a page of " +
         std::to_string(a.width) + " x " + std::to_string(a.height);
}

TEST(Corpus, EveryPageRendersOrAnswersAClearCode) {
  const auto files = corpus_files();
  ASSERT_GT(files.size(), 100u) << "corpus at " << ZOT_CORPUS_DIR;
  const bool oracle = tool_available("tiff2rgba") && tool_available("tiffcp") && tool_available("tiffdump");
  temp_dir dir;
  uint32_t opened_files = 0, pages = 0, rendered = 0, compared = 0, equal = 0, jpeg = 0, sized = 0;
  std::map<ZOTIFResult, uint32_t> refused_files, refused_pages;
  std::string mismatches, wrong_sizes;
  // Every image handed out with 0 is checked for its size.
  auto check_size = [&](const std::string& file, uint32_t page, const char* request, const PageImage& p,
                        const CIVPageAttributes& a, bool at_100, bool turned) {
    if (p.result != ZOTIF_OK) return;
    ++sized;
    const std::string fault = size_fault(p, a, at_100, turned);
    if (!fault.empty())
      wrong_sizes += "\n  " + file + " page " + std::to_string(page) + " " + request + ": " + fault;
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Session s;
    const ZOTIFResult opened = s.open(file);
    ASSERT_TRUE(clear_code(opened)) << opened;
    if (opened != ZOTIF_OK) {
      ++refused_files[opened];
      continue;
    }
    ++opened_files;
    // An open that succeeds has a page to show.
    EXPECT_GT(s.page_count(), 0u);
    const Dump dump = oracle ? tiffdump(file) : Dump{};
    const uint32_t count = std::min<uint32_t>(s.page_count(), 64);
    // A page refused with a code; a refusal may close the file, so it is opened again for the next.
    auto refuse = [&](uint32_t page, ZOTIFResult code) {
      EXPECT_TRUE(clear_code(code) && code != ZOTIF_OK) << "page " << page << ": " << code;
      ++refused_pages[code];
      return page == count || s.open(file) == ZOTIF_OK;
    };
    for (uint32_t page = 1; page <= count; ++page) {
      ++pages;
      CIVPageAttributes a{};
      const ZOTIFResult described = s.attributes(page, 0, &a);
      if (described != ZOTIF_OK) {
        if (!refuse(page, described)) break;
        continue;
      }
      const PageImage thumb = s.fit(page, 90, 64, 64, CIVREQ_THUMBNAIL);
      ASSERT_TRUE(clear_code(thumb.result)) << "page " << page;
      check_size(file, page, "thumbnail turned 90", thumb, a, false, true);
      const PageImage fitted = s.fit(page, 0, 300, 200);
      ASSERT_TRUE(clear_code(fitted.result)) << "page " << page;
      check_size(file, page, "fitted into 300 x 200", fitted, a, false, false);
      const PageImage full = s.zoom(page, 0, 1.0);
      check_size(file, page, "at 100 %", full, a, true, false);
      if (full.result != ZOTIF_OK) {
        if (!refuse(page, full.result)) break;
        continue;
      }
      ++rendered;
      const auto ours = full.rgb();
      ASSERT_TRUE(ours.has_value()) << "page " << page << ": not a BMP";
      const DumpDirectory* d = page - 1 < dump.directories.size() ? &dump.directories[page - 1] : nullptr;
      if (oracle && std::string(a.encode_name) == "jpeg" && ours->width == a.width &&
          ours->height == a.height) {
        // Lossy pages: close to libtiff's rendering (which interpolates chroma where the library
        // replicates it, and converts CMYK in its own way).
        const auto theirs = libtiff_rgb(dir.path(), file, page - 1);
        if (!theirs || theirs->width != ours->width || theirs->height != ours->height) continue;
        ++jpeg;
        const double db = psnr(*ours, *theirs);
        if (std::string(a.color_name) != "cmyk") {
          EXPECT_GE(db, 30.0) << "page " << page << " against tiff2rgba";
        }
        continue;
      }
      if (!oracle || !exact_page(a, d) || ours->width != a.width || ours->height != a.height) continue;
      const auto theirs = libtiff_rgb(dir.path(), file, page - 1);
      if (!theirs || theirs->width != ours->width || theirs->height != ours->height) continue;
      ++compared;
      // tiff2rgba writes RGB, or RGBA where it keeps alpha. 16-bit samples are brought to 8 bits by a
      // rounded scaling here, while libtiff truncates gray and rounds colour: one level apart at most.
      const uint32_t step = theirs->samples;
      const int tolerance = sixteen_bits(d) ? 1 : 0;
      bool same = step == 3 || step == 4;
      for (uint64_t i = 0; same && i < uint64_t{ours->width} * ours->height; ++i) {
        for (uint32_t c = 0; c < 3; ++c)
          same = same && std::abs(ours->bytes[3 * i + c] - theirs->bytes[step * i + c]) <= tolerance;
      }
      if (same) {
        ++equal;
      } else {
        mismatches += "\n  " + file + " page " + std::to_string(page) + " (" + a.encode_name + ", " +
                      a.color_name + ")";
      }
    }
  }
  std::printf(
      "corpus: %zu files, %u opened, refused by code {%s}; %u pages, %u rendered at 100 %%, refused by code "
      "{%s}; %u compared with tiff2rgba, %u equal, %u JPEG pages close to it; %u images checked for "
      "their size\n",
      files.size(), opened_files, code_counts(refused_files).c_str(), pages, rendered,
      code_counts(refused_pages).c_str(), compared, equal, jpeg, sized);
  EXPECT_GT(opened_files, 0u) << "no file opened";
  EXPECT_GT(rendered, 0u) << "no page rendered";
  EXPECT_EQ(equal, compared) << "differ from tiff2rgba:" << mismatches;
  EXPECT_GE(sized, rendered) << "fewer images checked for their size than pages rendered";
  EXPECT_TRUE(wrong_sizes.empty()) << "images of another size than the page:" << wrong_sizes;
  if (oracle) {
    EXPECT_GT(compared, 20u);
    EXPECT_GE(jpeg, 7u);
  }
}

}  // namespace
}  // namespace zot::test

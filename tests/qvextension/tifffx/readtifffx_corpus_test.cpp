// Every page of every file in the shared corpus through the TIFF-FX reader, read in place. Which
// pages must be read is decided from the page's tags as tiffdump lists them; those pages must equal
// libtiff's decoding exactly, and their BMP image must equal tiff2rgba's rendering exactly where the
// BMP writer takes the reader's lines as they are. JPEG pages must be within the decoders' tolerance of
// libtiff's samples and close to its rendering; the page kinds the reader does not take must be refused
// with a clean status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/file_bytes.h"
#include "support/jpeg_sample_compare.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiffdump.h"
#include "support/tiffpage.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::corpus_files;

std::vector<uint64_t> numbers(const std::string& text) {
  std::vector<uint64_t> v;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    uint64_t n = std::strtoull(word.c_str(), &end, 10);
    if (end != word.c_str()) v.push_back(n);
  }
  return v;
}

// The page's fields as tiffdump printed them.
struct Tags {
  std::map<uint16_t, std::vector<uint64_t>> values;
  uint64_t get(uint16_t tag, uint64_t absent) const {
    auto it = values.find(tag);
    return it == values.end() || it->second.empty() ? absent : it->second[0];
  }
  bool has(uint16_t tag) const { return values.count(tag) != 0; }
};

// A tag given twice counts with its first entry, as in libtiff and the library.
Tags tags_of(const test::DumpDirectory& d) {
  Tags t;
  for (const auto& e : d.entries) {
    if (!t.has(e.tag)) t.values[e.tag] = e.type == 2 ? std::vector<uint64_t>{} : numbers(e.values);
  }
  return t;
}

// libtiff's test for LZW data of its pre-1995 variant (codes least significant bit first).
bool old_style_lzw(const std::string& path, const Tags& t) {
  if (t.get(259, 1) != 5 || !t.has(273)) return false;
  const auto bytes = test::read_file_bytes(path);
  const uint64_t at = t.get(273, 0);
  return bytes && at + 2 <= bytes->size() && (*bytes)[at] == 0 && ((*bytes)[at + 1] & 1) != 0;
}

// Strips that do not add up to the page (a damaged RowsPerStrip): what the reader makes of the page is
// not compared.
bool damaged_layout(const Tags& t) {
  const uint64_t length = t.get(257, 0);
  uint64_t rows = t.get(278, length);
  if (rows == 0 || rows > length) rows = length;
  if (rows == 0 || !t.has(273)) return true;
  const uint64_t planes = t.get(284, 1) == 2 ? t.get(277, 1) : 1;
  return t.values.at(273).size() != (length + rows - 1) / rows * planes;
}

// The page kinds the reader takes: lossless compressions (JBIG through the TIFF-FX reader), 1, 4, 8
// or 16 equal bits of integer samples, strips, the colour spaces it knows, the horizontal predictor on
// whole bytes or words, and raw chroma subsampling of the kinds it up-samples.
bool readable(const Tags& t) {
  const uint64_t c = t.get(259, 1);
  static const std::vector<uint64_t> lossless = {1, 2, 3, 4, 5, 8, 9, 32773, 32946};
  if (std::find(lossless.begin(), lossless.end(), c) == lossless.end()) return false;
  if (t.has(322) || t.has(324)) return false;
  const uint64_t spp = t.get(277, 1);
  auto bits = t.values.count(258) ? t.values.at(258) : std::vector<uint64_t>{1};
  if (bits.empty()) return false;
  // Entries beyond the samples are ignored (the page information repairs the count).
  for (std::size_t i = 0; i < bits.size() && i < spp; ++i) {
    if (bits[i] != bits[0]) return false;
  }
  if (bits[0] != 1 && bits[0] != 4 && bits[0] != 8 && bits[0] != 16) return false;
  const uint64_t format = t.get(339, 1);
  if (format != 1 && format != 2 && format != 4) return false;
  const uint64_t photometric = t.get(262, spp == 3 ? 2 : spp == 4 ? 5 : 0);
  if (photometric == 7 || photometric > 10) return false;
  // A palette image with an extra sample has no valid image header in the library.
  if (photometric == 3 && spp != 1) return false;
  const uint64_t predictor = t.get(317, 1);
  if (predictor > ((c == 5 || c == 8 || c == 32946) ? 2u : 1u)) return false;
  if (predictor == 2 && bits[0] != 8 && bits[0] != 16) return false;
  if (c == 3 && (t.get(292, 0) & 2) != 0) return false;
  if (c == 4 && (t.get(293, 0) & 2) != 0) return false;
  if (c == 9 && (bits[0] != 1 || spp != 1)) return false;
  if (t.has(530) && (photometric == 6 || ((photometric == 9 || photometric == 10) && spp == 3))) {
    const auto& s = t.values.at(530);
    const bool subsampled = s.size() >= 2 && !(s[0] == 1 && s[1] == 1);
    const bool known = s.size() >= 2 && ((s[0] == 2 && (s[1] == 1 || s[1] == 2)) || (s[0] == 4 && s[1] == 1));
    if (subsampled && (c != 1 || !known)) return false;
  }
  return true;
}

bool is_jpeg(const Tags& t) {
  return t.get(259, 1) == 6 || t.get(259, 1) == 7;
}

// JPEG pages in RGB, gray or CMYK: the samples within the decoders' tolerance of libtiff's (which
// decodes with libjpeg). Rendered pages (RGB, gray, YCbCr) look like tiff2rgba's at 38 dB or more: libtiff
// up-samples chroma smoothly and converts YCbCr in its own way, so only the closeness is checked. CMYK
// pages are rendered by another conversion than libtiff's; their difference is recorded.
void check_jpeg_page(const std::string& path, const Tags& t, const test::PageRead& r,
                     const test::Samples* oracle, const test::Samples& rendering) {
  const uint64_t photometric = t.get(262, 0);
  if (oracle != nullptr && photometric != 6) {
    const test::jpeg_samples ours{static_cast<int>(r.width), static_cast<int>(r.height), r.samples, r.raw};
    const test::jpeg_samples theirs{static_cast<int>(oracle->width), static_cast<int>(oracle->height),
                                    r.samples, oracle->bytes};
    EXPECT_TRUE(test::within_decoder_tolerance(ours, theirs)) << "samples against libtiff's";
  }
  const auto bmp = test::bmp_rgb(r.bmp);
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, rendering.width);
  ASSERT_EQ(bmp->height, rendering.height);
  const double psnr = test::psnr(*bmp, rendering);
  if (photometric == 5) {
    testing::Test::RecordProperty(path + " CMYK PSNR", std::to_string(psnr));
  } else {
    EXPECT_GE(psnr, 38.0) << "BMP against tiff2rgba";
  }
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(ReadTIFFFXCorpus, EveryReadablePageEqualsLibtiffAndEveryOtherIsRefused) {
  if (!test::tool_available("tiffcp") || !test::tool_available("tiffdump"))
    GTEST_SKIP() << "libtiff tools missing";
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty()) << ZOT_CORPUS_DIR;
  int read = 0, compared = 0, bmp_exact = 0, refused = 0, jpeg = 0;
  for (const std::string& path : files) {
    const test::Dump dump = test::tiffdump(path);
    if (!dump.ran || dump.version != 42) continue;
    for (uint32_t page = 0; page < dump.directories.size(); ++page) {
      SCOPED_TRACE(path + " page " + std::to_string(page));
      const Tags t = tags_of(dump.directories[page]);
      test::temp_dir dir;
      const auto oracle = test::libtiff_samples(dir.path(), path, page);
      const bool expected = readable(t) && oracle.has_value() && !old_style_lzw(path, t);
      const test::PageRead r = test::read_tiff_page(path, page, true);
      if (!r.loaded) {
        // Pages the information refuses (damaged structure, missing fields) never reach the reader.
        EXPECT_LT(r.status, 0) << "a page that does not load reports an error";
        EXPECT_FALSE(expected && t.get(256, 0) != 0 && t.get(257, 0) != 0 && t.has(273)) << r.where;
        continue;
      }
      if (is_jpeg(t)) {
        // JPEG pages libtiff decodes are read; the others (fuzzed files with damaged tables or
        // strips) end with an error.
        const auto rendering = test::libtiff_rgb(dir.path(), path, page);
        if (!rendering) {
          EXPECT_FALSE(r.pulled);
          EXPECT_LT(r.status, 0) << r.where;
          ++refused;
          continue;
        }
        EXPECT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
        if (!r.pulled) continue;
        ++jpeg;
        check_jpeg_page(path, t, r, oracle ? &*oracle : nullptr, *rendering);
        continue;
      }
      if (!readable(t) || old_style_lzw(path, t)) {
        EXPECT_FALSE(r.built) << "read a page of a kind the reader does not take";
        EXPECT_LT(r.status, 0) << r.where;
        ++refused;
        continue;
      }
      if (damaged_layout(t)) {
        // Read or refused, but never a crash; nothing to compare.
        if (!r.built) {
          EXPECT_LT(r.status, 0) << r.where;
        }
        continue;
      }
      EXPECT_TRUE(r.built && r.pulled) << std::hex << r.status << " " << r.where;
      if (!r.pulled) continue;
      ++read;
      // Damaged coded data is recovered in the decoder's own way, which need not be libtiff's.
      if (!oracle || static_cast<uint32_t>(r.status) == 0x40400000u) continue;
      const uint16_t channels =
          test::colour_channels(static_cast<uint16_t>(t.get(262, 0)), static_cast<uint16_t>(t.get(277, 1)));
      EXPECT_EQ(r.width, oracle->width);
      EXPECT_EQ(r.height, oracle->height);
      const bool subsampled = t.has(530) && t.get(262, 0) == 6;
      if (!subsampled) {
        EXPECT_TRUE(r.raw == test::reader_form(*oracle, static_cast<uint16_t>(t.get(262, 0)), channels))
            << "raw lines differ from libtiff's";
        ++compared;
      }
      EXPECT_FALSE(r.bmp.empty()) << std::hex << r.status << " " << r.where;
      const auto ours = test::bmp_rgb(r.bmp);
      const auto theirs = test::libtiff_rgb(dir.path(), path, page);
      if (r.bmp.empty() || !theirs) continue;
      EXPECT_TRUE(ours.has_value());
      if (!ours || ours->bytes.size() != theirs->bytes.size()) {
        ADD_FAILURE() << "BMP image of another size than tiff2rgba's";
        continue;
      }
      const std::vector<uint8_t>& rendering = theirs->bytes;
      if (t.get(274, 1) != 1) {
        // tiff2rgba turns the page by its Orientation; the reader leaves that to the interface.
        RecordProperty(path + "#" + std::to_string(page) + " orientation",
                       max_difference(ours->bytes, rendering));
      } else if (t.has(338)) {
        // tiff2rgba multiplies colours by an alpha sample; the reader drops extra samples.
        RecordProperty(path + "#" + std::to_string(page) + " alpha", max_difference(ours->bytes, rendering));
      } else if (!r.converted) {
        EXPECT_TRUE(ours->bytes == rendering) << "BMP pixels differ from tiff2rgba's";
        ++bmp_exact;
      } else {
        RecordProperty(path + "#" + std::to_string(page), max_difference(ours->bytes, rendering));
      }
    }
  }
  std::printf(
      "corpus: %d pages read, %d equal to libtiff, %d BMP images equal to tiff2rgba, %d JPEG pages read, %d "
      "refused\n",
      read, compared, bmp_exact, jpeg, refused);
  EXPECT_GT(read, 100);
  EXPECT_GE(jpeg, 8);
}

}  // namespace
}  // namespace zot

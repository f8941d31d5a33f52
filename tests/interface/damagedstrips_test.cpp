// Pages whose strip data is missing or ends early, through the page export: every codec and layout,
// the first, a middle and the last strip, at the page's size, fitted and as a thumbnail. Missing or cut
// data answers 9 and hands out no image, wherever the strip lies; the same pages undamaged, also with
// bytes after a strip's data, equal libtiff's rendering. A strip whose count runs past the end of the file
// costs no other strip its rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 48, kHeight = 64, kRowsPerStrip = 16;  // four strips per plane

enum class Fault {
  none,
  offset_past_end,    // the strip starts beyond the end of the file
  offset_at_end,      // the strip starts exactly at the end of the file
  zero_count_at_end,  // the same with its byte count 0 (unknown)
  count_cut,          // StripByteCounts cut to a third
  half_stream,        // Deflate: a complete zlib stream of half the strip's rows
  file_cut,           // the file ends in the middle of the strip (the other strips intact)
  padded,             // bytes after the strip's data, counted in its byte count (undamaged)
  count_past_end,     // StripByteCounts runs far past the end of the file; the data is whole
  every_count_past_end,        // the same for every strip of the page
  count_past_end_beside_zero,  // and the next strip's count 0 (unknown): the page reads strip by strip
};

// A byte count that no file of the table reaches.
constexpr uint32_t kCountPastEnd = 1000000000;

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::none:
      return "undamaged";
    case Fault::offset_past_end:
      return "offset past end";
    case Fault::offset_at_end:
      return "offset at end";
    case Fault::zero_count_at_end:
      return "count 0 at end";
    case Fault::count_cut:
      return "count cut to a third";
    case Fault::half_stream:
      return "zlib stream of half the rows";
    case Fault::file_cut:
      return "file ends inside the strip";
    case Fault::padded:
      return "bytes after the strip's data";
    case Fault::count_past_end:
      return "count past the end of the file";
    case Fault::every_count_past_end:
      return "every count past the end of the file";
    case Fault::count_past_end_beside_zero:
      return "count past the end beside a count 0";
  }
  return "";
}

struct Page {
  std::string name;
  std::vector<uint8_t> file;
  tiff_page_spec spec;  // of the source; the coded file's strips follow it
  // A coded stream that starts in the file and runs out is shown with a warning: LZW fills the rest of its
  // strip with 0x7F, CCITT keeps the lines white from there, JPEG leaves the blocks at its fill value.
  bool shows_short_data = false;
  bool deflate = false;
  bool lossy = false;  // compared with a tolerance
};

std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

// A page made by tiffcp from test rows of `spec`.
std::optional<std::vector<uint8_t>> tiffcp_page(const temp_dir& dir, const tiff_page_spec& spec,
                                                std::vector<std::string> coding) {
  const std::string source = dir.file("source.tif"), out = dir.file("coded.tif");
  if (!write_file_bytes(source, write_tiff_page(spec, cut_into_strips(spec, test_rows(spec, 7)))))
    return std::nullopt;
  coding.insert(coding.begin(), {"tiffcp", "-r", std::to_string(kRowsPerStrip)});
  coding.insert(coding.end(), {source, out});
  if (run_tool(coding) != 0) return std::nullopt;
  return read_file_bytes(out);
}

// A Deflate page coded here, so that one strip can hold a stream of only half its rows.
std::vector<uint8_t> deflate_page(tiff_page_spec spec, std::optional<std::size_t> half_strip) {
  spec.compression = 8;
  std::vector<uint8_t> rows = test_rows(spec, 7);
  if (spec.predictor == 2) rows = horizontal_differences(spec, rows);
  std::vector<std::vector<uint8_t>> strips = cut_into_strips(spec, rows);
  for (std::size_t i = 0; i < strips.size(); ++i) {
    if (half_strip == i) strips[i].resize(strips[i].size() / 2);
    strips[i] = deflated(strips[i]);
  }
  return write_tiff_page(spec, strips);
}

// An uncompressed YCbCr page of h x v data units (the unit's Y values row by row, then Cb, then Cr).
std::vector<uint8_t> ycbcr_page(uint16_t h, uint16_t v) {
  TiffBytes t;
  std::vector<uint64_t> offsets, counts;
  for (uint32_t top = 0; top < kHeight; top += kRowsPerStrip) {
    std::vector<uint8_t> units;
    for (uint32_t y = top; y < top + kRowsPerStrip; y += v) {
      for (uint32_t x = 0; x < kWidth; x += h) {
        for (uint32_t dy = 0; dy < v; ++dy)
          for (uint32_t dx = 0; dx < h; ++dx)
            units.push_back(static_cast<uint8_t>(40 + (x + dx) * 3 + (y + dy) * 2));
        units.push_back(static_cast<uint8_t>(90 + x));
        units.push_back(static_cast<uint8_t>(170 - y));
      }
    }
    offsets.push_back(t.data(units));
    counts.push_back(units.size());
  }
  t.ifd();
  t.entry(256, 4, {kWidth}).entry(257, 4, {kHeight}).entry(258, 3, {8, 8, 8}).entry(259, 3, {1});
  t.entry(262, 3, {6}).entry(273, 4, offsets).entry(277, 3, {3}).entry(278, 4, {kRowsPerStrip});
  t.entry(279, 4, counts).entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
  t.entry(530, 3, {h, v}).entry(531, 3, {2}).entry(532, 5, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1});
  return t.bytes();
}

tiff_page_spec page_spec(uint16_t bits, uint16_t samples, uint16_t planar) {
  tiff_page_spec s = gray_spec(kWidth, kHeight, bits);
  s.samples = samples;
  s.photometric = samples == 3 ? 2 : 1;
  s.planar = planar;
  s.rows_per_strip = kRowsPerStrip;
  return s;
}

// Every page of the table, undamaged.
std::vector<Page> table_pages(const temp_dir& dir) {
  std::vector<Page> pages;
  const struct {
    const char* layout;
    uint16_t samples, planar;
  } layouts[] = {{"gray", 1, 1}, {"rgb", 3, 1}, {"planar rgb", 3, 2}};
  const struct {
    const char* name;
    std::vector<std::string> coding;
    bool shows_short_data;
  } codecs[] = {{"none", {"-c", "none"}, false},
                {"packbits", {"-c", "packbits"}, false},
                {"lzw", {"-c", "lzw"}, true},
                {"lzw+predictor", {"-c", "lzw:2"}, true}};
  for (const auto& c : codecs) {
    for (const auto& l : layouts) {
      const tiff_page_spec spec = page_spec(8, l.samples, l.planar);
      auto file = tiffcp_page(dir, spec, c.coding);
      if (file) pages.push_back({std::string(c.name) + " " + l.layout, *file, spec, c.shows_short_data});
    }
  }
  for (const uint16_t predictor : {1, 2}) {
    for (const auto& l : layouts) {
      tiff_page_spec spec = page_spec(8, l.samples, l.planar);
      spec.predictor = predictor;
      const std::string name = predictor == 2 ? "deflate+predictor " : "deflate ";
      pages.push_back({name + l.layout, deflate_page(spec, std::nullopt), spec, false, true});
    }
  }
  const struct {
    const char* name;
    std::vector<std::string> coding;
  } fax[] = {{"g3 1-d", {"-c", "g3:1d"}}, {"g3 2-d", {"-c", "g3:2d"}}, {"g4", {"-c", "g4"}}};
  for (const auto& c : fax) {
    const tiff_page_spec spec = page_spec(1, 1, 1);
    auto file = tiffcp_page(dir, spec, c.coding);
    if (file) pages.push_back({c.name, *file, spec, true});
  }
  for (const auto& l : {layouts[0], layouts[1]}) {
    const tiff_page_spec spec = page_spec(8, l.samples, 1);
    // RGB kept as RGB: both decoders then give the coded samples, whatever their chroma up-sampling.
    auto file = tiffcp_page(dir, spec, {"-c", l.samples == 3 ? "jpeg:r" : "jpeg"});
    if (file) pages.push_back({std::string("jpeg ") + l.layout, *file, spec, true, false, true});
  }
  tiff_page_spec ycbcr = page_spec(8, 3, 1);
  ycbcr.photometric = 6;
  pages.push_back({"none ycbcr 2x2", ycbcr_page(2, 2), ycbcr, false, false, true});
  pages.push_back({"none ycbcr 2x1", ycbcr_page(2, 1), ycbcr, false, false, true});
  return pages;
}

// The page with `fault` applied to strip `strip`; none when the fault does not apply to its codec.
std::optional<std::vector<uint8_t>> damaged(const Page& page, Fault fault, std::size_t strip) {
  std::vector<uint8_t> file = page.file;
  const auto layout = read_strip_layout(file);
  if (!layout) return std::nullopt;
  const auto size = static_cast<uint32_t>(file.size());
  const uint32_t offset = layout->offsets[strip], count = layout->counts[strip];
  bool ok = true;
  switch (fault) {
    case Fault::none:
      break;
    case Fault::offset_past_end:
      ok = set_field_value(file, 273, strip, size + 1000);
      break;
    case Fault::offset_at_end:
      ok = set_field_value(file, 273, strip, size);
      break;
    case Fault::zero_count_at_end:
      ok = set_field_value(file, 273, strip, size) && set_field_value(file, 279, strip, 0);
      break;
    case Fault::count_cut:
      ok = set_field_value(file, 279, strip, count / 3);
      break;
    case Fault::half_stream:
      if (!page.deflate) return std::nullopt;
      file = deflate_page(page.spec, strip);
      break;
    case Fault::file_cut:
      // The directory follows the strips in these files: the strip's first half moves to the end of
      // the file instead, where the file then ends inside the strip.
      file.insert(file.end(), file.begin() + offset, file.begin() + offset + count / 2);
      ok = set_field_value(file, 273, strip, size);
      break;
    case Fault::padded: {
      // Some writers pad strips. Read as the start of the next strip, these bytes would decode as a
      // PackBits literal and run, and as wrong codes for the other codecs.
      const uint8_t padding[] = {0x03, 0xDE, 0xAD, 0xBE, 0xEF, 0xFE, 0x55, 0x00, 0x00, 0x00};
      file.insert(file.end(), file.begin() + offset, file.begin() + offset + count);
      file.insert(file.end(), std::begin(padding), std::end(padding));
      ok = set_field_value(file, 273, strip, size) &&
           set_field_value(file, 279, strip, count + static_cast<uint32_t>(sizeof padding));
      break;
    }
    case Fault::count_past_end:
      ok = widen_field_to_long(file, 279) && set_field_value(file, 279, strip, kCountPastEnd);
      break;
    case Fault::every_count_past_end:
      ok = widen_field_to_long(file, 279);
      for (std::size_t k = 0; ok && k < layout->counts.size(); ++k)
        ok = set_field_value(file, 279, k, kCountPastEnd);
      break;
    case Fault::count_past_end_beside_zero:
      ok = widen_field_to_long(file, 279) && set_field_value(file, 279, strip, kCountPastEnd) &&
           set_field_value(file, 279, (strip + 1) % layout->counts.size(), 0);
      break;
  }
  if (!ok) return std::nullopt;
  return file;
}

// Faults that leave every strip's data in the file, whole.
bool whole_data(Fault fault) {
  return fault == Fault::count_past_end || fault == Fault::every_count_past_end ||
         fault == Fault::count_past_end_beside_zero;
}

// What the export must answer: missing data and data that ends early are damaged data (9), but for the
// codecs that show a coded stream which starts inside the file and runs out (shows_short_data).
ZOTIFResult expected(const Page& page, Fault fault) {
  if (fault == Fault::none || whole_data(fault)) return ZOTIF_OK;
  const bool ends_early = fault == Fault::count_cut || fault == Fault::file_cut;
  if (page.shows_short_data && ends_early) return ZOTIF_OK;
  return ZOTIF_DAMAGED_DATA;
}

// The strips a fault is put in: the first, a middle and the last.
std::map<std::string, std::size_t> strip_positions(std::size_t n) {
  return {{"first", 0}, {"middle", n / 2 - 1}, {"last", n - 1}};
}

struct Request {
  const char* name;
  PageImage (*run)(Session&);
};

const Request kRequests[] = {
    {"full size", [](Session& s) { return s.zoom(1, 0, 1.0); }},
    {"fitted 20 x 30", [](Session& s) { return s.fit(1, 0, 20, 30); }},
    {"thumbnail", [](Session& s) { return s.fit(1, 0, 128, 128, CIVREQ_THUMBNAIL); }},
};

TEST(DamagedStrips, MissingOrShortStripDataAnswersDamagedDataForEveryCodecLayoutAndStrip) {
  if (!tool_available("tiffcp") || !tool_available("tiff2rgba"))
    FAIL() << "libtiff tools missing (scripts/install provides it)";
  temp_dir dir;
  const std::vector<Page> pages = table_pages(dir);
  ASSERT_EQ(pages.size(), 25u) << "tiffcp could not make every page";
  const Fault faults[] = {Fault::offset_past_end, Fault::offset_at_end, Fault::zero_count_at_end,
                          Fault::count_cut,       Fault::half_stream,   Fault::file_cut};
  std::ostringstream wrong;
  std::set<Fault> applied;
  for (const Page& page : pages) {
    const auto layout = read_strip_layout(page.file);
    ASSERT_TRUE(layout.has_value()) << page.name;
    for (const Fault fault : faults) {
      for (const auto& [where, strip] : strip_positions(layout->offsets.size())) {
        const auto file = damaged(page, fault, strip);
        if (!file) continue;
        applied.insert(fault);
        const std::string path = dir.file("damaged.tif");
        ASSERT_TRUE(write_file_bytes(path, *file));
        Session s;
        ASSERT_EQ(s.open(path), ZOTIF_OK) << page.name;
        const ZOTIFResult want = expected(page, fault);
        for (const Request& r : kRequests) {
          const PageImage p = r.run(s);
          if (p.result != want || (p.result != ZOTIF_OK) != p.bmp.empty()) {
            wrong << page.name << " | " << fault_name(fault) << " | " << where << " strip | " << r.name
                  << ": " << p.result << " (expected " << want << ")\n";
          }
        }
      }
    }
  }
  EXPECT_EQ(applied.size(), std::size(faults)) << "a fault was put in no page";
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

// Each page as made, and with bytes after the data of its first, a middle or its last strip: a strip's
// rows come from its own data, whatever follows it.
TEST(DamagedStrips, UndamagedPagesOfTheTableEqualLibtiff) {
  if (!tool_available("tiffcp") || !tool_available("tiff2rgba"))
    FAIL() << "libtiff tools missing (scripts/install provides it)";
  temp_dir dir;
  const std::vector<Page> pages = table_pages(dir);
  ASSERT_EQ(pages.size(), 25u) << "tiffcp could not make every page";
  for (const Page& page : pages) {
    const auto layout = read_strip_layout(page.file);
    ASSERT_TRUE(layout.has_value()) << page.name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> variants = {{"as made", page.file}};
    for (const auto& [where, strip] : strip_positions(layout->offsets.size())) {
      const auto file = damaged(page, Fault::padded, strip);
      ASSERT_TRUE(file.has_value()) << page.name;
      variants.emplace_back(where + " strip padded", *file);
    }
    for (const auto& [variant, file] : variants) {
      SCOPED_TRACE(page.name + " | " + variant);
      const std::string path = dir.file("page.tif");
      ASSERT_TRUE(write_file_bytes(path, file));
      const auto oracle = libtiff_rgb(dir.path(), path, 0);
      ASSERT_TRUE(oracle.has_value());
      Session s;
      ASSERT_EQ(s.open(path), ZOTIF_OK);
      const PageImage p = s.zoom(1, 0, 1.0);
      EXPECT_EQ(p.result, ZOTIF_OK);
      if (p.result != ZOTIF_OK) continue;
      const auto rgb = p.rgb();
      ASSERT_TRUE(rgb.has_value());
      // JPEG and YCbCr pages go through colour conversions of their own on each side: within 1 in 2^13
      // of the range in mean square (PSNR 40 dB); every lossless page is exact.
      if (page.lossy) {
        EXPECT_GE(psnr(*rgb, *oracle), 40.0);
      } else {
        EXPECT_EQ(rgb->bytes, oracle->bytes);
      }
    }
  }
}

// The rows of an RGB image outside [top, top + rows).
Samples rows_outside(const Samples& image, uint32_t top, uint32_t rows) {
  Samples kept = image;
  const auto row_bytes = static_cast<std::ptrdiff_t>(image.row_bytes());
  const uint32_t end = std::min(image.height, top + rows);
  if (top >= end) return kept;
  kept.bytes.erase(kept.bytes.begin() + top * row_bytes, kept.bytes.begin() + end * row_bytes);
  kept.height -= end - top;
  return kept;
}

// A strip whose byte count runs past the end of the file, over data that is whole or that the end of the
// file cuts (the strip stored last): every other strip is still read from its own offset and bytes. Where
// the page shows, each row outside the strip that runs out equals libtiff's rendering of the undamaged
// page; a count past the end over whole data loses no row at all.
TEST(DamagedStrips, StripsBesideOneRunningPastTheEndOfTheFileDecodeFromTheirOwnBytes) {
  if (!tool_available("tiffcp") || !tool_available("tiff2rgba"))
    FAIL() << "libtiff tools missing (scripts/install provides it)";
  temp_dir dir;
  const std::vector<Page> pages = table_pages(dir);
  ASSERT_EQ(pages.size(), 25u) << "tiffcp could not make every page";
  const Fault faults[] = {Fault::count_past_end, Fault::every_count_past_end, Fault::count_past_end_beside_zero,
                          Fault::file_cut};
  std::ostringstream wrong;
  std::size_t compared = 0;
  for (const Page& page : pages) {
    const auto layout = read_strip_layout(page.file);
    ASSERT_TRUE(layout.has_value()) << page.name;
    const std::string path = dir.file("damaged.tif");
    ASSERT_TRUE(write_file_bytes(path, page.file));
    const auto oracle = libtiff_rgb(dir.path(), path, 0);
    ASSERT_TRUE(oracle.has_value()) << page.name;
    for (const Fault fault : faults) {
      std::map<std::string, std::size_t> positions = strip_positions(layout->offsets.size());
      if (fault == Fault::every_count_past_end) positions = {{"every", 0}};
      for (const auto& [where, strip] : positions) {
        const auto file = damaged(page, fault, strip);
        ASSERT_TRUE(file.has_value()) << page.name;
        ASSERT_TRUE(write_file_bytes(path, *file));
        Session s;
        ASSERT_EQ(s.open(path), ZOTIF_OK) << page.name;
        const PageImage p = s.zoom(1, 0, 1.0);
        const std::string row = page.name + " | " + fault_name(fault) + " | " + where + " strip: ";
        if (p.result != ZOTIF_OK) {
          // Only a strip that runs out may keep the page from showing.
          if (whole_data(fault)) wrong << row << p.result << " (expected 0)\n";
          continue;
        }
        const auto rgb = p.rgb();
        if (!rgb) {
          wrong << row << "no image\n";
          continue;
        }
        // The rows of the strip that runs out follow its codec's rule for data that ends early.
        const uint32_t top = whole_data(fault) ? 0 : layout->first_row(strip);
        const uint32_t rows = whole_data(fault) ? 0 : layout->rows(strip);
        const Samples ours = rows_outside(*rgb, top, rows), theirs = rows_outside(*oracle, top, rows);
        ++compared;
        if (page.lossy ? psnr(ours, theirs) < 40.0 : ours.bytes != theirs.bytes) {
          std::size_t first = 0;
          while (first < std::min(ours.bytes.size(), theirs.bytes.size()) &&
                 ours.bytes[first] == theirs.bytes[first])
            ++first;
          wrong << row << "0 with other pixels than libtiff's of the undamaged page, first at row "
                << first / std::max<uint64_t>(ours.row_bytes(), 1) << " of the rows compared";
          if (first < std::min(ours.bytes.size(), theirs.bytes.size()))
            wrong << " (" << int{ours.bytes[first]} << " for " << int{theirs.bytes[first]} << ")";
          wrong << "\n";
        }
      }
    }
  }
  EXPECT_GT(compared, 0u) << "no page showed";
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

}  // namespace
}  // namespace zot::test

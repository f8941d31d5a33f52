// Pages whose strip data is missing or ends early, through the page export: every codec and layout,
// the first, a middle and the last strip, at the page's size, fitted and as a thumbnail. Missing or cut
// data answers 9 and hands out no image, wherever the strip lies; the same pages undamaged, also with
// bytes after a strip's data, equal libtiff's rendering. A strip whose count runs past the end of the file
// costs no other strip its rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/jbigkit.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 48, kHeight = 64, kRowsPerStrip = 16;  // four strips per plane

enum class Fault {
  none,
  offset_past_end,             // the strip starts beyond the end of the file
  offset_at_end,               // the strip starts exactly at the end of the file
  zero_count_at_end,           // the same with its byte count 0 (unknown)
  count_cut,                   // StripByteCounts cut to a third
  half_stream,                 // Deflate: a complete zlib stream of half the strip's rows
  file_cut,                    // the file ends in the middle of the strip (the other strips intact)
  padded,                      // bytes after the strip's data, counted in its byte count (undamaged)
  count_past_end,              // StripByteCounts runs far past the end of the file; the data is whole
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
  return test::page_spec(kWidth, kHeight, bits, samples, planar, kRowsPerStrip);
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

// ---- L*a*b* pages, with and without extra samples

// L*a*b* colours (CIE units) across the sRGB gamut, negative a* and b* among them, so that a sign read
// wrongly moves a colour far off.
struct Lab {
  double l, a, b;
};
const Lab kLabColours[] = {{50, -20, -40}, {60, 45, 30},  {70, -45, 35}, {40, 25, -50},
                           {85, -5, 60},   {30, 12, 14},  {92, 0, 0},    {25, -12, -18},
                           {55, 60, -30},  {75, -25, -5}, {45, 0, 35},   {65, 20, 10}};

// What a page stores for a colour: PhotometricInterpretation 8 holds a* and b* as two's complement
// numbers (units of 1/256 at 16 bits), 9 offsets them by half the range, 10 is ITU-T T.42's default
// encoding (a* over 170 units with 0 at 2^(n-1), b* over 200 units with 0 at 0.375 x 2^n).
uint32_t lab_code(uint16_t photometric, uint16_t bits, uint16_t channel, const Lab& c) {
  const double max = bits == 16 ? 65535.0 : 255.0, unit = bits == 16 ? 256.0 : 1.0;
  const double half = (max + 1) / 2;
  const double value = channel == 0 ? c.l : channel == 1 ? c.a : c.b;
  double code;
  if (channel == 0) {
    code = value * max / 100.0;
  } else if (photometric == 8) {
    code = value * unit;
    if (code < 0) code += 2 * half;
  } else if (photometric == 9) {
    code = value * unit + half;
  } else {
    code = channel == 1 ? value * max / 170.0 + half : value * max / 200.0 + 0.75 * half;
  }
  return static_cast<uint32_t>(std::lround(code));
}

// The colour a stored code means, the inverse of lab_code without its rounding.
double lab_value(uint16_t photometric, uint16_t bits, uint16_t channel, uint32_t code) {
  const double max = bits == 16 ? 65535.0 : 255.0, unit = bits == 16 ? 256.0 : 1.0;
  const double half = (max + 1) / 2;
  if (channel == 0) return code * 100.0 / max;
  if (photometric == 8) return (code >= half ? code - 2 * half : code) / unit;
  if (photometric == 9) return (code - half) / unit;
  return channel == 1 ? (code - half) * 170.0 / max : (code - 0.75 * half) * 200.0 / max;
}

// CIE L*a*b* relative to the D50 white of ICC colour (the white the library's Lab colour types are
// shown against) to 8-bit sRGB: XYZ by CIE 1976, the Bradford-adapted D50 sRGB matrix, clipping, the
// sRGB tone curve.
std::array<uint8_t, 3> lab_to_srgb(double l, double a, double b) {
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const auto inverse_f = [](double f) {
    return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29);
  };
  const double x = 0.9642 * inverse_f(fx), y = inverse_f(fy), z = 0.8249 * inverse_f(fz);
  const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                            -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                            0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
  std::array<uint8_t, 3> out{};
  for (int k = 0; k < 3; ++k) {
    const double v = std::clamp(linear[k], 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    out[k] = static_cast<uint8_t>(std::lround(255 * encoded));
  }
  return out;
}

struct LabPage {
  std::string name;
  uint16_t photometric, bits, planar;
  std::vector<uint16_t> extras;     // ExtraSamples values: 1 associated, 2 unassociated alpha, 0 other
  std::vector<std::string> coding;  // tiffcp's; empty: written uncompressed here
};

// The page's samples: 8 x 8 blocks of the colours above, L* rising a little along each block's row, a*
// and b* moving down its column; the extra samples vary across the page. Plane after plane when planar.
std::vector<uint8_t> lab_samples(const tiff_page_spec& spec, uint16_t photometric) {
  std::vector<uint8_t> out;
  const auto put = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    if (spec.bits == 16) out.push_back(static_cast<uint8_t>(v >> 8));
  };
  for (uint32_t plane = 0; plane < spec.planes(); ++plane) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) {
        Lab c = kLabColours[(x / 8 + y / 8 * 5) % std::size(kLabColours)];
        c.l += (x % 8) * 0.75;
        c.a -= (y % 8) * 0.5;
        c.b += (y % 8) * 0.25;
        for (uint32_t s = plane; s < plane + spec.samples_per_plane(); ++s) {
          const uint32_t extra = (x * 5 + y * 3 + s * 40) % 256 * (spec.bits == 16 ? 257 : 1);
          put(s < 3 ? lab_code(photometric, spec.bits, static_cast<uint16_t>(s), c) : extra);
        }
      }
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> lab_file(const temp_dir& dir, const LabPage& p) {
  tiff_page_spec spec = gray_spec(kWidth, kHeight, p.bits);
  spec.samples = static_cast<uint16_t>(3 + p.extras.size());
  spec.photometric = p.photometric;
  spec.planar = p.planar;
  spec.rows_per_strip = kRowsPerStrip;
  spec.extra_samples = static_cast<uint16_t>(p.extras.size());
  std::vector<uint8_t> file = write_tiff_page(spec, cut_into_strips(spec, lab_samples(spec, p.photometric)));
  for (std::size_t k = 0; k < p.extras.size(); ++k)
    if (!set_field_value(file, 338, k, p.extras[k])) return std::nullopt;
  if (p.coding.empty()) return file;
  const auto coded = make_tiffcp_fixture(dir.path(), file, p.coding);
  if (!coded) return std::nullopt;
  return coded->coded;
}

// The colours of an L*a*b* page are those of its L*, a*, b* samples whatever follows them: alpha
// (associated or not), or several extra samples, chunky or planar, at 8 and 16 bits, coded or not.
// A page the reader does not take must answer that (10), never show other colours.
TEST(DamagedStrips, LabPagesShowTheColoursOfTheirLabSamplesWithOrWithoutExtraSamples) {
  if (!tool_available("tiffcp")) FAIL() << "libtiff tools missing (scripts/install provides it)";
  const std::vector<LabPage> pages = {
      {"CIELab 8-bit", 8, 8, 1, {}, {}},
      {"CIELab 8-bit unassociated alpha", 8, 8, 1, {2}, {}},
      {"CIELab 8-bit associated alpha, LZW", 8, 8, 1, {1}, {"-c", "lzw"}},
      {"CIELab 8-bit alpha and another extra sample, PackBits", 8, 8, 1, {1, 0}, {"-c", "packbits"}},
      {"CIELab 8-bit planar unassociated alpha", 8, 8, 2, {2}, {}},
      {"CIELab 8-bit planar associated alpha, Deflate", 8, 8, 2, {1}, {"-c", "zip"}},
      {"CIELab 8-bit planar alpha, LZW", 8, 8, 2, {2}, {"-c", "lzw"}},
      {"CIELab 16-bit", 8, 16, 1, {}, {}},
      {"CIELab 16-bit unassociated alpha", 8, 16, 1, {2}, {}},
      {"CIELab 16-bit associated alpha, Deflate", 8, 16, 1, {1}, {"-c", "zip"}},
      {"CIELab 16-bit alpha and another extra sample, PackBits", 8, 16, 1, {2, 0}, {"-c", "packbits"}},
      {"CIELab 16-bit planar associated alpha", 8, 16, 2, {1}, {}},
      {"CIELab 16-bit planar alpha, PackBits", 8, 16, 2, {2}, {"-c", "packbits"}},
      {"ICCLab 8-bit alpha", 9, 8, 1, {2}, {}},
      {"ICCLab 16-bit planar alpha", 9, 16, 2, {1}, {}},
      {"ITULab 8-bit planar alpha", 10, 8, 2, {2}, {}},
      {"ITULab 16-bit alpha", 10, 16, 1, {1}, {}},
  };
  // The library turns L*a*b* into sRGB by interpolating in a grid of 33 points per axis: within 1.5
  // levels of the exact sRGB of the stored colours on average, and 12 at a pixel, which near the gamut's
  // edge, where the sRGB curve rises fastest, a clipped channel can be. A sign read wrongly turns the
  // blue (50, -20, -40) into (255, 0, 0) and moves the page's colours by over 100 levels on average.
  constexpr int kTolerance = 12;
  constexpr double kMeanTolerance = 1.5;
  temp_dir dir;
  std::ostringstream wrong;
  std::size_t shown = 0;
  for (const LabPage& page : pages) {
    const auto file = lab_file(dir, page);
    ASSERT_TRUE(file.has_value()) << page.name << ": no fixture";
    const std::string path = dir.file("lab.tif");
    ASSERT_TRUE(write_file_bytes(path, *file));
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK) << page.name;
    const PageImage p = s.zoom(1, 0, 1.0);
    // Refusing is an answer for a page with extra samples only.
    if (p.result == ZOTIF_UNKNOWN_FORMAT && p.bmp.empty() && !page.extras.empty()) continue;
    const auto rgb = p.rgb();
    if (p.result != ZOTIF_OK || !rgb || rgb->width != kWidth || rgb->height != kHeight) {
      wrong << page.name << ": answer " << p.result << "\n";
      continue;
    }
    ++shown;
    tiff_page_spec spec = gray_spec(kWidth, kHeight, page.bits);
    spec.samples = 3;
    const std::vector<uint8_t> stored = lab_samples(spec, page.photometric);
    // The pixel farthest from its colour.
    int worst = -1;
    double total = 0;
    std::ostringstream worst_pixel;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
      double lab[3];
      for (uint16_t c = 0; c < 3; ++c) {
        const std::size_t at = (std::size_t{i} * 3 + c) * (page.bits / 8);
        const uint32_t code = page.bits == 16 ? stored[at] | stored[at + 1] << 8 : stored[at];
        lab[c] = lab_value(page.photometric, page.bits, c, code);
      }
      const auto want = lab_to_srgb(lab[0], lab[1], lab[2]);
      const uint8_t* got = rgb->bytes.data() + std::size_t{i} * 3;
      int off = 0;
      for (int k = 0; k < 3; ++k) {
        off = std::max(off, std::abs(got[k] - want[k]));
        total += std::abs(got[k] - want[k]);
      }
      if (off <= worst) continue;
      worst = off;
      worst_pixel.str("");
      worst_pixel << "pixel (" << i % kWidth << ", " << i / kWidth << ") L*a*b* (" << lab[0] << ", " << lab[1]
                  << ", " << lab[2] << ") shown (" << int{got[0]} << ", " << int{got[1]} << ", "
                  << int{got[2]} << "), sRGB (" << int{want[0]} << ", " << int{want[1]} << ", "
                  << int{want[2]} << ")";
    }
    const double mean = total / (3.0 * kWidth * kHeight);
    if (worst > kTolerance || mean > kMeanTolerance)
      wrong << page.name << ": mean difference " << mean << ", worst " << worst_pixel.str() << "\n";
  }
  EXPECT_GE(shown, 2u) << "no L*a*b* page was shown";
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

// ---- JPEG pages whose one declared strip stands for several stored frames

// How the page comes to declare one strip of all its rows while its strips hold frames of
// kRowsPerStrip rows each; in the last form the third stored strip is missing too, so that the frames
// run out after two.
enum class StripRows { absent, bad_type, one_strip, absent_third_missing };

const char* strip_rows_name(StripRows d) {
  switch (d) {
    case StripRows::absent:
      return "RowsPerStrip absent";
    case StripRows::bad_type:
      return "RowsPerStrip of a bad type";
    case StripRows::one_strip:
      return "RowsPerStrip of the whole page";
    case StripRows::absent_third_missing:
      return "RowsPerStrip absent, third strip missing";
  }
  return "";
}

// Rewrites the tag number and the field type of the first page's entry `tag`; false without it.
bool rewrite_entry(std::vector<uint8_t>& file, uint16_t tag, uint16_t new_tag, uint16_t new_type) {
  if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) return false;
  const bool big = file[0] == 'M';
  auto get = [&](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{file[at + i]} << (8 * (big ? n - 1 - i : i));
    return v;
  };
  auto put16 = [&](std::size_t at, uint16_t v) {
    file[at + (big ? 1 : 0)] = static_cast<uint8_t>(v);
    file[at + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
  };
  const std::size_t ifd = get(4, 4);
  if (ifd + 2 > file.size()) return false;
  const uint32_t entries = get(ifd, 2);
  for (uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= file.size(); ++e) {
    const std::size_t at = ifd + 2 + e * 12;
    if (get(at, 2) != tag) continue;
    put16(at, new_tag);
    put16(at + 2, new_type);
    return true;
  }
  return false;
}

std::optional<std::vector<uint8_t>> with_strip_rows(std::vector<uint8_t> file, StripRows d) {
  bool ok = false;
  const auto size = static_cast<uint32_t>(file.size());
  switch (d) {
    case StripRows::absent:
      ok = rewrite_entry(file, 278, 65000, 4);  // a tag no reader knows
      break;
    case StripRows::bad_type:
      ok = rewrite_entry(file, 278, 278, 99);  // no TIFF field type
      break;
    case StripRows::one_strip:
      ok = set_field_value(file, 278, 0, kHeight);
      break;
    case StripRows::absent_third_missing:
      ok = rewrite_entry(file, 278, 65000, 4) && set_field_value(file, 273, 2, size + 1000);
      break;
  }
  if (!ok) return std::nullopt;
  return file;
}

// The rows [first, first + count) of an RGB image.
Samples rows_of(const Samples& s, uint32_t first, uint32_t count) {
  Samples out = s;
  out.height = count;
  const uint64_t row = uint64_t{s.width} * s.samples;
  out.bytes.assign(s.bytes.begin() + static_cast<std::ptrdiff_t>(row * first),
                   s.bytes.begin() + static_cast<std::ptrdiff_t>(row * (first + count)));
  return out;
}

// Gray, RGB and YCbCr 2x2 JPEG pages of four 16-row strips whose RowsPerStrip is lost or made to cover
// the page: the default then makes one strip of the whole page, whose data holds only the first frame.
// Each frame of the strips stored after it gives its own rows: the page keeps its size at every size
// asked (the undamaged page's), and at 100 % its rows are the undamaged page's and within 1 level of
// libjpeg's (`djpeg -nosmooth -dct int`) decoding of the stored strips one below the other (3 levels for
// YCbCr, through the colour conversion). Where the frames run out (a missing strip), the rest is at the
// JPEG decoder's fill value, 128 in every component (mid gray), as in a JPEG strip whose data ends early.
TEST(DamagedStrips, JPEGPagesWhoseOneStripStandsForSeveralFramesKeepThePageSize) {
  if (!tool_available("tiffcp") || !tool_available("djpeg"))
    FAIL() << "libtiff or libjpeg tools missing (scripts/install provides them)";
  temp_dir dir;
  const struct {
    const char* name;
    uint16_t samples;
    const char* coding;
    int tolerance;
  } kinds[] = {{"jpeg gray", 1, "jpeg", 1}, {"jpeg rgb", 3, "jpeg:r", 1}, {"jpeg ycbcr 2x2", 3, "jpeg", 3}};
  const StripRows damages[] = {StripRows::absent, StripRows::bad_type, StripRows::one_strip,
                               StripRows::absent_third_missing};
  std::ostringstream wrong;
  uint32_t checked = 0;
  for (const auto& k : kinds) {
    const auto page = tiffcp_page(dir, page_spec(8, k.samples, 1), {"-c", k.coding});
    ASSERT_TRUE(page.has_value()) << k.name;
    const auto layout = read_strip_layout(*page);
    ASSERT_TRUE(layout.has_value() && layout->offsets.size() == kHeight / kRowsPerStrip) << k.name;
    std::vector<std::vector<uint8_t>> streams;
    for (std::size_t i = 0; i < layout->offsets.size(); ++i)
      streams.push_back(strip_bytes(*page, *layout, i));
    const auto tables = field_bytes(*page, 347);
    const auto oracle = djpeg_rgb(dir.path(), streams, tables ? &*tables : nullptr);
    ASSERT_TRUE(oracle.has_value() && oracle->height == kHeight) << k.name;
    const std::string undamaged_path = dir.file("undamaged.tif");
    ASSERT_TRUE(write_file_bytes(undamaged_path, *page));
    Session undamaged;
    ASSERT_EQ(undamaged.open(undamaged_path), ZOTIF_OK);
    for (const StripRows d : damages) {
      const auto file = with_strip_rows(*page, d);
      ASSERT_TRUE(file.has_value()) << k.name << " | " << strip_rows_name(d);
      const std::string path = dir.file("damaged.tif");
      ASSERT_TRUE(write_file_bytes(path, *file));
      Session s;
      ASSERT_EQ(s.open(path), ZOTIF_OK) << k.name << " | " << strip_rows_name(d);
      const uint32_t framed = d == StripRows::absent_third_missing ? 2 * kRowsPerStrip : kHeight;
      for (const Request& r : kRequests) {
        const std::string row = std::string(k.name) + " | " + strip_rows_name(d) + " | " + r.name;
        const PageImage want = r.run(undamaged);
        ASSERT_EQ(want.result, ZOTIF_OK) << row << ": the undamaged page";
        const PageImage got = r.run(s);
        ++checked;
        if (got.result != ZOTIF_OK) {
          wrong << row << ": answered " << got.result << "\n";
          continue;
        }
        if (got.bmp_size() != want.bmp_size() || got.image_width != want.image_width ||
            got.image_height != want.image_height) {
          wrong << row << ": " << got.bmp_size().width << " x " << got.bmp_size().height
                << " pixels, drawn at " << got.image_width << " x " << got.image_height
                << ", where the page is " << want.bmp_size().width << " x " << want.bmp_size().height << "\n";
          continue;
        }
        if (&r != &kRequests[0]) continue;
        const auto ours = got.rgb(), theirs = want.rgb();
        ASSERT_TRUE(ours.has_value() && theirs.has_value()) << row;
        const Samples frames = rows_of(*ours, 0, framed);
        int from_undamaged = 0, from_libjpeg = 0;
        for (std::size_t i = 0; i < frames.bytes.size(); ++i) {
          from_undamaged = std::max(from_undamaged, std::abs(frames.bytes[i] - theirs->bytes[i]));
          // djpeg gives one sample per pixel for a gray stream.
          const uint8_t libjpeg = oracle->bytes[oracle->samples == 1 ? i / 3 : i];
          from_libjpeg = std::max(from_libjpeg, std::abs(frames.bytes[i] - libjpeg));
        }
        if (from_undamaged > 0 || from_libjpeg > k.tolerance) {
          wrong << row << ": the frames' rows are " << from_undamaged << " levels from the undamaged page's, "
                << from_libjpeg << " from libjpeg's\n";
        }
        const Samples rest = rows_of(*ours, framed, kHeight - framed);
        if (std::any_of(rest.bytes.begin(), rest.bytes.end(), [](uint8_t v) { return v != 128; }))
          wrong << row << ": the rows no frame gives are not all at the fill value\n";
      }
    }
  }
  EXPECT_EQ(checked, std::size(kinds) * std::size(damages) * std::size(kRequests));
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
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
  const Fault faults[] = {Fault::count_past_end, Fault::every_count_past_end,
                          Fault::count_past_end_beside_zero, Fault::file_cut};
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

// A tall fax page of one-row strips, every count past the end of the file over data that is whole: each
// strip's bytes end where the next strip starts, so the decoders neither lose a strip nor read through the
// rest of the file at every strip boundary (which the joined stream could not hold: it answered 3). The
// page is shown reduced (it is taller than a page image at 100 %), so it is compared with the same request
// on the undamaged page, whose rendering the tables above hold to libtiff's.
TEST(DamagedStrips, OneRowStripsWhoseEveryCountRunsPastTheEndOfTheFileShowTheWholePage) {
  if (!tool_available("tiffcp")) FAIL() << "libtiff tools missing (scripts/install provides it)";
  temp_dir dir;
  const struct {
    const char* name;
    std::vector<std::string> coding;
  } codecs[] = {{"g3 1-d", {"-c", "g3:1d"}}, {"g3 2-d", {"-c", "g3:2d"}}, {"g4", {"-c", "g4"}}};
  std::ostringstream wrong;
  std::size_t compared = 0;
  for (const auto& c : codecs) {
    tiff_page_spec spec = gray_spec(1728, 20000, 1);
    spec.rows_per_strip = 1;
    const auto file = tiffcp_page(dir, spec, c.coding);
    ASSERT_TRUE(file.has_value()) << c.name;
    const auto damaged_file = damaged(Page{c.name, *file, spec}, Fault::every_count_past_end, 0);
    ASSERT_TRUE(damaged_file.has_value()) << c.name;
    PageImage shown[2];
    for (int k = 0; k < 2; ++k) {
      const std::string path = dir.file(k == 0 ? "tall.tif" : "tall-damaged.tif");
      ASSERT_TRUE(write_file_bytes(path, k == 0 ? *file : *damaged_file));
      Session s;
      ASSERT_EQ(s.open(path), ZOTIF_OK) << c.name;
      shown[k] = s.zoom(1, 0, 1.0);
    }
    ASSERT_EQ(shown[0].result, ZOTIF_OK) << c.name << " undamaged";
    if (shown[1].result != ZOTIF_OK) {
      wrong << c.name << ": " << shown[1].result << " (expected 0 with the page)\n";
      continue;
    }
    ++compared;
    if (shown[1].bmp != shown[0].bmp) wrong << c.name << ": other pixels than the undamaged page's\n";
  }
  EXPECT_EQ(compared, std::size(codecs));
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

// ---- Small hostile pages: one answer at every size, and soon

// The page with strip `strip`'s first `keep` bytes copied to the end of the file and the strip pointed
// there, so that the file ends `keep` bytes into it (the directory follows the strips in these files).
std::optional<std::vector<uint8_t>> ending_inside_strip(std::vector<uint8_t> file, std::size_t strip,
                                                        uint32_t keep) {
  const auto layout = read_strip_layout(file);
  if (!layout || strip >= layout->offsets.size() || keep > layout->counts[strip]) return std::nullopt;
  const auto size = static_cast<uint32_t>(file.size());
  const auto from = file.begin() + layout->offsets[strip];
  file.insert(file.end(), from, from + keep);
  if (!set_field_value(file, 273, strip, size)) return std::nullopt;
  return file;
}

// A JBIG page (Compression 9) of 1728-pixel rows whose strips hold the streams pbmtojbg85 makes of
// `rows` rows of a text-like page with `options`, one stream per strip of `rows_per_strip` rows.
std::optional<std::vector<uint8_t>> jbig_page(
    const temp_dir& dir, uint32_t rows_per_strip,
    const std::vector<std::pair<uint32_t, std::vector<std::string>>>& strips) {
  constexpr uint32_t kFaxWidth = 1728;
  std::vector<std::vector<uint8_t>> streams;
  for (const auto& [rows, options] : strips) {
    auto stream = encode_pbm(dir.path(), "pbmtojbg85", options, text_like_page(kFaxWidth, rows, rows));
    if (!stream) return std::nullopt;
    streams.push_back(*stream);
  }
  tiff_page_spec spec = gray_spec(kFaxWidth, rows_per_strip * static_cast<uint32_t>(strips.size()), 1);
  spec.photometric = 0;
  spec.compression = 9;
  spec.rows_per_strip = rows_per_strip;
  return write_tiff_page(spec, streams);
}

// A 1 x 1 CIELab page of 16-bit samples, Deflate-coded: L*, a*, b* of `colour`, then `samples` - 3 more,
// under one BitsPerSample value; its stream holds only the first `stored` bytes of the samples when
// given (a page of a hundred-odd bytes).
std::vector<uint8_t> lab_page_of_many_samples(uint16_t samples, const Lab& colour,
                                              std::optional<std::size_t> stored) {
  std::vector<uint8_t> pixel;
  for (uint16_t s = 0; s < samples; ++s) {
    const uint32_t v = s < 3 ? lab_code(8, 16, s, colour) : (s * 97u) & 0xFFFF;
    pixel.push_back(static_cast<uint8_t>(v));
    pixel.push_back(static_cast<uint8_t>(v >> 8));
  }
  if (stored) pixel.resize(*stored);
  TiffBytes t;
  const std::vector<uint8_t> stream = deflated(pixel);
  const uint32_t offset = t.data(stream);
  t.ifd();
  t.entry(256, 4, {1}).entry(257, 4, {1}).entry(258, 3, {16}).entry(259, 3, {8}).entry(262, 3, {8});
  t.entry(273, 4, {offset}).entry(277, 3, {samples}).entry(278, 4, {1}).entry(279, 4, {stream.size()});
  return t.bytes();
}

const Request kEverySize[] = {
    {"100 %", [](Session& s) { return s.zoom(1, 0, 1.0); }},
    {"fitted 300 x 300", [](Session& s) { return s.fit(1, 0, 300, 300); }},
    {"fitted 128 x 128", [](Session& s) { return s.fit(1, 0, 128, 128); }},
    {"thumbnail 128", [](Session& s) { return s.fit(1, 0, 128, 128, CIVREQ_THUMBNAIL); }},
    {"thumbnail 96", [](Session& s) { return s.fit(1, 0, 96, 96, CIVREQ_THUMBNAIL); }},
    {"thumbnail 64", [](Session& s) { return s.fit(1, 0, 64, 64, CIVREQ_THUMBNAIL); }},
    {"turned, 100 %", [](Session& s) { return s.zoom(1, 90, 1.0); }},
};

struct HostilePage {
  std::string name;
  std::optional<std::vector<uint8_t>> file;
  ZOTIFResult open;   // what opening the file answers
  ZOTIFResult shown;  // what every request of the page answers, when it opens
};

// Small pages found by fuzzing, or cut by the end of their file, and their undamaged twins:
// - a JBIG page whose file ends inside the stream's 20-byte header, before its lines per stripe (L0),
//   crashed every program that opened it (a division by that L0, read as 0): its stream is cut, damaged
//   data (9), as jbgtopbm finds it;
// - a JBIG strip whose stream holds fewer lines than the strip, without a NEWLEN, lacks data for its
//   last rows, as a stream cut inside its data does (9); a NEWLEN that ends the image early is the
//   format's own way to close a page of unknown length, shown with those rows white (0);
// - a CIELab page of 16,000 or 20,000 samples a pixel took seconds and gigabytes for a table per sample;
//   with its data cut short it is damaged (9), whole it shows its L*a*b* colour;
// - a page whose last row the end of the file cuts answered 9 at 100 % but 0 where a reduced image
//   took no sample from that row.
// Every request of a page that opens answers the same code, and hands out an image exactly on 0.
TEST(DamagedStrips, SmallHostilePagesAnswerOneCodeAtEverySize) {
  if (!tool_available("tiffcp") || !tool_available("pbmtojbg85"))
    FAIL() << "libtiff or jbigkit tools missing (scripts/install provides them)";
  temp_dir dir;
  std::vector<HostilePage> pages;

  const auto fax = jbig_page(dir, 40, {{40, {}}});
  const auto two_strips = jbig_page(dir, 40, {{40, {}}, {40, {}}});
  ASSERT_TRUE(fax && two_strips);
  const uint32_t second_count = read_strip_layout(*two_strips)->counts[1];
  for (const uint32_t keep : {0u, 5u, 10u, 19u}) {
    pages.push_back({"JBIG fax, the file ends " + std::to_string(keep) + " bytes into its strip",
                     ending_inside_strip(*fax, 0, keep), ZOTIF_OK, ZOTIF_DAMAGED_DATA});
  }
  pages.push_back({"JBIG, two strips", two_strips, ZOTIF_OK, ZOTIF_OK});
  pages.push_back({"JBIG, the only strip's stream of 20 of its 40 rows", jbig_page(dir, 40, {{20, {}}}),
                   ZOTIF_OK, ZOTIF_DAMAGED_DATA});
  pages.push_back({"JBIG, the second strip's stream of 20 of its 40 rows",
                   jbig_page(dir, 40, {{40, {}}, {20, {}}}), ZOTIF_OK, ZOTIF_DAMAGED_DATA});
  pages.push_back({"JBIG, the second strip's stream cut inside its data",
                   ending_inside_strip(*two_strips, 1, second_count / 2), ZOTIF_OK, ZOTIF_DAMAGED_DATA});
  pages.push_back({"JBIG, the second strip's stream of 40 rows ended by a NEWLEN after 20",
                   jbig_page(dir, 40, {{40, {}}, {20, {"-Y", "40", "19"}}}), ZOTIF_OK, ZOTIF_OK});

  const Lab blue = kLabColours[0];
  for (const uint16_t samples : {16000, 20000}) {
    const std::string name = "CIELab 16-bit Deflate, " + std::to_string(samples) + " samples";
    pages.push_back({name + ", 16 bytes of them", lab_page_of_many_samples(samples, blue, 16), ZOTIF_OK,
                     ZOTIF_DAMAGED_DATA});
    pages.push_back({name, lab_page_of_many_samples(samples, blue, std::nullopt), ZOTIF_OK, ZOTIF_OK});
  }

  const struct {
    const char* name;
    uint16_t bits;
    std::vector<std::string> coding;
  } cut_pages[] = {{"bilevel uncompressed", 1, {"-c", "none"}},
                   {"bilevel PackBits", 1, {"-c", "packbits"}},
                   {"8-bit gray uncompressed", 8, {"-c", "none"}}};
  for (const auto& c : cut_pages) {
    tiff_page_spec spec = gray_spec(1728, 300, c.bits);
    spec.photometric = 0;
    const auto page = tiffcp_page(dir, spec, c.coding);
    ASSERT_TRUE(page.has_value()) << c.name;
    const auto layout = read_strip_layout(*page);
    ASSERT_TRUE(layout.has_value()) << c.name;
    const std::size_t last = layout->offsets.size() - 1;
    pages.push_back({std::string(c.name) + ", whole", page, ZOTIF_OK, ZOTIF_OK});
    for (const uint32_t short_by : {1u, 38u}) {
      pages.push_back({std::string(c.name) + ", the end of the file " + std::to_string(short_by) +
                           " bytes into its last row",
                       ending_inside_strip(*page, last, layout->counts[last] - short_by), ZOTIF_OK,
                       ZOTIF_DAMAGED_DATA});
    }
  }

  std::ostringstream wrong;
  std::size_t answers = 0, opened = 0;
  for (const HostilePage& page : pages) {
    ASSERT_TRUE(page.file.has_value()) << page.name << ": no fixture";
    const std::string path = dir.file("hostile.tif");
    ASSERT_TRUE(write_file_bytes(path, *page.file));
    Session s;
    const ZOTIFResult opening = s.open(path);
    ++answers;
    if (opening != page.open)
      wrong << page.name << " | open: " << opening << " (expected " << page.open << ")\n";
    if (opening != ZOTIF_OK) continue;
    ++opened;
    for (const Request& r : kEverySize) {
      const PageImage p = r.run(s);
      ++answers;
      if (p.result != page.shown || (p.result != ZOTIF_OK) != p.bmp.empty())
        wrong << page.name << " | " << r.name << ": " << p.result << " (expected " << page.shown << ")\n";
    }
  }
  EXPECT_EQ(opened, pages.size()) << "every page opens";
  EXPECT_EQ(answers, pages.size() + opened * std::size(kEverySize));
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();

  // The whole CIELab pixel shows its colour (the tolerance of the L*a*b* table above).
  const std::string path = dir.file("lab.tif");
  ASSERT_TRUE(write_file_bytes(path, lab_page_of_many_samples(20000, blue, std::nullopt)));
  Session s;
  ASSERT_EQ(s.open(path), ZOTIF_OK);
  const auto rgb = s.zoom(1, 0, 1.0).rgb();
  ASSERT_TRUE(rgb.has_value() && rgb->width == 1 && rgb->height == 1);
  double lab[3];
  for (uint16_t c = 0; c < 3; ++c) lab[c] = lab_value(8, 16, c, lab_code(8, 16, c, blue));
  const auto want = lab_to_srgb(lab[0], lab[1], lab[2]);
  for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(rgb->bytes[k] - want[k]), 12) << "channel " << k;
}

}  // namespace
}  // namespace zot::test

// Pages that declare far more rows than their strips hold, through the page export on every route a
// viewer takes: the page answers damaged data at once, without decoding or scaling the rows its data
// never gave, and the same code on every route. Pages cut short in the ordinary way are still shown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session.h"
#include "support/cjpeg_fixture.h"
#include "support/file_bytes.h"
#include "support/lzw_encoder.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"
#include "support/watchdog.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 8;

// Codes of 9 bits, most significant bit first, as an LZW strip holds them.
std::vector<uint8_t> nine_bit_codes(const std::vector<uint32_t>& codes) {
  std::vector<uint8_t> out;
  uint32_t bits = 0, held = 0;
  for (uint32_t code : codes) {
    bits = bits << 9 | code;
    held += 9;
    for (; held >= 8; held -= 8) out.push_back(static_cast<uint8_t>(bits >> (held - 8)));
  }
  if (held > 0) out.push_back(static_cast<uint8_t>(bits << (8 - held)));
  return out;
}

// A 16-byte LZW strip of Clear codes without an end code: no row of data at all.
std::vector<uint8_t> clear_codes_strip() {
  std::vector<uint8_t> strip = nine_bit_codes(std::vector<uint32_t>(14, 256));
  strip.resize(16, 0);
  return strip;
}

// `rows` rows of 8-bit gray, kWidth wide, coded by LZW with its end code.
std::vector<uint8_t> lzw_rows(uint32_t rows) {
  std::vector<uint8_t> samples(std::size_t{rows} * kWidth);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 / 3);
  return lzw_encode(samples, lzw_coding{});
}

// One 8 x 8 gray frame made by cjpeg.
std::vector<uint8_t> jpeg_frame(const temp_dir& dir) {
  return make_cjpeg_stream({"gray 8 x 8", 8, 8, 1, 0, {"-grayscale"}}, dir.path());
}

// A page kWidth wide that declares `length` rows, in strips of `rows_per_strip` rows (0: one strip), each
// holding `strip`.
std::vector<uint8_t> page(uint32_t length, uint16_t bits, uint16_t compression,
                          const std::vector<uint8_t>& strip, uint16_t photometric = 1,
                          uint32_t rows_per_strip = 0) {
  if (rows_per_strip == 0) rows_per_strip = length;
  const uint32_t strips = (length - 1) / rows_per_strip + 1;
  TiffBytes t;
  std::vector<uint64_t> offsets, counts(strips, strip.size());
  for (uint32_t i = 0; i < strips; ++i) offsets.push_back(t.data(strip));
  t.ifd();
  t.entry(256, 4, {kWidth}).entry(257, 4, {length}).entry(258, 3, {bits}).entry(259, 3, {compression});
  t.entry(262, 3, {photometric}).entry(273, 4, offsets).entry(277, 3, {1}).entry(278, 4, {rows_per_strip});
  t.entry(279, 4, counts).entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
  return t.bytes();
}

struct Route {
  const char* name;
  PageImage (*run)(Session&);
};

const Route kRoutes[] = {
    {"100 %", [](Session& s) { return s.zoom(1, 0, 1.0); }},
    {"fit", [](Session& s) { return s.fit(1, 0, 800, 600); }},
    {"thumbnail", [](Session& s) { return s.fit(1, 0, 128, 128, CIVREQ_THUMBNAIL); }},
    {"turned 90", [](Session& s) { return s.zoom(1, 90, 1.0); }},
    {"print",
     [](Session& s) {
       return s.print(1, 0, CIVPrintGeometry{1, 1, 2550, 3300, 2400, 3100, 75, 100, 300, 300, 0});
     }},
};

struct Case {
  std::string name;
  std::vector<uint8_t> file;
  ZOTIFResult result;
};

std::vector<Case> cases(const std::vector<uint8_t>& jpeg) {
  const std::vector<uint8_t> sixteen(16, 0);
  return {
      // Rows declared far past the data: damaged data.
      {"lzw gray, 100,000,000 rows, no row of data", page(100000000, 8, 5, clear_codes_strip()),
       ZOTIF_DAMAGED_DATA},
      {"lzw gray, 100,000 rows, 4,000 of data", page(100000, 8, 5, lzw_rows(4000)), ZOTIF_DAMAGED_DATA},
      {"lzw gray, 100,000 rows in 10 strips, no row of data",
       page(100000, 8, 5, clear_codes_strip(), 1, 10000), ZOTIF_DAMAGED_DATA},
      {"jpeg gray, 100,000,000 rows, one 8 x 8 frame", page(100000000, 8, 7, jpeg), ZOTIF_DAMAGED_DATA},
      {"jpeg gray, 70,000 rows, one 8 x 8 frame", page(70000, 8, 7, jpeg), ZOTIF_DAMAGED_DATA},
      {"uncompressed gray, 100,000,000 rows, 16 bytes", page(100000000, 8, 1, sixteen), ZOTIF_DAMAGED_DATA},
      {"packbits gray, 100,000,000 rows, 16 bytes", page(100000000, 8, 32773, sixteen), ZOTIF_DAMAGED_DATA},
      {"deflate gray, 100,000,000 rows, 16 bytes", page(100000000, 8, 8, sixteen), ZOTIF_DAMAGED_DATA},
      // Taller than the CCITT decoders take at all.
      {"g3 bilevel, 100,000,000 rows, 16 bytes", page(100000000, 1, 3, sixteen, 0), ZOTIF_UNKNOWN_FORMAT},
      {"g4 bilevel, 100,000,000 rows, 16 bytes", page(100000000, 1, 4, sixteen, 0), ZOTIF_UNKNOWN_FORMAT},
      {"g3 bilevel, 1,000,000 rows, 16 bytes", page(1000000, 1, 3, sixteen, 0), ZOTIF_DAMAGED_DATA},
      {"g4 bilevel, 1,000,000 rows, 16 bytes", page(1000000, 1, 4, sixteen, 0), ZOTIF_DAMAGED_DATA},
      // Cut short in the ordinary way: shown as far as the data goes.
      {"lzw gray, 60,000 rows, no row of data", page(60000, 8, 5, clear_codes_strip()), ZOTIF_OK},
      {"lzw gray, 100,000 rows, 8,000 of data", page(100000, 8, 5, lzw_rows(8000)), ZOTIF_OK},
      {"lzw gray, 60,000 rows in 6 strips, no row of data", page(60000, 8, 5, clear_codes_strip(), 1, 10000),
       ZOTIF_OK},
      {"jpeg gray, 60,000 rows, one 8 x 8 frame", page(60000, 8, 7, jpeg), ZOTIF_OK},
      {"g4 bilevel, 60,000 rows, 16 bytes", page(60000, 1, 4, sixteen, 0), ZOTIF_OK},
      // Last, as filling its rows one by one would take minutes on every route.
      {"lzw bilevel, 2^31-1 rows, no row of data", page(2147483647, 1, 5, clear_codes_strip(), 0),
       ZOTIF_DAMAGED_DATA},
  };
}

TEST(DeclaredRows, PagesDeclaringFarMoreRowsThanTheirDataAreDamagedOnEveryRoute) {
  temp_dir dir;
  const std::vector<uint8_t> jpeg = jpeg_frame(dir);
  ASSERT_FALSE(jpeg.empty()) << "cjpeg could not make the JPEG frame";
  for (const Case& c : cases(jpeg)) {
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, c.file)) << c.name;
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK) << c.name;
    for (const Route& route : kRoutes) {
      // Pulling every declared row takes minutes; this turns that into a failure instead of a hang.
      const Watchdog guard(std::chrono::seconds(120), c.name + ", " + route.name);
      const PageImage p = route.run(s);
      EXPECT_EQ(p.result, c.result) << c.name << ", " << route.name;
      EXPECT_EQ(p.bmp.empty(), c.result != ZOTIF_OK) << c.name << ", " << route.name;
    }
  }
}

}  // namespace
}  // namespace zot::test

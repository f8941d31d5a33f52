// The TIFF reader on pages made at test time: uncompressed sources written here are recompressed by
// libtiff's tiffcp into every supported compression, byte order, plane layout, fill order and strip
// count; each page read through the TIFF-FX reader must equal libtiff's own decoding of it exactly, and
// its BMP image must equal tiff2rgba's rendering exactly where the BMP writer takes the reader's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tiffpage.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::TiffBytes;

constexpr uint32_t kWidth = 37;
constexpr uint32_t kHeight = 45;

struct Kind {
  const char* name;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t extra;  // trailing samples marked as unassociated alpha
};

const Kind kKinds[] = {
    {"bilevel white-is-zero", 1, 1, 0, 0},
    {"bilevel black-is-zero", 1, 1, 1, 0},
    {"gray 4-bit", 4, 1, 1, 0},
    {"gray 4-bit white-is-zero", 4, 1, 0, 0},
    {"gray 8-bit", 8, 1, 1, 0},
    {"gray 8-bit white-is-zero", 8, 1, 0, 0},
    {"gray 16-bit", 16, 1, 1, 0},
    {"palette 4-bit", 4, 1, 3, 0},
    {"palette 8-bit", 8, 1, 3, 0},
    {"RGB 8-bit", 8, 3, 2, 0},
    {"RGB 16-bit", 16, 3, 2, 0},
    {"CMYK 8-bit", 8, 4, 5, 0},
    {"CMYK 16-bit", 16, 4, 5, 0},
    {"CIELab 8-bit", 8, 3, 8, 0},
    {"CIELab 16-bit", 16, 3, 8, 0},
    {"RGBA 8-bit", 8, 4, 2, 1},
    {"gray+alpha 16-bit", 16, 2, 1, 1},
};

// An uncompressed, little-endian page of the kind with smooth, flat and noisy parts, in one strip
// (one per plane for planar pages: tiffcp separates planes of 8-bit samples only).
std::vector<uint8_t> source_page(const Kind& k, uint64_t seed, bool planar) {
  test::tiff_page_spec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.bits = k.bits;
  spec.samples = k.samples;
  spec.planar = planar ? 2 : 1;
  const std::vector<uint8_t> rows = test::test_rows(spec, seed);
  TiffBytes t;
  std::vector<uint64_t> offsets, counts;
  const uint64_t plane = rows.size() / spec.planes();
  for (uint32_t p = 0; p < spec.planes(); ++p) {
    offsets.push_back(t.data(std::vector<uint8_t>(rows.begin() + p * plane, rows.begin() + (p + 1) * plane)));
    counts.push_back(plane);
  }
  t.ifd();
  t.entry(256, 4, {kWidth}).entry(257, 4, {kHeight});
  t.entry(258, 3, std::vector<uint64_t>(k.samples, k.bits));
  t.entry(259, 3, {1}).entry(262, 3, {k.photometric});
  t.entry(273, 4, offsets).entry(277, 3, {k.samples}).entry(278, 4, {kHeight});
  t.entry(279, 4, counts);
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(284, 3, {spec.planar}).entry(296, 3, {2});
  if (k.photometric == 3) {
    std::vector<uint64_t> map;
    uint64_t x = seed;
    for (uint32_t i = 0; i < 3u << k.bits; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      map.push_back((x >> 33) & 0xFFFF);
    }
    t.entry(320, 3, map);
  }
  if (k.extra != 0) t.entry(338, 3, std::vector<uint64_t>(k.extra, 2));
  return t.bytes();
}

struct Case {
  std::string name;
  const Kind* kind;
  std::vector<std::string> args;  // tiffcp options
  uint16_t compression_tag = 0;   // written over the Compression tag afterwards (Deflate's 32946)
  bool planar = false;            // the source is planar already
};

bool predictable(const Kind& k) {
  return k.bits == 8 || k.bits == 16;
}

std::vector<Case> cases() {
  struct Coding {
    const char* name;
    std::vector<std::string> args;
    uint16_t tag;
    bool bilevel_only;
    bool needs_predictor_bits;
  };
  const std::vector<Coding> codings = {
      {"none", {"-c", "none"}, 0, false, false},
      {"packbits", {"-c", "packbits"}, 0, false, false},
      {"lzw", {"-c", "lzw"}, 0, false, false},
      {"lzw predictor", {"-c", "lzw:2"}, 0, false, true},
      {"deflate", {"-c", "zip"}, 0, false, false},
      {"deflate predictor", {"-c", "zip:2"}, 0, false, true},
      {"old deflate predictor", {"-c", "zip:2"}, 32946, false, true},
      {"g3 1d", {"-c", "g3:1d"}, 0, true, false},
      {"g3 1d fill", {"-c", "g3:1d:fill"}, 0, true, false},
      {"g3 2d", {"-c", "g3:2d"}, 0, true, false},
      {"g4", {"-c", "g4"}, 0, true, false},
  };
  std::vector<Case> all;
  for (const Kind& k : kKinds) {
    for (const Coding& c : codings) {
      if (c.bilevel_only && k.bits != 1) continue;
      if (c.needs_predictor_bits && !predictable(k)) continue;
      for (const char* order : {"-L", "-B"}) {
        for (int planar = 0; planar < (k.samples > 1 ? 2 : 1); ++planar) {
          Case x{std::string(k.name) + ", " + c.name +
                     (order[1] == 'B' ? ", big-endian" : ", little-endian") + (planar ? ", planar" : ""),
                 &k, c.args, c.tag, planar != 0};
          x.args.insert(x.args.end(), {order, "-r", "7"});
          all.push_back(x);
        }
      }
      if (k.bits <= 8 && k.samples <= 3) {
        Case x{std::string(k.name) + ", " + c.name + ", fill order 2, one strip", &k, c.args, c.tag};
        x.args.insert(x.args.end(), {"-f", "lsb2msb", "-r", std::to_string(kHeight)});
        all.push_back(x);
      }
    }
  }
  return all;
}

// The BMP writer takes these pages' lines as they come; all others are converted to sRGB first,
// where tiff2rgba's arithmetic is not ours.
bool direct_bmp(const Kind& k) {
  if (k.extra != 0) return false;
  if (k.photometric == 3 || k.bits == 1) return true;
  return k.bits == 8 && (k.photometric == 1 || (k.photometric == 2 && k.samples == 3));
}

TEST(ReadTIFF, PagesMadeByTiffcpEqualLibtiffDecodingInEveryCompressionAndLayout) {
  if (!test::tool_available("tiffcp") || !test::tool_available("tiff2rgba"))
    GTEST_SKIP() << "libtiff tools missing";
  int compared = 0, bmp_compared = 0;
  uint64_t seed = 1;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    test::temp_dir dir;
    const std::string source = dir.file("source.tif"), page = dir.file("page.tif");
    ASSERT_TRUE(test::write_file_bytes(source, source_page(*c.kind, seed++, c.planar)));
    std::vector<std::string> command{"tiffcp"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    command.insert(command.end(), {source, page});
    ASSERT_EQ(test::run_tool(command), 0);
    if (c.compression_tag != 0) {
      auto bytes = test::read_file_bytes(page);
      ASSERT_TRUE(bytes && test::set_compression(*bytes, c.compression_tag));
      ASSERT_TRUE(test::write_file_bytes(page, *bytes));
    }
    const auto oracle = test::libtiff_samples(dir.path(), page, 0);
    ASSERT_TRUE(oracle.has_value());
    const test::PageRead r = test::read_tiff_page(page, 0, true);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_GE(r.status, 0) << std::hex << r.status << " " << r.where;
    const uint16_t channels = test::colour_channels(c.kind->photometric, c.kind->samples);
    EXPECT_EQ(r.width, kWidth);
    EXPECT_EQ(r.height, kHeight);
    EXPECT_EQ(r.samples, channels);
    EXPECT_TRUE(r.raw == test::reader_form(*oracle, c.kind->photometric, channels))
        << "lines differ from libtiff's";
    ++compared;
    ASSERT_FALSE(r.bmp.empty()) << std::hex << r.status << " " << r.where;
    if (!direct_bmp(*c.kind)) continue;
    EXPECT_FALSE(r.converted);
    const auto ours = test::bmp_rgb(r.bmp);
    const auto theirs = test::libtiff_rgb(dir.path(), page, 0);
    ASSERT_TRUE(ours && theirs);
    std::vector<uint8_t> rendering = theirs->bytes;
    // A black-is-zero fax page is shown black on white, where libtiff inverts it.
    if (c.kind->bits == 1 && c.kind->photometric == 1 && c.args[1].rfind("g", 0) == 0) {
      for (auto& b : rendering) b = static_cast<uint8_t>(255 - b);
    }
    EXPECT_TRUE(ours->bytes == rendering) << "BMP pixels differ from tiff2rgba's";
    ++bmp_compared;
  }
  std::printf("%d pages equal to libtiff's decoding, %d BMP images equal to tiff2rgba's\n", compared,
              bmp_compared);
}

}  // namespace
}  // namespace zot

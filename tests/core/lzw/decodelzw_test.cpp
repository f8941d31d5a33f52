// LZW: strips made by libtiff's tiffcp (with and without the predictor, one storage per strip and
// all strips as one stream with their sizes) and corpus files against tiffcp's uncompressed copies;
// strips of the tests' own encoder whose table fills some codes before Clear, against libtiff; GIF
// image data written by Pillow and by that encoder, decoded by Pillow, for the sub-block mode;
// hand-made code streams for the table's rules; and the 8-bit predictor reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/lzw/decodelzw.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/io/bytearrayinputstorage.h"
#include "support/damaged_streams.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/lzw_encoder.h"
#include "support/strip_check.h"
#include "support/temp_dir.h"
#include "support/tiffpage.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct lzw_params {
  int32_t code_size = 8;
  bool early_change = true;
  int32_t bit_order = 0;
  int32_t rows_per_strip = 0;
  std::vector<uint32_t> strip_sizes;
  bool predictor8 = false;  // append the 8-bit predictor reconstruction
};

// The LZW read engine over a byte array of the coded bytes (read from `start` on), as the TIFF
// reader builds it, optionally followed by the predictor reconstruction.
chain_result decode_lzw(const tiff_page_spec& page, uint32_t rows, const byte_vector& coded,
                        const lzw_params& p = {}, int64_t start = 0) {
  CountingManager m;
  ZOT_Header header(&m);
  describe_strip(header, page, rows, ZOT_EncodeType::raw());
  const uint8_t none = 0;
  ZOT_ByteArrayInputStorage* storage = ZOT_ByteArrayInputStorage::create(
      &m, coded.empty() ? &none : coded.data(), coded.empty() ? 1 : static_cast<int64_t>(coded.size()));
  if (storage == nullptr) return run_chain(m, nullptr);
  storage->seek(coded.empty() ? 1 : start);
  ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
  ZOT_DecodeLZWEngine* e = nullptr;
  {
    ZOT_Vector<uint32_t> sizes(&m);
    sizes.assign(p.strip_sizes.begin(), p.strip_sizes.end());
    const ZOT_DecodeLZWOption option(&m, p.code_size, p.early_change, p.bit_order, p.predictor8,
                                     p.rows_per_strip, &sizes);
    if (proxy != nullptr) e = create<ZOT_DecodeLZWEngine>(&m, storage, &header, proxy, &option);
  }
  storage->release();
  ZOT_EngineCreator creator(&m);
  ZOT_Engine* last = creator.connect_engine(e, nullptr, proxy);
  if (last != nullptr && p.predictor8) {
    ZOT_RecoverHorizontalDifference8 predictor(&m);
    last = predictor.engine(last);
  }
  return run_chain(m, last);
}

// ---- against libtiff

struct tiffcp_case {
  std::string name;
  codec_test_page page;
  bool predictor;
};

void PrintTo(const tiffcp_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<tiffcp_case> tiffcp_cases() {
  std::vector<tiffcp_case> cases;
  for (const codec_test_page& p : codec_test_pages()) {
    cases.push_back({p.name, p, false});
    if (p.spec.bits != 1) cases.push_back({std::string(p.name) + "_predictor", p, true});
  }
  return cases;
}

// Decodes the fixture both ways the TIFF reader reads LZW pages: each strip from its own storage,
// and each plane's strips as one stream split by StripByteCounts and RowsPerStrip. 8-bit rows with
// the predictor go through the reconstruction and must equal tiffcp's rows; 16-bit rows with the
// predictor are compared as differences.
void expect_like_tiffcp(const tiffcp_fixture& f) {
  const tiff_page_spec& page = f.layout.page;
  const bool predictor = page.predictor == 2;
  const bool reconstruct = predictor && page.bits == 8;
  lzw_params per_strip;
  per_strip.predictor8 = reconstruct;
  {
    SCOPED_TRACE("one storage per strip");
    expect_strips_like_tiffcp(
        f,
        [&](const tiff_page_spec& p, uint32_t rows, const byte_vector& coded) {
          return decode_lzw(p, rows, coded, per_strip);
        },
        predictor && !reconstruct);
  }
  SCOPED_TRACE("strips of a plane as one stream");
  const uint64_t plane_bytes = page.row_bytes() * page.height;
  for (uint32_t plane = 0; plane < page.planes(); ++plane) {
    byte_vector joined;
    lzw_params combined = per_strip;
    combined.rows_per_strip = static_cast<int32_t>(page.strip_rows());
    for (uint32_t s = 0; s < page.strips_per_plane(); ++s) {
      const std::size_t i = std::size_t{plane} * page.strips_per_plane() + s;
      const byte_vector strip = strip_bytes(f.coded, f.layout, i);
      joined.insert(joined.end(), strip.begin(), strip.end());
      combined.strip_sizes.push_back(f.layout.counts[i]);
    }
    const auto begin = f.reference.begin() + static_cast<std::ptrdiff_t>(plane * plane_bytes);
    byte_vector expected(begin, begin + static_cast<std::ptrdiff_t>(plane_bytes));
    if (predictor && !reconstruct) expected = horizontal_differences(page, expected);
    // A few bytes before the strips, as in a file: the stream starts at the storage's position.
    byte_vector with_lead{0xEE, 0xEE, 0xEE};
    with_lead.insert(with_lead.end(), joined.begin(), joined.end());
    const chain_result r = decode_lzw(page, page.height, with_lead, combined, 3);
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.outstanding, 0);
    EXPECT_TRUE(r.bytes == expected) << "plane " << plane;
  }
}

class LzwLikeTiffcp : public ::testing::TestWithParam<tiffcp_case> {};

TEST_P(LzwLikeTiffcp, StripsDecodeToTiffcpRows) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools (tiffcp) are not installed";
  const tiffcp_case& c = GetParam();
  const tiff_page_spec& spec = c.page.spec;
  temp_dir dir;
  const auto strips = cut_into_strips(spec, test_rows(spec, 5));
  const auto fixture =
      make_tiffcp_fixture(dir.path(), write_tiff_page(spec, strips), {"-c", c.predictor ? "lzw:2" : "lzw"});
  ASSERT_TRUE(fixture);
  ASSERT_EQ(fixture->layout.page.compression, 5);
  ASSERT_EQ(fixture->layout.offsets.size(), strips.size());
  ASSERT_EQ(fixture->layout.page.predictor == 2, c.predictor);
  expect_like_tiffcp(*fixture);
}

INSTANTIATE_TEST_SUITE_P(Pages, LzwLikeTiffcp, ::testing::ValuesIn(tiffcp_cases()),
                         [](const auto& info) { return info.param.name; });

// Rows like a scanned document's: white paper, word-like boxes that repeat down a text line, a noisy
// patch and a ramp. LZW learns long strings from them, which come back within a row, a few rows
// later, many rows later, and (in narrow rows) across several rows at once.
byte_vector document_rows(const tiff_page_spec& spec) {
  const uint32_t n = spec.samples;
  byte_vector rows;
  uint64_t state = 17;
  auto random = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (uint32_t y = 0; y < spec.height; ++y) {
    const uint32_t text_line = y / 12;
    const bool in_text = y % 12 < 8;
    uint64_t words = 1000003ull * (text_line + 1);
    uint32_t word_end = 0;
    bool ink = false;
    for (uint32_t x = 0; x < spec.width; ++x) {
      if (x >= word_end) {
        words = words * 6364136223846793005ull + 1;
        word_end = x + 3 + static_cast<uint32_t>((words >> 40) % 40);
        ink = !ink;
      }
      for (uint32_t c = 0; c < n; ++c) {
        uint8_t v = static_cast<uint8_t>(250 - 3 * c);
        if (x % 701 > 640) {
          v = static_cast<uint8_t>(random());
        } else if (x % 997 > 960) {
          v = static_cast<uint8_t>(x + 2 * y);
        } else if (in_text && ink) {
          v = static_cast<uint8_t>(20 + c);
        }
        rows.push_back(v);
      }
    }
  }
  return rows;
}

// Bands of one value, another and the first again, a third of the page each: the last band is made
// of long strings learnt more output ago than the decoder keeps.
byte_vector flat_bands(const tiff_page_spec& spec) {
  byte_vector rows;
  for (uint32_t y = 0; y < spec.height; ++y)
    rows.insert(rows.end(), spec.width, 3 * y / spec.height == 1 ? 200 : 100);
  return rows;
}

// The same scrambled row again and again: every string comes from the row before, and some of them
// lie across the end of the decoder's ring of earlier output.
byte_vector repeated_rows(const tiff_page_spec& spec) {
  byte_vector row;
  for (uint32_t x = 0; x < spec.width; ++x) row.push_back(static_cast<uint8_t>((x * 2654435761u) >> 13));
  byte_vector rows;
  for (uint32_t y = 0; y < spec.height; ++y) rows.insert(rows.end(), row.begin(), row.end());
  return rows;
}

// Rows longer than the decoder keeps: a repeated motif, a long flat run, the motif again. A row
// starts with the long strings its predecessor ended with.
byte_vector motif_flat_motif(const tiff_page_spec& spec) {
  byte_vector rows;
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const uint32_t from_end = x + 1000 - spec.width;
      const uint32_t k = x < 1000 ? x : x >= spec.width - 1000 ? from_end : 0;
      rows.push_back(x < 1000 || x >= spec.width - 1000 ? static_cast<uint8_t>(k % 37 * 53) : 200);
    }
  }
  return rows;
}

// Pages whose strings come from every place the decoder copies them from: rows of one, a few and
// thousands of bytes (strings within a row, from earlier rows, across several rows), strips of one
// row, several rows and the whole page, and the three patterns above.
TEST(DecodeLZW, LongStringsDecodeLikeTiffcp) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  struct shape {
    uint32_t width, height;
    uint16_t samples;
    uint32_t rows_per_strip;
    byte_vector (*rows)(const tiff_page_spec&);
  };
  const shape shapes[] = {
      {1, 900, 1, 0, document_rows},   {5, 400, 1, 7, document_rows},    {3, 300, 3, 1, document_rows},
      {250, 96, 3, 32, document_rows}, {2480, 40, 3, 16, document_rows}, {1000, 70, 4, 0, document_rows},
      {1000, 900, 1, 0, flat_bands},   {1500, 600, 1, 0, repeated_rows}, {301000, 4, 1, 0, motif_flat_motif}};
  for (const shape& s : shapes) {
    tiff_page_spec spec;
    spec.width = s.width;
    spec.height = s.height;
    spec.samples = s.samples;
    spec.photometric = s.samples == 1 ? 1 : 2;
    spec.extra_samples = s.samples == 4 ? 1 : 0;
    spec.rows_per_strip = s.rows_per_strip;
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " x " +
                 std::to_string(s.samples) + ", rows per strip " + std::to_string(s.rows_per_strip));
    temp_dir dir;
    const auto fixture = make_tiffcp_fixture(
        dir.path(), write_tiff_page(spec, cut_into_strips(spec, s.rows(spec))), {"-c", "lzw"});
    ASSERT_TRUE(fixture);
    ASSERT_EQ(fixture->layout.page.compression, 5);
    expect_like_tiffcp(*fixture);
  }
}

TEST(DecodeLZW, CorpusFilesDecodeLikeTiffcp) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  for (const char* name :
       {"image-tiff/benches_Transparency-lzw.tif", "image-tiff/benches_kodim02-lzw.tif",
        "image-tiff/cmyk-4c-8b.tiff", "image-tiff/issue_69_lzw.tiff", "image-tiff/planar-rgb-u8.tif",
        "image-tiff/seq_seq-1c-16b-lzw-68f373a0.tiff", "image-tiff/seq_seq-1c-8b-lzw-20f3db0c.tiff",
        "image-tiff/seq_seq-1c-8b-lzw-hpredict-20f3db0c.tiff", "image-tiff/seq_seq-3c-8b-lzw-8743c999.tiff",
        "pillow/hopper_lzw.tif", "pillow/no_rows_per_strip.tif", "pillow/rdf.tif",
        "pillow/tiff_16bit_RGBa.tiff", "pillow/tiff_strip_planar_16bit_RGB.tiff",
        "pillow/tiff_strip_planar_16bit_RGBa.tiff", "pillow/tiff_strip_planar_lzw.tiff"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    const auto fixture = corpus_fixture(dir.path(), name);
    ASSERT_TRUE(fixture);
    expect_like_tiffcp(*fixture);
  }
}

// ---- tables that fill before Clear

// Pages whose coder fills the table to 4096 entries and sends Clear only some codes later (none,
// one, a few, up to the 1024 libtiff takes): every way the reader decodes LZW strips (each strip
// alone, the strips of a plane as one stream, the page through the reader with its predictor)
// gives libtiff's rows. The rows are long strings and literals side by side, so that the codes read
// while the table is full stand for strings of every length; narrow rows make them cross row ends.
TEST(DecodeLZW, TablesFilledBeforeClearDecodeLikeLibtiff) {
  if (!have_libtiff_tools()) FAIL() << "libtiff-tools are not installed (scripts/install provides it)";
  struct filled_case {
    const char* name;
    uint32_t width, height;
    uint16_t bits, samples;
    uint32_t rows_per_strip;
    bool predictor, planar, big_endian;
    int32_t codes_when_full;
  };
  const filled_case cases[] = {
      {"gray_one_strip_clear_at_4095_entries", 64, 200, 8, 1, 0, false, false, false, 0},
      {"gray_one_strip_one_code_when_full", 64, 200, 8, 1, 0, false, false, false, 1},
      {"gray_strips_of_60_rows", 160, 240, 8, 1, 60, false, false, false, 2},
      {"gray_predictor_rows_of_5_pixels", 5, 6000, 8, 1, 3000, true, false, false, 1024},
      {"rgb_predictor_strips", 61, 300, 8, 3, 100, true, false, false, 300},
      {"rgb_planar_strips", 90, 240, 8, 3, 120, false, true, false, 1},
      {"gray16_predictor_strips", 100, 240, 16, 1, 80, true, false, false, 7},
      {"rgb16_big_endian_predictor", 64, 90, 16, 3, 0, true, false, true, 40},
  };
  uint64_t seed = 11;
  for (const filled_case& c : cases) {
    SCOPED_TRACE(c.name);
    tiff_page_spec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.bits = c.bits;
    spec.samples = c.samples;
    spec.photometric = c.samples == 1 ? 1 : 2;
    spec.rows_per_strip = c.rows_per_strip;
    spec.compression = 5;
    spec.predictor = c.predictor ? 2 : 1;
    spec.planar = c.planar ? 2 : 1;
    spec.big_endian = c.big_endian;
    const byte_vector rows = test_rows(spec, seed++);
    lzw_coding coding;
    coding.codes_when_full = c.codes_when_full;
    std::vector<byte_vector> strips;
    for (const byte_vector& strip : cut_into_strips(spec, rows))
      strips.push_back(lzw_encode(c.predictor ? horizontal_differences(spec, strip) : strip, coding));
    const byte_vector file = write_tiff_page(spec, strips);
    temp_dir dir;
    const auto fixture = make_reference(dir.path(), file);
    ASSERT_TRUE(fixture);
    ASSERT_TRUE(fixture->reference == rows) << "libtiff decodes the fixture to other rows";
    expect_like_tiffcp(*fixture);

    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, file));
    const auto oracle = libtiff_samples(dir.path(), path, 0);
    ASSERT_TRUE(oracle);
    const PageRead r = read_tiff_page(path, 0, false);
    EXPECT_TRUE(r.pulled);
    EXPECT_GE(r.status, 0) << std::hex << r.status << " " << r.where;  // the page has no resolution
    EXPECT_TRUE(r.raw == reader_form(*oracle, spec.photometric, spec.samples)) << "the reader's lines differ";
  }
}

// ---- GIF image data: least significant bit first, no early change, sub-blocks

// The image data of a GIF's first image: its minimum code size and where its first sub-block is.
struct gif_image {
  uint32_t width = 0, height = 0;
  int32_t code_size = 0;
  std::size_t data = 0;
};

std::optional<gif_image> find_gif_image(const byte_vector& g) {
  if (g.size() < 13) return std::nullopt;
  std::size_t i = 13;
  if (g[10] & 0x80) i += 3u << ((g[10] & 7) + 1);
  while (i < g.size()) {
    if (g[i] == 0x21) {  // extension: label, then sub-blocks
      i += 2;
      while (i < g.size() && g[i] != 0) i += g[i] + 1u;
      ++i;
    } else if (g[i] == 0x2C && i + 10 < g.size()) {
      gif_image image;
      image.width = g[i + 5] | g[i + 6] << 8;
      image.height = g[i + 7] | g[i + 8] << 8;
      const uint8_t packed = g[i + 9];
      i += 10;
      if (packed & 0x80) i += 3u << ((packed & 7) + 1);
      if (i + 1 >= g.size()) return std::nullopt;
      image.code_size = g[i];
      image.data = i + 1;
      return image;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Sub-blocks of at most 255 bytes and the terminator.
byte_vector sub_blocks(const byte_vector& data) {
  byte_vector out;
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  return out;
}

// A GIF of one image of 256 colours whose data the test encoder writes.
byte_vector gif_of(uint32_t width, uint32_t height, const byte_vector& indices, int32_t codes_when_full) {
  byte_vector g{'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](uint32_t v) {
    g.insert(g.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  };
  put16(width);
  put16(height);
  g.insert(g.end(), {0xF7, 0, 0});  // a global colour table of 256 entries
  for (uint32_t i = 0; i < 256; ++i)
    g.insert(g.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0});
  g.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  g.insert(g.end(), {0, 8});  // no local colour table; minimum code size 8
  lzw_coding coding;
  coding.tiff = false;
  coding.codes_when_full = codes_when_full;
  const byte_vector data = sub_blocks(lzw_encode(indices, coding));
  g.insert(g.end(), data.begin(), data.end());
  g.push_back(0x3B);
  return g;
}

TEST(DecodeLZW, SubBlockModeDecodesGifDataLikePillow) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "Debian's python3 is not installed";
  temp_dir dir;
  // Palette images of 256 and of 4 colours (minimum code sizes 8 and 2), large enough to fill the
  // table several times, which Pillow writes; and images whose coder sends Clear 300 codes after
  // the table fills, or never. Pillow decodes every one to its indices.
  tiff_page_spec ours;
  ours.width = 211;
  ours.height = 157;
  ASSERT_TRUE(write_file_bytes(dir.file("c.gif"), gif_of(ours.width, ours.height, test_rows(ours, 5), 300)));
  ASSERT_TRUE(write_file_bytes(dir.file("d.gif"), gif_of(ours.width, ours.height, test_rows(ours, 6), -1)));
  const std::string script =
      "import sys, random\n"
      "from PIL import Image\n"
      "random.seed(3)\n"
      "for name, colours in (('a', 256), ('b', 4)):\n"
      "    im = Image.new('P', (301, 203))\n"
      "    im.putpalette([v for i in range(256) for v in (i, 255 - i, i // 2)])\n"
      "    im.putdata([((x // 5) * (y // 3) + random.randrange(3) * (x > 200)) % colours for y in range(203) "
      "for x in range(301)])\n"
      "    im.save(sys.argv[1] + '/' + name + '.gif', interlace=False)\n"
      "for name in sys.argv[2:]:\n"
      "    open(sys.argv[1] + '/' + name + '.idx', 'wb').write(bytes(Image.open(sys.argv[1] + '/' + name + "
      "'.gif').getdata()))\n";
  ASSERT_TRUE(write_file_bytes(dir.file("make.py"), byte_vector(script.begin(), script.end())));
  ASSERT_EQ(run_tool({"/usr/bin/python3", dir.file("make.py"), dir.path(), "a", "b", "c", "d"}), 0);
  for (const char* name : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(name);
    const auto gif = read_file_bytes(dir.file(std::string(name) + ".gif"));
    const auto indices = read_file_bytes(dir.file(std::string(name) + ".idx"));
    ASSERT_TRUE(gif && indices);
    const auto image = find_gif_image(*gif);
    ASSERT_TRUE(image);
    tiff_page_spec page;
    page.width = image->width;
    lzw_params p;
    p.code_size = image->code_size;
    p.early_change = false;
    const chain_result r = decode_lzw(page, image->height, *gif, p, static_cast<int64_t>(image->data));
    EXPECT_EQ(r.status, 0) << r.status_text;
    ASSERT_EQ(r.bytes.size(), indices->size());
    std::size_t k = 0;
    while (k < r.bytes.size() && r.bytes[k] == (*indices)[k]) ++k;
    EXPECT_EQ(k, r.bytes.size()) << "first difference at pixel " << k % page.width << ", " << k / page.width;
  }
}

// ---- hand-made code streams

struct code {
  uint32_t value;
  int width;
};

// Codes packed most significant bit first (TIFF), or least significant first.
byte_vector pack(const std::vector<code>& codes, bool msb_first = true) {
  byte_vector out;
  uint64_t buffer = 0;
  int bits = 0;
  for (const code& c : codes) {
    if (msb_first) {
      buffer = buffer << c.width | c.value;
      bits += c.width;
      while (bits >= 8) out.push_back(static_cast<uint8_t>(buffer >> (bits -= 8)));
    } else {
      buffer |= uint64_t{c.value} << bits;
      bits += c.width;
      for (; bits >= 8; bits -= 8, buffer >>= 8) out.push_back(static_cast<uint8_t>(buffer));
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(msb_first ? buffer << (8 - bits) : buffer));
  return out;
}

// Literal codes that fill the table from `first` on: the width of each follows the table's size,
// growing one code early with early change.
std::vector<code> table_filling_literals(int count, bool early_change, byte_vector* decoded) {
  std::vector<code> codes;
  int next = 258, width = 9;
  for (int i = 0; i < count; ++i) {
    codes.push_back({static_cast<uint32_t>(i % 256), width});
    decoded->push_back(static_cast<uint8_t>(i % 256));
    if (i == 0) continue;
    ++next;
    if (next == (1 << width) - (early_change ? 1 : 0) && width < 12) ++width;
  }
  return codes;
}

tiff_page_spec row_of(uint32_t bytes) {
  tiff_page_spec s;
  s.width = bytes;
  return s;
}

byte_vector text(const char* s) {
  return byte_vector(s, s + std::strlen(s));
}

struct stream_case {
  const char* name;
  byte_vector coded;
  lzw_params params;
  uint32_t row_bytes;
  uint32_t rows;
  byte_vector expected;  // every row, 0x7F where the data ended early
  int32_t status;
};

void run_cases(const std::vector<stream_case>& cases) {
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    const chain_result r = decode_lzw(row_of(c.row_bytes), c.rows, c.coded, c.params);
    EXPECT_EQ(r.status, c.status) << r.status_text;
    if (c.status != 0) {
      EXPECT_NE(r.status_text.find("ZOT_DecodeLZWEngine::execute()"), std::string::npos);
    }
    EXPECT_EQ(r.bytes, c.expected);
    EXPECT_EQ(r.outstanding, 0);
  }
}

constexpr int32_t kWarning = ZOT_StatusCode::warning_corrupt_data;
constexpr int32_t kError = ZOT_StatusCode::error_corrupt_data;

TEST(DecodeLZW, TableRules) {
  byte_vector to_width_10, to_width_10_lsb, full, full_lsb;
  std::vector<code> grow = table_filling_literals(254, true, &to_width_10);
  grow.push_back({510, 10});  // entry 510: 252 then 253
  grow.push_back({257, 10});
  to_width_10.insert(to_width_10.end(), {252, 253});
  std::vector<code> grow_lsb = table_filling_literals(255, false, &to_width_10_lsb);
  grow_lsb.push_back({511, 10});
  grow_lsb.push_back({257, 10});
  to_width_10_lsb.insert(to_width_10_lsb.end(), {253, 254});
  lzw_params lsb;
  lsb.early_change = false;
  lzw_params bit_order_1;
  bit_order_1.bit_order = 1;
  lzw_params code_size_1;
  code_size_1.code_size = 1;

  // With early change Clear may come once entry 4094 is added, or after entry 4095; codes read while
  // the table is full add nothing (those cases are checked against libtiff below).
  std::vector<code> filled = table_filling_literals(3838, true, &full);
  std::vector<code> cleared = filled;
  cleared.insert(cleared.end(), {{256, 12}, {7, 9}, {257, 9}});
  byte_vector full_then_7 = full;
  full_then_7.push_back(7);
  // A code beyond the next entry stays damage when the table is one entry short of full.
  byte_vector short_of_full;
  std::vector<code> beyond = table_filling_literals(3837, true, &short_of_full);
  beyond.insert(beyond.end(), {{4095, 12}, {257, 12}});
  byte_vector cut_short = short_of_full;
  cut_short.push_back(0x7F);
  lzw_params one_strip;
  one_strip.rows_per_strip = 1;
  one_strip.strip_sizes = {static_cast<uint32_t>(pack(beyond).size())};
  // Without early change the table fills with entry 4095 and its codes read as strings until Clear.
  std::vector<code> filled_lsb = table_filling_literals(3839, false, &full_lsb);
  std::vector<code> full_table_lsb = filled_lsb;
  byte_vector full_table_lsb_bytes = full_lsb;
  filled_lsb.insert(filled_lsb.end(), {{256, 12}, {9, 9}, {257, 9}});
  full_lsb.push_back(9);
  full_table_lsb.insert(full_table_lsb.end(), {{5, 12}, {4095, 12}, {256, 12}, {9, 9}, {257, 9}});
  full_table_lsb_bytes.insert(full_table_lsb_bytes.end(), {5, 253, 254, 9});

  run_cases({
      {"code_equal_to_next_code", pack({{256, 9}, {97, 9}, {258, 9}, {257, 9}}), {}, 3, 1, text("aaa"), 0},
      {"first_code_without_clear", pack({{65, 9}, {66, 9}, {258, 9}, {257, 9}}), {}, 4, 1, text("ABAB"), 0},
      {"width_10_as_soon_as_entry_510_is_added", pack(grow), {}, 256, 1, to_width_10, 0},
      {"width_10_after_entry_511_without_early_change", sub_blocks(pack(grow_lsb, false)), lsb, 257, 1,
       to_width_10_lsb, 0},
      {"bit_order_1_reads_least_significant_first", pack({{256, 9}, {97, 9}, {258, 9}, {257, 9}}, false),
       bit_order_1, 3, 1, text("aaa"), 0},
      {"code_size_1", pack({{2, 3}, {1, 3}, {0, 3}, {4, 3}, {3, 3}}), code_size_1, 4, 1,
       byte_vector{1, 0, 1, 0}, 0},
      {"string_across_rows", pack({{256, 9}, {97, 9}, {258, 9}, {258, 9}}), {}, 1, 5, text("aaaaa"), 0},
      {"clear_after_a_full_table",
       pack(cleared),
       {},
       static_cast<uint32_t>(full_then_7.size()),
       1,
       full_then_7,
       0},
      {"clear_after_a_full_table_without_early_change", sub_blocks(pack(filled_lsb, false)), lsb,
       static_cast<uint32_t>(full_lsb.size()), 1, full_lsb, 0},
      {"codes_of_a_full_table_without_early_change", sub_blocks(pack(full_table_lsb, false)), lsb,
       static_cast<uint32_t>(full_table_lsb_bytes.size()), 1, full_table_lsb_bytes, 0},
      {"code_beyond_the_last_entry",
       pack(beyond),
       {},
       static_cast<uint32_t>(short_of_full.size() + 1),
       1,
       {},
       kError},
      {"code_beyond_the_last_entry_in_a_strip", pack(beyond), one_strip,
       static_cast<uint32_t>(short_of_full.size() + 1), 1, cut_short, kWarning},
      {"code_beyond_the_table", pack({{256, 9}, {65, 9}, {300, 9}}), {}, 4, 1, {}, kError},
      {"table_code_right_after_clear", pack({{256, 9}, {258, 9}}), {}, 4, 1, {}, kError},
  });
}

// Hand-made codes around the moment the table fills, each as the one strip of a one-row page, against
// libtiff: the code that adds entry 4095 may be the string it adds (the previous string and its own
// first byte), and a full table still decodes any code in it without adding an entry.
TEST(DecodeLZW, CodesAroundAFullTableDecodeLikeLibtiff) {
  if (!have_libtiff_tools()) FAIL() << "libtiff-tools are not installed (scripts/install provides it)";
  byte_vector literals;
  const std::vector<code> filled = table_filling_literals(3838, true, &literals);  // next code 4095
  struct around_case {
    const char* name;
    std::vector<code> after;
    uint32_t decoded;  // bytes the codes after the literals stand for
  };
  const around_case cases[] = {
      {"code_equal_to_next_code_fills_the_table", {{4095, 12}, {256, 12}, {7, 9}, {257, 9}}, 3},
      {"codes_of_a_full_table",
       {{4095, 12}, {4095, 12}, {300, 12}, {4000, 12}, {256, 12}, {65, 9}, {257, 9}},
       9},
      {"literal_fills_the_table", {{5, 12}, {4095, 12}, {97, 12}, {257, 12}}, 4},
  };
  for (const around_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<code> codes{{256, 9}};
    codes.insert(codes.end(), filled.begin(), filled.end());
    codes.insert(codes.end(), c.after.begin(), c.after.end());
    const byte_vector coded = pack(codes);
    tiff_page_spec page = row_of(static_cast<uint32_t>(literals.size() + c.decoded));
    page.height = 1;
    page.compression = 5;
    temp_dir dir;
    const auto fixture = make_reference(dir.path(), write_tiff_page(page, {coded}));
    ASSERT_TRUE(fixture);
    ASSERT_EQ(fixture->reference.size(), page.width);
    ASSERT_TRUE(std::equal(literals.begin(), literals.end(), fixture->reference.begin()));
    const chain_result r = decode_lzw(page, 1, coded);
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_TRUE(r.bytes == fixture->reference);
    EXPECT_EQ(r.outstanding, 0);
  }
}

// Data that ends early: the page still completes, the missing bytes are 0x7F and the request ends
// with a warning. Damage without a strip list stops the page with an error.
TEST(DecodeLZW, DataEndingEarly) {
  const byte_vector ab_end = pack({{256, 9}, {65, 9}, {66, 9}, {257, 9}});
  lzw_params two_strips;
  two_strips.rows_per_strip = 1;
  const byte_vector row1 = pack({{256, 9}, {65, 9}, {66, 9}, {67, 9}, {68, 9}, {257, 9}});
  const byte_vector damaged = pack({{256, 9}, {69, 9}, {400, 9}, {257, 9}});
  byte_vector both = row1;
  both.insert(both.end(), damaged.begin(), damaged.end());
  two_strips.strip_sizes = {static_cast<uint32_t>(row1.size()), static_cast<uint32_t>(damaged.size())};
  lzw_params lsb;
  lsb.early_change = false;
  byte_vector terminated = pack({{256, 9}, {65, 9}, {66, 9}}, false);
  terminated.insert(terminated.begin(), static_cast<uint8_t>(terminated.size()));
  terminated.push_back(0);
  lzw_params lsb_strip = lsb;
  lsb_strip.rows_per_strip = 2;
  lsb_strip.strip_sizes = {static_cast<uint32_t>(terminated.size())};

  run_cases({
      {"end_code_inside_a_row",
       ab_end,
       {},
       4,
       2,
       byte_vector{65, 66, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
       kWarning},
      {"storage_ending_inside_a_row",
       pack({{256, 9}, {65, 9}, {66, 9}}),
       {},
       3,
       3,
       byte_vector{65, 66, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
       kWarning},
      {"empty_storage", {}, {}, 2, 2, byte_vector(4, 0x7F), kWarning},
      {"damaged_second_strip", both, two_strips, 4, 2, byte_vector{65, 66, 67, 68, 69, 0x7F, 0x7F, 0x7F},
       kWarning},
      {"rows_after_the_last_strip", row1,
       [] {
         lzw_params p;
         p.rows_per_strip = 1;
         p.strip_sizes = {6};
         return p;
       }(),
       4, 3, byte_vector{65, 66, 67, 68, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, kWarning},
      {"damage_without_a_strip_list",
       pack({{256, 9}, {65, 9}, {66, 9}, {67, 9}, {68, 9}, {400, 9}}),
       {},
       4,
       2,
       byte_vector{65, 66, 67, 68},
       kError},
      {"sub_block_terminator", terminated, lsb, 4, 2, {}, kError},
      {"sub_block_terminator_in_a_strip", terminated, lsb_strip, 4, 2,
       byte_vector{65, 66, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, kWarning},
  });
}

TEST(DecodeLZW, RefusesWhatItCannotDecode) {
  lzw_params wide;
  wide.code_size = 12;
  const chain_result r = decode_lzw(row_of(4), 1, byte_vector{1, 2, 3}, wide);
  EXPECT_FALSE(r.built);
  EXPECT_EQ(r.status, ZOT_StatusCode::error_invalid_argument) << r.status_text;
  EXPECT_NE(r.status_text.find("ZOT_LZWDecoderImpl::initiate()"), std::string::npos);
  EXPECT_EQ(r.outstanding, 0);

  const ZOT_DecodeLZWOption good(nullptr, 8, true, 1, false, 0, nullptr);
  const ZOT_DecodeLZWOption bad(nullptr, 8, true, 2, false, 0, nullptr);
  const ZOT_DecodeLZWOption negative(nullptr, 8, true, -1, false, 0, nullptr);
  EXPECT_TRUE(good.is_valid());
  EXPECT_FALSE(bad.is_valid());
  EXPECT_FALSE(negative.is_valid());
}

// ---- the predictor reconstruction

TEST(RecoverHorizontalDifference8, SumsEachChannelAlongTheRow) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 3, 2, 8, 3, ZOT_ColorType::s_rgb());
  const byte_vector rows{10, 20, 30, 250, 5, 1, 10, 10, 10, /* row 2 */ 1, 2, 3, 255, 255, 255, 1, 1, 1};
  ZOT_RecoverHorizontalDifference8 creator(&m);
  const chain_result r = run_chain(m, creator.engine(raster_source(&m, h, rows)));
  EXPECT_EQ(r.status, 0) << r.status_text;
  EXPECT_EQ(r.bytes, (byte_vector{10, 20, 30, 4, 25, 31, 14, 35, 41, 1, 2, 3, 0, 1, 2, 1, 2, 3}));
}

TEST(RecoverHorizontalDifference8, Refusals) {
  {
    CountingManager m;
    ZOT_RecoverHorizontalDifference8 creator(&m);
    EXPECT_EQ(creator.engine(nullptr), nullptr);
    EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_invalid_argument);
    EXPECT_STREQ(m.status().function(), "ZOT_RecoverHorizontalDifference8::engine()");
  }
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 3, 1, 16, 1, ZOT_ColorType::gray());
  ZOT_RecoverHorizontalDifference8 creator(&m);
  const chain_result r = run_chain(m, creator.engine(raster_source(&m, h, byte_vector(6, 1))));
  EXPECT_FALSE(r.built);
  EXPECT_EQ(r.status, ZOT_StatusCode::error_unsupported) << r.status_text;
  EXPECT_NE(r.status_text.find("ZOT_RecoverHorizontalDifferenceEngine8::initiate()"), std::string::npos);
  EXPECT_EQ(r.outstanding, 0);
}

// Damaged strips: alone they end with success, a warning or 0x80400000; with a strip list the page
// always completes (warnings only) and the next strip is not touched. No page gets more bytes than
// it has.
TEST(DecodeLZW, DamagedStripsEndWithAStatus) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  temp_dir dir;
  const tiff_page_spec& spec = codec_test_pages()[2].spec;
  const auto fixture = make_tiffcp_fixture(
      dir.path(), write_tiff_page(spec, cut_into_strips(spec, test_rows(spec, 3))), {"-c", "lzw:2"});
  ASSERT_TRUE(fixture);
  const byte_vector good = strip_bytes(fixture->coded, fixture->layout, 0);
  const byte_vector second = strip_bytes(fixture->coded, fixture->layout, 1);
  const uint32_t rows = fixture->layout.rows(0);
  lzw_params alone;
  alone.predictor8 = true;
  const int failures = expect_damage_ends_with_status(
      good, 8, 40, [&](const byte_vector& coded) { return decode_lzw(spec, rows, coded, alone); },
      {0, ZOT_StatusCode::warning_corrupt_data, ZOT_StatusCode::error_corrupt_data}, spec.row_bytes() * rows);
  EXPECT_GT(failures, 40);
  for (const damaged_stream& d : damaged_copies(good, 8)) {
    // The second strip still decodes whole after a damaged first one.
    lzw_params listed;
    listed.predictor8 = true;
    listed.rows_per_strip = static_cast<int32_t>(rows);
    listed.strip_sizes = {static_cast<uint32_t>(d.bytes.size()), static_cast<uint32_t>(second.size())};
    byte_vector both = d.bytes;
    both.insert(both.end(), second.begin(), second.end());
    const chain_result page = decode_lzw(spec, 2 * rows, both, listed);
    EXPECT_TRUE(page.status == 0 || page.status == ZOT_StatusCode::warning_corrupt_data)
        << d.what << ": " << page.status_text;
    ASSERT_EQ(page.bytes.size(), spec.row_bytes() * 2 * rows) << d.what;
    EXPECT_TRUE(std::equal(page.bytes.begin() + static_cast<std::ptrdiff_t>(spec.row_bytes() * rows),
                           page.bytes.end(),
                           fixture->reference.begin() + static_cast<std::ptrdiff_t>(spec.row_bytes() * rows)))
        << d.what;
    EXPECT_EQ(page.outstanding, 0) << d.what;
  }
}

}  // namespace
}  // namespace zot::test

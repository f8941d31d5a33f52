// The BMP writer: synthetic rasters of every accepted kind are written into a memory storage, then
// Pillow (an independent decoder, run by a fixture script) reads the file image back; pixels must
// match exactly and the header fields must be the ones the format fixes. The same rasters written in
// place into a byte array of the size the writer announces beforehand give the same bytes. The row
// kernels' vector forms give the bytes of their scalar twins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bmp/writebmp.h"
#include "core/dib/dibrow.h"
#include "framework/io/bytearrayoutputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;

// One synthetic page, described by bits per sample and samples per pixel. An empty palette means
// that describe() sets none, so palette_channels may then be 0. The colour kind is told by
// comparing pointers, so it must be one of the objects ZOT_ColorType hands out.
struct Raster {
  const char* name;
  uint32_t width, height;
  uint16_t bits, samples;
  const ZOT_ColorType* colour;
  std::vector<uint8_t> palette;  // R, G, B entries (or one level per entry for gray)
  uint16_t palette_channels;
};

// A linear congruential generator whose arithmetic wraps at 32 bits. Its top byte is taken because
// the low bits of such a generator repeat after short periods. The same seed gives the same
// raster, so a failing case can be repeated.
std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// The casts keep the low eight bits, so the values wrap: entry 1 is 48, 250, 91 and entry 16 is
// 91, 175, 176. As 37 is odd, the red level differs for each of 256 entries, which makes a
// mixed-up index show in the decoded pixels.
std::vector<uint8_t> rgb_palette(uint32_t count) {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < count; ++i) {
    p.push_back(static_cast<uint8_t>(i * 37 + 11));
    p.push_back(static_cast<uint8_t>(255 - i * 5));
    p.push_back(static_cast<uint8_t>(i * 91));
  }
  return p;
}

// Puts the raster's description into the header the source and the writer work from. False means
// that the palette could not be stored, and the callers then return a result whose ok is still
// false.
bool describe(ZOT_Header& h, const Raster& r) {
  test::describe(h, r.width, r.height, r.bits, r.samples, r.colour);
  if (r.palette.empty()) return true;
  ZOT_Header::ZOT_Palette p(h.manager());
  p.bits(8);
  p.channels(r.palette_channels);
  // The count is in entries, not bytes: the 33 bytes of rgb_palette(11) with three channels make
  // 11.
  p.count(static_cast<uint32_t>(r.palette.size() / r.palette_channels));
  return p.value(r.palette.data(), r.palette.size()) && h.palette(p);
}

// Sample index `v` of pixel x in a raw line.
uint32_t sample_at(const Raster& r, const uint8_t* line, uint32_t x, uint32_t channel) {
  // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1, shifted down by 5. Packed
  // kinds have one sample per pixel here, so the channel plays no part.
  if (r.bits == 1) return (line[x / 8] >> (7 - x % 8)) & 1;
  // Two pixels share a byte, the even one in the high half.
  if (r.bits == 4) return (line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
  return line[x * r.samples + channel];
}

// What the pixels mean as RGB, from the raster's own definition.
std::vector<uint8_t> expected_rgb(const Raster& r, const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> rgb;
  // Raw lines start on whole bytes, without the padding to four bytes that BMP rows have: 13
  // one-bit pixels take 2 bytes.
  uint32_t line_bytes = (r.width * r.bits * r.samples + 7) / 8;
  for (uint32_t y = 0; y < r.height; ++y) {
    const uint8_t* line = raw.data() + std::size_t{y} * line_bytes;
    for (uint32_t x = 0; x < r.width; ++x) {
      if (r.samples == 3) {
        for (uint32_t c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(sample_at(r, line, x, c)));
        continue;
      }
      uint32_t v = sample_at(r, line, x, 0);
      if (r.colour == ZOT_ColorType::s_rgb()) {
        // An index past the palette is black.
        if (3 * v < r.palette.size()) {
          // Each entry is three bytes, so testing the first is enough: with 11 entries index 10
          // takes bytes 30 to 32, while index 11 would start at 33, the size, and goes to the
          // other branch.
          rgb.insert(rgb.end(), r.palette.begin() + 3 * v, r.palette.begin() + 3 * v + 3);
        } else {
          rgb.insert(rgb.end(), 3, 0);
        }
        continue;
      }
      // Gray levels are spread over the full range: one bit gives 0 or 255, and four bits are
      // multiplied by 17, so that 15 becomes 255 and 8 becomes 136.
      uint8_t level = r.bits == 1 ? (v != 0 ? 255 : 0) : static_cast<uint8_t>(r.bits == 4 ? v * 17 : v);
      // Inverting after the spreading works alike at every depth: a one-bit 0 is level 0 first and
      // ends as 255, white.
      if (r.colour == ZOT_ColorType::gray_reverse()) level = static_cast<uint8_t>(255 - level);
      rgb.insert(rgb.end(), 3, level);
    }
  }
  return rgb;
}

// What either way of writing yields, in plain values that stay usable after the request is
// finished. The defaults describe a failure, so an early return needs no further marking.
struct Written {
  std::vector<uint8_t> bytes;
  bool ok = false;
  int32_t code = 0;  // the request's status before it was finished
  std::string text;
};

// Runs the whole chain into a growing storage: header, raster source, writer, then one execute()
// after another until it returns false. A null writer skips the reading back but still reaches the
// status and the clean-up, which the refusal cases depend on.
Written write_bmp(CountingManager& m, const Raster& r, const std::vector<uint8_t>& raw,
                  const ZOT_WriteBMPOption& o) {
  Written w;
  ZOT_Header h(&m);
  if (!describe(h, r)) return w;
  ZOT_Engine* src = test::raster_source(&m, h, raw);
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 0x2000);
  ZOT_Engine* writer = ZOT_WriteBMP(&m).engine(src, out, &o);
  if (writer != nullptr) {
    while (writer->execute()) {
    }
    // The file image is read through an input made from the output storage, so it has to be
    // fetched before that storage is released below.
    ZOT_InputStorage* in = out->create_input();
    w.bytes.resize(static_cast<std::size_t>(in->size()));
    in->read(w.bytes.data(), in->size());
    in->release();
  }
  out->release();
  // The loop above ends on any false from execute(), so its end alone does not prove success; the
  // manager's status decides.
  w.ok = writer != nullptr && m.ok();
  w.code = m.status().code().value();
  w.text = test::status_text(m);
  m.finish();
  return w;
}

// The page road's way: the size first, then the rows written in place into an array of exactly that
// size (with a guard byte after it that must stay untouched).
Written write_bmp_in_place(CountingManager& m, const Raster& r, const std::vector<uint8_t>& raw,
                           const ZOT_WriteBMPOption& o) {
  Written w;
  ZOT_Header h(&m);
  if (!describe(h, r)) return w;
  ZOT_Engine* src = test::raster_source(&m, h, raw);
  const uint32_t size = ZOT_WriteBMP(&m).file_size(src, &o);
  // Taken at once, so that a refusal by file_size() is still reported when the function returns
  // early. After a real write both fields are set again from the final status.
  w.code = m.status().code().value();
  w.text = test::status_text(m);
  if (size == 0) {
    m.finish();
    return w;
  }
  // One byte more than announced, filled with a value that is checked at the end. The storage is
  // told only the announced size, so the last byte lies outside what the writer may fill.
  std::vector<uint8_t> array(size + 1, 0xA5);
  ZOT_ByteArrayOutputStorage* out = ZOT_ByteArrayOutputStorage::create(&m, array.data(), size);
  ZOT_Engine* writer = ZOT_WriteBMP(&m).engine(src, out, &o);
  uint32_t rows = 0;
  while (writer != nullptr && writer->execute()) ++rows;
  out->release();
  // Each successful execute() must stand for one row, so the count has to equal the height; a
  // writer that stopped early or wrote over the guard byte fails here.
  w.ok = writer != nullptr && m.ok() && rows == r.height && array[size] == 0xA5;
  w.code = m.status().code().value();
  w.text = test::status_text(m);
  // The guard byte is dropped, so that the result can be compared directly with the bytes from
  // write_bmp().
  array.resize(size);
  w.bytes = array;
  m.finish();
  return w;
}

// Little-endian, as BMP header fields are. The highest byte is made unsigned before the shift,
// because a byte of 0x80 or more moved up by 24 as a signed int would not fit.
uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct Decoded {
  std::string format, mode;
  int width = 0, height = 0, dpi_x = 0, dpi_y = 0, entries = 0;
  std::vector<uint8_t> rgb;
};

// Goes through files: the image is written out, the fixture script decodes it, and its output is
// one line of text followed by the raw RGB bytes. If the script fails, the defaults come back and
// the callers' comparisons fail on the empty pixels.
Decoded decode_with_pillow(const std::vector<uint8_t>& bmp, const std::string& name) {
  std::string in = test::temp_path(name + ".bmp"), out = test::temp_path(name + ".decoded");
  test::write_file(in, bmp);
  // A decoded file left by an earlier run must not be taken for this run's result.
  std::remove(out.c_str());
  Decoded d;
  std::string command = test::python();
  command.append(" " ZOT_FIXTURE_SCRIPTS "/decode_image.py ").append(in).append(" ").append(out);
  if (test::run(command) != 0) return d;
  std::vector<uint8_t> all = test::read_file(out);
  // Only the first newline separates text from pixels; later bytes of the same value are pixel
  // data.
  auto nl = std::find(all.begin(), all.end(), '\n');
  std::string line(all.begin(), nl);
  char format[16] = {}, mode[16] = {};
  // The width of 15 leaves room for the terminating zero in the 16-byte arrays.
  std::sscanf(line.c_str(), "%15s %15s %d %d %d %d %d", format, mode, &d.width, &d.height, &d.dpi_x, &d.dpi_y,
              &d.entries);
  d.format = format;
  d.mode = mode;
  if (nl != all.end()) d.rgb.assign(nl + 1, all.end());
  return d;
}

TEST(WriteBMP, IndependentDecoderReadsBackEveryAcceptedKind) {
  // The option's bit count of 0 leaves the choice to the writer, and bit_count and colours are
  // what the header must then say. A colour count of 0 stands for no table.
  struct Case {
    Raster raster;
    uint32_t option_bits;
    uint32_t bit_count, colours;
    const char* mode;  // as Pillow names the decoded image
  } cases[] = {
      {{"gray1", 10, 7, 1, 1, ZOT_ColorType::gray(), {}, 0}, 0, 1, 2, "1"},
      {{"gray1-reverse", 13, 5, 1, 1, ZOT_ColorType::gray_reverse(), {}, 0}, 0, 1, 2, "P"},  // white, black
      {{"palette1", 9, 6, 1, 1, ZOT_ColorType::s_rgb(), rgb_palette(2), 3}, 0, 1, 2, "P"},
      // A palette shorter than the bits can index: the table is filled up with black entries.
      {{"palette1-short", 9, 6, 1, 1, ZOT_ColorType::s_rgb(), rgb_palette(1), 3}, 0, 1, 2, "P"},
      {{"palette4", 9, 5, 4, 1, ZOT_ColorType::s_rgb(), rgb_palette(16), 3}, 0, 4, 16, "P"},
      {{"palette4-short", 6, 3, 4, 1, ZOT_ColorType::s_rgb(), rgb_palette(11), 3}, 4, 4, 16, "P"},
      {{"gray4", 7, 4, 4, 1, ZOT_ColorType::gray(), {}, 0}, 0, 4, 16, "P"},
      {{"palette8", 7, 5, 8, 1, ZOT_ColorType::s_rgb(), rgb_palette(256), 3}, 0, 8, 256, "P"},
      {{"palette8-short", 6, 4, 8, 1, ZOT_ColorType::s_rgb(), rgb_palette(16), 3}, 8, 8, 256, "P"},
      {{"gray8", 3, 4, 8, 1, ZOT_ColorType::gray(), {}, 0}, 0, 8, 256, "L"},
      {{"rgb24", 5, 3, 8, 3, ZOT_ColorType::s_rgb(), {}, 0}, 0, 24, 0, "RGB"},
      {{"rgb32", 5, 3, 8, 3, ZOT_ColorType::s_rgb(), {}, 0}, 32, 32, 0, "RGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raster.name);
    const Raster& r = c.raster;
    CountingManager m;
    uint32_t line_bytes = (r.width * r.bits * r.samples + 7) / 8;
    // Every index the bits can hold, those past a short palette included.
    std::vector<uint8_t> raw = noise(std::size_t{line_bytes} * r.height, r.width * 131 + r.bits);
    ZOT_WriteBMPOption option(0, 300, 300, c.option_bits, 40, true);
    Written w = write_bmp(m, r, raw, option);
    ASSERT_TRUE(w.ok) << w.text;
    // Everything the request allocated must have been given back once write_bmp() has finished it.
    EXPECT_EQ(m.memory().outstanding(), 0);
    CountingManager in_place_manager;
    const Written in_place = write_bmp_in_place(in_place_manager, r, raw, option);
    EXPECT_TRUE(in_place.ok) << in_place.text;
    EXPECT_EQ(in_place.bytes, w.bytes);
    EXPECT_EQ(in_place_manager.memory().outstanding(), 0);
    // The header fields, from the format's definition.
    const uint32_t stride = ((r.width * c.bit_count + 7) / 8 + 3) / 4 * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes per table
    // entry: 62 for two colours, 1078 for 256.
    const uint32_t offset = 14 + 40 + 4 * c.colours;
    // Stops the case before the fixed offsets below, the last of which reads bytes 50 to 53, could
    // run past a short file.
    ASSERT_GE(w.bytes.size(), 54u);
    EXPECT_EQ(w.bytes[0], 'B');
    EXPECT_EQ(w.bytes[1], 'M');
    EXPECT_EQ(u32(w.bytes, 2), w.bytes.size());
    // For gray1, ten one-bit pixels need 2 bytes, padded to a stride of 4; seven rows and the
    // offset of 62 make 90 bytes.
    EXPECT_EQ(u32(w.bytes, 2), r.height * stride + offset);
    EXPECT_EQ(u32(w.bytes, 6), 0u);
    EXPECT_EQ(u32(w.bytes, 10), offset);
    EXPECT_EQ(u32(w.bytes, 14), 40u);
    EXPECT_EQ(u32(w.bytes, 18), r.width);
    // A positive height marks rows stored from the bottom up, which is what the option's last
    // argument asks for.
    EXPECT_EQ(u32(w.bytes, 22), r.height);
    EXPECT_EQ(u16(w.bytes, 26), 1);
    EXPECT_EQ(u16(w.bytes, 28), c.bit_count);
    EXPECT_EQ(u32(w.bytes, 30), 0u);
    EXPECT_EQ(u32(w.bytes, 34), r.height * stride);
    // The resolution is stored in pixels per metre: 300 / 0.0254 is 11811.02, kept as 11811.
    EXPECT_EQ(u32(w.bytes, 38), 11811u);
    EXPECT_EQ(u32(w.bytes, 42), 11811u);
    EXPECT_EQ(u32(w.bytes, 46), c.colours);
    EXPECT_EQ(u32(w.bytes, 50), 0u);
    // Padding bytes of every row are zero.
    const uint32_t row_data = (r.width * c.bit_count + 7) / 8;
    // In rgb24 five pixels fill 15 of 16 bytes, leaving one to check; in rgb32 the 20 bytes are
    // already a multiple of four and the inner loop does nothing.
    for (uint32_t y = 0; y < r.height; ++y) {
      for (uint32_t i = row_data; i < stride; ++i) EXPECT_EQ(w.bytes[offset + y * stride + i], 0) << y;
    }
    Decoded d = decode_with_pillow(w.bytes, r.name);
    EXPECT_EQ(d.format, "BMP");
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.width, static_cast<int>(r.width));
    EXPECT_EQ(d.height, static_cast<int>(r.height));
    EXPECT_EQ(d.dpi_x, 300);
    EXPECT_EQ(d.dpi_y, 300);
    EXPECT_EQ(d.rgb, expected_rgb(r, raw));
  }
}

TEST(WriteBMP, OneBitGrayLayoutOfTheFormat) {
  CountingManager m;
  Raster r{"gray1-layout", 10, 2, 1, 1, ZOT_ColorType::gray(), {}, 0};
  // Two bytes per line, of which ten bits count: the second byte keeps its top two, so 0xFF
  // becomes 0xC0 and 0x7F becomes 0x40.
  std::vector<uint8_t> raw = {0xA5, 0xFF, 0x0F, 0x7F};
  Written w = write_bmp(m, r, raw, ZOT_WriteBMPOption(0, 300, 300, 0, 40, true));
  ASSERT_TRUE(w.ok);
  // Entries are blue, green, red and a zero byte: index 0 is black and index 1 white.
  const std::vector<uint8_t> table = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 54, w.bytes.begin() + 62), table);
  EXPECT_EQ(u32(w.bytes, 10), 62u);
  // Bottom-up: the first source line is the last row; the six unused bits are cleared.
  EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 62, w.bytes.end()),
            (std::vector<uint8_t>{0x0F, 0x40, 0, 0, 0xA5, 0xC0, 0, 0}));
  CountingManager m2;
  // For the reversed kind the table is expected to swap its two entries, so that index 0 means
  // white.
  r.colour = ZOT_ColorType::gray_reverse();
  Written rev = write_bmp(m2, r, raw, ZOT_WriteBMPOption(0, 300, 300, 0, 40, true));
  EXPECT_EQ(std::vector<uint8_t>(rev.bytes.begin() + 54, rev.bytes.begin() + 62),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
}

TEST(WriteBMP, OtherForms) {
  struct Case {
    const char* name;
    Raster raster;
    uint32_t bits, header_size;
    bool bottom_up;
  } cases[] = {
      {"top-down", {"rgb-top", 6, 4, 8, 3, ZOT_ColorType::s_rgb(), {}, 0}, 24, 40, false},
      {"core header", {"gray-core", 5, 3, 8, 1, ZOT_ColorType::gray(), {}, 0}, 0, 12, true},
      {"v5 header", {"rgb-v5", 3, 3, 8, 3, ZOT_ColorType::s_rgb(), {}, 0}, 0, 124, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    const Raster& r = c.raster;
    std::vector<uint8_t> raw = noise(std::size_t{r.width} * r.samples * r.height, 99);
    const ZOT_WriteBMPOption option(0, 300, 300, c.bits, c.header_size, c.bottom_up);
    Written w = write_bmp(m, r, raw, option);
    ASSERT_TRUE(w.ok) << w.text;
    CountingManager in_place_manager;
    EXPECT_EQ(write_bmp_in_place(in_place_manager, r, raw, option).bytes, w.bytes);
    // The size field at offset 14 tells the header forms apart. The width is checked through the
    // decoder below, since the 12-byte form keeps it in 16 bits at the same place where the others
    // use 32.
    EXPECT_EQ(u32(w.bytes, 14), c.header_size);
    EXPECT_EQ(u32(w.bytes, 2), w.bytes.size());
    Decoded d = decode_with_pillow(w.bytes, r.name);
    EXPECT_EQ(d.width, static_cast<int>(r.width));
    EXPECT_EQ(d.rgb, expected_rgb(r, raw));
  }
}

// Sixteen bits per pixel keep five bits of each sample; Pillow widens them back to eight.
TEST(WriteBMP, FifteenBitColourKeepsTheTopFiveBits) {
  CountingManager m;
  Raster r{"rgb16", 7, 3, 8, 3, ZOT_ColorType::s_rgb(), {}, 0};
  std::vector<uint8_t> raw = noise(7 * 3 * 3, 5);
  Written w = write_bmp(m, r, raw, ZOT_WriteBMPOption(0, 300, 300, 16, 40, true));
  ASSERT_TRUE(w.ok);
  CountingManager in_place_manager;
  EXPECT_EQ(write_bmp_in_place(in_place_manager, r, raw, ZOT_WriteBMPOption(0, 300, 300, 16, 40, true)).bytes,
            w.bytes);
  Decoded d = decode_with_pillow(w.bytes, r.name);
  // The loop below indexes both arrays by the raw size, so a failed decode must stop here.
  ASSERT_EQ(d.rgb.size(), raw.size());
  // Scales the widened value back to 0 to 31 with rounding, so that the exact way of widening does
  // not matter. A sample of 200 keeps level 25; widened to 205 it gives (205 * 31 + 127) / 255 =
  // 25 again.
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ((d.rgb[i] * 31 + 127) / 255, raw[i] >> 3) << i;
}

// Each case expects a status code and the function that reports it. The codes separate values that
// are known but not possible for the raster, such as bit count 4 for 8-bit gray, from values that
// are no valid choice at all, such as 7.
TEST(WriteBMP, RefusesWhatItCannotWrite) {
  const int32_t unsupported = ZOT_StatusCode::error_unsupported,
                invalid = ZOT_StatusCode::error_invalid_argument;
  struct Case {
    const char* name;
    Raster raster;
    uint32_t compression, bits, header_size;
    int32_t code;
    const char* text;
  } cases[] = {
      {"8-bit gray reverse",
       {"gr8", 4, 2, 8, 1, ZOT_ColorType::gray_reverse(), {}, 0},
       0,
       0,
       40,
       unsupported,
       "ZOT_WriteDIBRawEngine::initiate()"},
      {"16-bit gray",
       {"g16", 4, 2, 16, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       0,
       40,
       unsupported,
       "ZOT_WriteDIBRawEngine::initiate()"},
      {"bit count 4",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       4,
       40,
       unsupported,
       "ZOT_WriteDIBRawEngine::is_supported_option()"},
      {"bit count 7",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       7,
       40,
       invalid,
       "ZOT_WriteDIBRawEngine::is_supported_option()"},
      {"24 bits from gray",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       24,
       40,
       unsupported,
       "ZOT_WriteDIBRawEngine::is_supported_option()"},
      {"header size 0",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       0,
       0,
       unsupported,
       "ZOT_WriteDIBRawEngine::is_supported_option()"},
      {"core header too wide",
       {"g8", 0x8000, 1, 8, 1, ZOT_ColorType::gray(), {}, 0},
       0,
       0,
       12,
       invalid,
       "ZOT_WriteDIBRawEngine::is_supported_option()"},
      {"compression 1",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       1,
       0,
       40,
       unsupported,
       "ZOT_WriteBMP::engine()"},
      {"compression 9",
       {"g8", 4, 2, 8, 1, ZOT_ColorType::gray(), {}, 0},
       9,
       0,
       40,
       invalid,
       "ZOT_WriteBMP::engine()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    const Raster& r = c.raster;
    // The content is irrelevant, but the size must fit the description, so the 16-bit case gets 8
    // bytes per line.
    std::vector<uint8_t> raw(std::size_t{(r.width * r.bits * r.samples + 7) / 8} * r.height, 1);
    ZOT_WriteBMPOption option(c.compression, 300, 300, c.bits, c.header_size, true);
    Written w = write_bmp(m, r, raw, option);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.code, c.code) << w.text;
    // The first eleven characters of the status text come before the function name and are
    // skipped; comparing only the expected length ignores whatever follows the name.
    EXPECT_EQ(w.text.substr(11, std::strlen(c.text)), c.text);
    EXPECT_EQ(m.memory().outstanding(), 0);
    // Asking the size first refuses the same way.
    CountingManager size_manager;
    const Written sized = write_bmp_in_place(size_manager, r, raw, option);
    EXPECT_FALSE(sized.ok);
    EXPECT_EQ(sized.code, c.code) << sized.text;
    EXPECT_EQ(sized.text, w.text);
    EXPECT_EQ(size_manager.memory().outstanding(), 0);
  }
  CountingManager m;
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 64);
  ZOT_WriteBMPOption option(0, 300, 300, 0, 40, true);
  // Without a source no engine is made, and the status names the function that refused. The output
  // storage remains the test's to release.
  EXPECT_EQ(ZOT_WriteBMP(&m).engine(nullptr, out, &option), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_WriteBMP::engine()");
  out->release();
}

// A 4-bit palette page reaches the writer expanded to 8 bits (the reader does that per strip).
TEST(WriteBMP, FourBitPaletteExpandedToEightBitsReadsBack) {
  CountingManager m;
  Raster four{"p4", 9, 4, 4, 1, ZOT_ColorType::s_rgb(), rgb_palette(16), 3};
  // Nine 4-bit pixels take 5 bytes, and the low half of each line's last byte is unused.
  std::vector<uint8_t> packed = noise(5 * 4, 3);
  Raster eight = four;
  eight.name = "p4-as-8";
  eight.bits = 8;
  std::vector<uint8_t> expanded;
  for (uint32_t y = 0; y < four.height; ++y) {
    for (uint32_t x = 0; x < four.width; ++x)
      expanded.push_back(static_cast<uint8_t>(sample_at(four, &packed[y * 5], x, 0)));
  }
  Written w = write_bmp(m, eight, expanded, ZOT_WriteBMPOption(0, 300, 300, 0, 40, true));
  ASSERT_TRUE(w.ok) << w.text;
  Decoded d = decode_with_pillow(w.bytes, eight.name);
  EXPECT_EQ(d.entries, 256);  // an entry for every 8-bit index, the 240 past the palette black
  // The expectation comes from the packed raster, not the expanded one, so the colours must
  // survive the change of depth.
  EXPECT_EQ(d.rgb, expected_rgb(four, packed));
}

// The colour rows' vector form against its scalar twin: every width up to a few rounds and a long
// line, at every alignment of source and destination, with the bytes around the row untouched.
TEST(WriteBMP, ColourRowVectorFormGivesTheScalarBytes) {
  std::vector<uint32_t> widths;
  for (uint32_t w = 0; w <= 70; ++w) widths.push_back(w);
  widths.push_back(2480);
  for (const uint32_t width : widths) {
    for (uint32_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE("width " + std::to_string(width) + ", shift " + std::to_string(shift));
      // The eight spare bytes cover the largest shift of 3 and leave at least five beyond the row.
      const std::vector<uint8_t> source = noise(3 * width + 8, width * 7 + shift);
      std::vector<uint8_t> vector_row(3 * width + 8, 0xC3), scalar_row(3 * width + 8, 0xC3);
      // The destination offset falls as the source offset rises, giving the pairs 0 and 3, 1 and
      // 2, 2 and 1, 3 and 0, so the two are never equally offset.
      dib::bgr_pixels(source.data() + shift, width, vector_row.data() + 3 - shift);
      dib::bgr_pixels_scalar(source.data() + shift, width, scalar_row.data() + 3 - shift);
      // Compares the whole buffers, so a stray write on either side of the row shows as a byte
      // that is no longer 0xC3.
      ASSERT_EQ(vector_row, scalar_row);
      for (uint32_t x = 0; x < width; ++x) {
        // Checks the scalar form against the source itself, with red and blue exchanged; otherwise
        // both forms could agree on the same wrong order.
        ASSERT_EQ(scalar_row[3 - shift + 3 * x], source[shift + 3 * x + 2]);
        ASSERT_EQ(scalar_row[3 - shift + 3 * x + 2], source[shift + 3 * x]);
      }
    }
  }
}

}  // namespace
}  // namespace zot

// Palette pages through the export, whatever the length of their ColorMap: every view (100 %, fitted,
// thumbnail, turned, mirrored by the Orientation) is a BMP whose colour table has an entry for every
// index its pixels use, and shows the colours an independent decoder gives, indices without a ColorMap
// entry black.
#include <gtest/gtest.h>

#include <string>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"

namespace zot::test {
namespace {

constexpr uint32_t kWidth = 256, kHeight = 64, kBlock = 4;

uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Blocks of kBlock x kBlock pixels of one index each, so that scaling by 2 or 4 keeps every colour;
// the blocks run through every index the bits can hold, the highest first.
uint32_t block_index(uint32_t x, uint32_t y, uint16_t bits) {
  const uint32_t cell = y / kBlock * (kWidth / kBlock) + x / kBlock;
  const uint32_t top = (uint32_t{1} << bits) - 1;
  return (cell * 37 + top) & top;
}

// Values in which no entry is black, so that a missing entry cannot pass for a present one; each value
// differs by its place in the whole map, so that entries taken a wrong distance apart differ too.
std::vector<uint64_t> colour_map(uint32_t entries) {
  std::vector<uint64_t> map(3 * std::size_t{entries});
  for (std::size_t k = 0; k < map.size(); ++k) map[k] = (16 + (k * 97 + 61) % 240) * 257;
  return map;
}

// An uncompressed palette page of kWidth x kHeight with a ColorMap of `entries` entries.
std::string palette_page(const temp_dir& dir, uint16_t bits, uint32_t entries, uint16_t orientation) {
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint32_t acc = 0, held = 0;
    for (uint32_t x = 0; x < kWidth; ++x) {
      acc = acc << bits | block_index(x, y, bits);
      held += bits;
      while (held >= 8) {
        held -= 8;
        pixels.push_back(static_cast<uint8_t>(acc >> held));
      }
    }
  }
  TiffBytes t;
  const uint32_t strip = t.data(pixels);
  t.ifd()
      .entry(256, 4, {kWidth})
      .entry(257, 4, {kHeight})
      .entry(258, 3, {bits})
      .entry(259, 3, {1})
      .entry(262, 3, {3})
      .entry(273, 4, {strip})
      .entry(274, 3, {orientation})
      .entry(277, 3, {1})
      .entry(278, 4, {kHeight})
      .entry(279, 4, {static_cast<uint64_t>(pixels.size())})
      .entry(282, 5, {72, 1})
      .entry(283, 5, {72, 1})
      .entry(296, 3, {2})
      .entry(320, 3, colour_map(entries));
  const std::string path = dir.file("palette-" + std::to_string(bits) + "-" + std::to_string(entries) + "-" +
                                    std::to_string(orientation) + ".tif");
  write_file_bytes(path, t.bytes());
  return path;
}

// The page's colours from an independent decoder. Pillow reads no 16-bit palette page: there the
// indices are libtiff's (which ignores a ColorMap of the wrong length) and the colours the ColorMap's.
std::optional<Samples> independent_rgb(const temp_dir& dir, const std::string& path, uint16_t bits,
                                       uint32_t entries) {
  if (bits != 16) return pillow_palette_rgb(dir.path(), path);
  const auto indices = libtiff_samples(dir.path(), path, 0);
  if (!indices || indices->bits != 16) return std::nullopt;
  const std::vector<uint64_t> map = colour_map(entries);
  Samples s{indices->width, indices->height, 8, 3, 2, {}};
  for (std::size_t i = 0; i + 1 < indices->bytes.size(); i += 2) {
    const uint32_t index = indices->bytes[i] | indices->bytes[i + 1] << 8;
    for (uint32_t c = 0; c < 3; ++c)
      s.bytes.push_back(index < entries ? static_cast<uint8_t>(map[c * entries + index] >> 8) : 0);
  }
  return s;
}

const uint8_t* pixel(const Samples& s, uint32_t x, uint32_t y) {
  return s.bytes.data() + (std::size_t{y} * s.width + x) * 3;
}

// Pixel (x, y) of the result is pixel at(x, y) of the source.
template <typename Where>
Samples remap(const Samples& s, uint32_t width, uint32_t height, Where at) {
  Samples out{width, height, 8, 3, 2, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto [sx, sy] = at(x, y);
      out.bytes.insert(out.bytes.end(), pixel(s, sx, sy), pixel(s, sx, sy) + 3);
    }
  }
  return out;
}

Samples turned_clockwise(const Samples& s) {
  return remap(s, s.height, s.width, [&](uint32_t x, uint32_t y) { return std::pair{y, s.height - 1 - x}; });
}
Samples turned_counter_clockwise(const Samples& s) {
  return remap(s, s.height, s.width, [&](uint32_t x, uint32_t y) { return std::pair{s.width - 1 - y, x}; });
}
Samples mirrored(const Samples& s) {
  return remap(s, s.width, s.height, [&](uint32_t x, uint32_t y) { return std::pair{s.width - 1 - x, y}; });
}
// Reduced by a factor that divides the blocks: every block keeps its one colour.
Samples reduced(const Samples& s, uint32_t factor) {
  return remap(s, s.width / factor, s.height / factor, [&](uint32_t x, uint32_t y) {
    return std::pair{x * factor, y * factor};
  });
}

// A colour table with an entry for every index the pixels use, as many entries as the header says, and
// no more than the bit count can index; no table above 8 bits.
testing::AssertionResult well_formed(const std::vector<uint8_t>& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(b, 14, 4) != 40)
    return testing::AssertionFailure() << "no BMP with a 40-byte information header";
  const uint32_t width = le(b, 18, 4), height = le(b, 22, 4), bits = le(b, 28, 2);
  const uint32_t colours = le(b, 46, 4), offset = le(b, 10, 4);
  if (offset != 54 + 4 * colours)
    return testing::AssertionFailure() << "colours used " << colours << " but the pixels start at " << offset;
  if (bits > 8) {
    if (colours == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << colours << " colours for " << bits << " bits";
  }
  if (colours == 0 || colours > (1u << bits))
    return testing::AssertionFailure() << colours << " colours for " << bits << " bits";
  const std::size_t stride = (std::size_t{width} * bits + 31) / 32 * 4;
  if (b.size() < offset + stride * height) return testing::AssertionFailure() << "rows cut short";
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const std::size_t bit = std::size_t{x} * bits;
      const uint32_t index = (b[offset + y * stride + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index >= colours)
        return testing::AssertionFailure()
               << "index " << index << " at " << x << "," << y << " of " << colours << " colours";
    }
  }
  return testing::AssertionSuccess();
}

TEST(PalettePages, EveryViewHasAnEntryForEachIndexAndShowsTheColourMapMissingEntriesBlack) {
  temp_dir dir;
  struct Page {
    uint16_t bits;
    uint32_t entries;
  } pages[] = {
      {1, 1},  {1, 2},          {1, 3},    // short, exact, long (validation warns)
      {4, 4},  {4, 16},         {4, 20},   // 4-bit indices reach the writer as 8-bit ones
      {8, 4},  {8, 256},        {8, 300},  //
      {16, 4}, {16, 65536 + 7},            // expanded to colours before any other stage
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(testing::Message() << page.bits << "-bit page, ColorMap of " << page.entries << " entries");
    const std::string plain = palette_page(dir, page.bits, page.entries, 1);
    const std::string mirror = palette_page(dir, page.bits, page.entries, 2);
    const auto full = independent_rgb(dir, plain, page.bits, page.entries);
    ASSERT_TRUE(full.has_value());
    ASSERT_EQ(full->width, kWidth);
    ASSERT_EQ(full->height, kHeight);
    const Samples fitted = reduced(*full, 4);
    struct View {
      const char* name;
      const std::string& file;
      uint32_t rotation;
      uint32_t box;   // 0: at 100 %
      uint32_t kind;  // with a box
      Samples expected;
    } views[] = {
        {"100 %", plain, 0, 0, 0, *full},
        {"100 % turned 90", plain, 90, 0, 0, turned_clockwise(*full)},
        {"fitted", plain, 0, 64, CIVREQ_PAGE_IMAGE, fitted},
        {"fitted turned 270", plain, 270, 64, CIVREQ_PAGE_IMAGE, turned_counter_clockwise(fitted)},
        {"thumbnail", plain, 0, 128, CIVREQ_THUMBNAIL, reduced(*full, 2)},
        {"Orientation 2", mirror, 0, 0, 0, mirrored(*full)},
        {"Orientation 2 turned 90", mirror, 90, 0, 0, turned_clockwise(mirrored(*full))},
    };
    for (const View& v : views) {
      SCOPED_TRACE(v.name);
      Session s;
      ASSERT_EQ(s.open(v.file), ZOTIF_OK);
      const PageImage p =
          v.box == 0 ? s.zoom(1, v.rotation, 1.0) : s.fit(1, v.rotation, v.box, v.box, v.kind);
      ASSERT_EQ(p.result, ZOTIF_OK);
      EXPECT_TRUE(well_formed(p.bmp));
      // Every view is checked, also after one that fails.
      const auto rgb = p.rgb();
      if (!rgb.has_value() || rgb->width != v.expected.width || rgb->height != v.expected.height) {
        ADD_FAILURE() << "no readable BMP of " << v.expected.width << " x " << v.expected.height;
        continue;
      }
      std::size_t differ = 0;
      for (std::size_t i = 0; i < rgb->bytes.size(); ++i) differ += rgb->bytes[i] != v.expected.bytes[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

}  // namespace
}  // namespace zot::test

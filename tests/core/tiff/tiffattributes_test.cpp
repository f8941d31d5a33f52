// TIFF attributes: fields read from directories, the mapping to encode and colour types, palettes and
// headers, and what store writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tiff/tiffattributes.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "support/countingmanager.h"
#include "support/memorystorage.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::CountingManager;
using test::MemoryInput;
using test::MemoryOutput;
using test::TiffBytes;
using A = ZOT_TIFFAttributes;

// Loads the first IFD of `t` into `a`.
bool load(CountingManager& m, TiffBytes& t, A& a) {
  // The input and the directory are locals, so both are gone when this returns: whatever a test
  // reads from `a` afterwards has to be held by `a` itself.
  std::vector<uint8_t> bytes = t.bytes();
  MemoryInput s(&m, bytes);
  ZOT_TIFFImageFileDirectory d(&m);
  // The attributes are loaded only if the directory parsed, and false covers a failure of either
  // step. The byte order is fixed here, so `t` has to lay its fields out little-endian.
  return d.load(s.get(), t.ifd_offset(0), ZOT_TIFFImageFileHeader::little_endian, 0) && a.load(d);
}

TEST(TIFFAttributes, MapCompressionToEncodeTypes) {
  struct {
    int32_t compression;
    // Varied only for compression 3, where bit 0 decides: 1 gives mr, while 4 gives mh like 0, so
    // a test for any non-zero option would fail here.
    int32_t t4;
    // Compared by address, so encode_type() has to return the same object as these static
    // functions, not an equal copy.
    const ZOT_EncodeType* type;
  } cases[] = {
      {-1, 0, ZOT_EncodeType::raw()},
      {1, 0, ZOT_EncodeType::raw()},
      {2, 0, ZOT_EncodeType::mh()},
      {3, 0, ZOT_EncodeType::mh()},
      {3, 1, ZOT_EncodeType::mr()},
      {3, 4, ZOT_EncodeType::mh()},
      {4, 0, ZOT_EncodeType::mmr()},
      {5, 0, ZOT_EncodeType::lzw()},
      {6, 0, ZOT_EncodeType::jpeg()},
      {7, 0, ZOT_EncodeType::jpeg()},
      {8, 0, ZOT_EncodeType::flate()},
      {32946, 0, ZOT_EncodeType::flate()},
      {9, 0, ZOT_EncodeType::jbig()},
      {10, 0, ZOT_EncodeType::jbigcolor()},
      {32773, 0, ZOT_EncodeType::pack_bits()},
      {0, 0, ZOT_EncodeType::unknown()},
      {34712, 0, ZOT_EncodeType::unknown()},
  };
  // One object serves every case, so encode_type() has to follow the fields as they stand at each
  // call. Both fields are set each time, so no case inherits the T4 options of the one before.
  CountingManager m;
  A a(&m);
  for (const auto& c : cases) {
    a.compression = static_cast<A::Compression>(c.compression);
    a.t4_options = static_cast<A::T4Options>(c.t4);
    EXPECT_EQ(a.encode_type(), c.type) << c.compression << "/" << c.t4;
  }
}

TEST(TIFFAttributes, MapPhotometricInterpretationToColourTypes) {
  struct {
    int32_t photometric;
    int32_t compression;
    // The sample count settles the type where the photometric value alone does not: 5 is cmy with
    // three samples but cmyk with four or five, and 8 and 10 are lstar with one sample but a Lab
    // type with three.
    uint16_t samples;
    const ZOT_ColorType* type;
  } cases[] = {
      {0, 1, 1, ZOT_ColorType::gray_reverse()}, {1, 1, 1, ZOT_ColorType::gray()},
      {1, 2, 1, ZOT_ColorType::gray()},         {1, 3, 1, ZOT_ColorType::gray()},
      {1, 4, 1, ZOT_ColorType::gray()},         {1, 5, 1, ZOT_ColorType::gray()},
      {4, 1, 1, ZOT_ColorType::gray()},         {2, 1, 3, ZOT_ColorType::s_rgb()},
      {3, 1, 1, ZOT_ColorType::s_rgb()},        {5, 1, 3, ZOT_ColorType::cmy()},
      {5, 1, 4, ZOT_ColorType::cmyk()},         {5, 1, 5, ZOT_ColorType::cmyk()},
      {6, 1, 3, ZOT_ColorType::ycbcr()},        {8, 1, 1, ZOT_ColorType::lstar()},
      {8, 1, 3, ZOT_ColorType::icc_lab()},      {9, 1, 3, ZOT_ColorType::icc_lab()},
      {10, 1, 1, ZOT_ColorType::lstar()},       {10, 1, 3, ZOT_ColorType::itu_lab()},
      {7, 1, 1, ZOT_ColorType::unknown()},      {-1, 1, 1, ZOT_ColorType::unknown()},
      {32844, 1, 1, ZOT_ColorType::unknown()},
  };
  CountingManager m;
  A a(&m);
  for (const auto& c : cases) {
    a.photometric_interpretation = static_cast<A::PhotometricInterpretation>(c.photometric);
    a.compression = static_cast<A::Compression>(c.compression);
    a.samples_per_pixel = c.samples;
    EXPECT_EQ(a.color_type(), c.type) << c.photometric << "/" << c.compression << "/" << c.samples;
  }
}

TEST(TIFFAttributes, LoadFieldsWithTheirDefaultsAndTypes) {
  CountingManager m;
  {
    TiffBytes t;
    // Tag 530 holds the horizontal and vertical chroma subsampling: {2, 1} halves the chroma
    // across, so the page counts as subsampled, whereas {1, 1} in the second block does not.
    t.ifd().entry(256, 3, {1728}).ascii(270, "described").entry(530, 3, {2, 1}).entry(262, 3, {6});
    A a(&m);
    ASSERT_TRUE(load(m, t, a));
    EXPECT_EQ(a.image_width, 1728u);  // a SHORT width is the same 32-bit value
    EXPECT_EQ(std::string(a.image_description.c_str()), "described");
    EXPECT_EQ(a.image_description.size(), 9u);  // the NUL is not part of the text
    EXPECT_TRUE(a.is_subsampled());
    EXPECT_EQ(a.compression, A::compression_absent);
    EXPECT_EQ(a.encode_type(), ZOT_EncodeType::raw());
    // With no RowsPerStrip tag the value is the TIFF default of 2^32 - 1, which puts the whole
    // image in one strip, so code that multiplies by it must first limit it to the image length.
    EXPECT_EQ(a.rows_per_strip, 0xFFFFFFFFu);
    EXPECT_EQ(a.planar_configuration, A::planar_chunky);
    // is_set tells an absent resolution from a stored one, and store leaves the tag out on that
    // basis.
    EXPECT_EQ(a.x_resolution.is_set, 0);
    EXPECT_EQ(a.x_resolution, A::Rational());

    // store: the text with one NUL, no resolution tags for absent values.
    ZOT_TIFFImageFileDirectory d(&m);
    ASSERT_TRUE(a.store(d));
    uint16_t type = 0;
    uint32_t count = 0;
    const void* values = nullptr;
    ASSERT_TRUE(d.get_tag(270, &type, &count, &values, nullptr));
    EXPECT_EQ(type, 2);
    // Nine characters plus the terminating NUL, which loading strips from the text and storing
    // puts back.
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(d.get_tag(282, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(d.get_tag(292, nullptr, nullptr, nullptr, nullptr));  // T4Options only with Compression 3
    EXPECT_TRUE(d.get_tag(274, nullptr, nullptr, nullptr, nullptr));   // Orientation always
  }
  {
    TiffBytes t;
    // The resolution is one rational, 300 / 2 = 150. Compression is present with the value 0,
    // which must give the unknown type, unlike the missing tag above, which means raw.
    t.ifd().entry(282, 5, {300, 2}).entry(530, 3, {1, 1}).entry(262, 3, {6}).entry(259, 3, {0});
    A a(&m);
    ASSERT_TRUE(load(m, t, a));
    EXPECT_EQ(a.x_resolution.is_set, 1);
    EXPECT_EQ(a.x_resolution.to_double(), 150.0);
    EXPECT_FALSE(a.is_subsampled());
    EXPECT_EQ(a.encode_type(), ZOT_EncodeType::unknown());
  }
  EXPECT_EQ(m.status().code().value(), 0);
  // Checked after the inner blocks have closed, when the attributes and directories are destroyed,
  // so anything still counted is a leak.
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(TIFFAttributes, MakeAHeaderWithPaletteAndChannels) {
  CountingManager m;
  {
    // A ColorMap of 3 x 300 values on an 8-bit page: 256 entries taken from thirds 300 apart.
    A a(&m);
    a.image_width = 5;
    a.image_length = 3;
    a.bits_per_sample.assign(1, 8);
    a.samples_per_pixel = 1;
    a.photometric_interpretation = A::photometric_palette;
    // The values rise without wrapping (the last is 899 * 65 + 55 = 58490), so a wrong stride
    // shows: the first green is entry 300, 19555 >> 8 = 76, while entry 256 would give 65.
    for (uint32_t i = 0; i < 900; ++i) a.color_map.push_back(static_cast<uint16_t>(i * 65 + 0x37));
    ZOT_Header h(&m);
    ASSERT_TRUE(a.to_header(h));
    ASSERT_EQ(h.palette().count(), 256u);
    EXPECT_EQ(h.palette().bits(), 8);
    EXPECT_EQ(h.palette().channels(), 3);
    EXPECT_EQ(h.samples_per_pixel(), 1);
    for (uint32_t i : {0u, 7u, 255u}) {
      // The ColorMap holds all reds, then all greens, then all blues in 16 bits; the header's
      // palette interleaves them as three bytes per entry, keeping the high byte of each.
      EXPECT_EQ(h.palette().data()[3 * i], a.color_map[i] >> 8) << i;
      EXPECT_EQ(h.palette().data()[3 * i + 1], a.color_map[300 + i] >> 8) << i;
      EXPECT_EQ(h.palette().data()[3 * i + 2], a.color_map[600 + i] >> 8) << i;
    }
    EXPECT_TRUE(h.is_valid());

    // ExtraSamples make an RGB page of four samples a page of unknown colour with four channels.
    a.photometric_interpretation = A::photometric_rgb;
    a.samples_per_pixel = 4;
    a.extra_samples.assign(1, A::extra_sample_associated_alpha);
    // The same header is filled again, so to_header has to drop the palette left by the previous
    // call.
    ASSERT_TRUE(a.to_header(h));
    EXPECT_TRUE(h.palette().empty());
    EXPECT_EQ(h.color_type(), ZOT_ColorType::unknown());
    EXPECT_EQ(h.samples_per_pixel(), 4);
    a.extra_samples.clear();
    ASSERT_TRUE(a.to_header(h));
    EXPECT_EQ(h.color_type(), ZOT_ColorType::s_rgb());
    // samples_per_pixel is still 4 in `a`; with no extra samples listed, the header takes the
    // three channels of its colour type instead.
    EXPECT_EQ(h.samples_per_pixel(), 3);
    EXPECT_EQ(h.width(), 5u);
    EXPECT_EQ(h.bits_per_sample(), 8);

    // Absurd bit depths cannot widen the palette past the colour map.
    a.photometric_interpretation = A::photometric_palette;
    // A shift by 40 does not fit 32 bits, so the count has to stop at the map's own 900 / 3 = 300
    // entries. to_header still succeeds, and it is is_valid() that turns the header down.
    a.bits_per_sample[0] = 40;
    ASSERT_TRUE(a.to_header(h));
    EXPECT_EQ(h.palette().count(), 300u);
    EXPECT_FALSE(h.is_valid());
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Every stage colours an index from the header's palette, so it has an entry for every index the bits
// can hold whatever the ColorMap's length: the ColorMap's entries, then black.
TEST(TIFFAttributes, PaletteHasAnEntryForEveryIndexOfThePageBits) {
  struct {
    uint16_t bits;
    // Counted per channel, so the map holds three times as many values. The cases cover maps
    // shorter than the bits need, exactly as long, and longer.
    uint32_t entries;  // in the ColorMap
  } cases[] = {
      {1, 1}, {1, 2}, {1, 5}, {4, 4}, {4, 16}, {4, 20}, {8, 4}, {8, 256}, {8, 300}, {16, 3}, {16, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.entries << " entries");
    // A fresh manager for each case ties a leak to the case named in the trace.
    CountingManager m;
    {
      A a(&m);
      a.image_width = 4;
      a.image_length = 2;
      a.bits_per_sample.assign(1, c.bits);
      a.samples_per_pixel = 1;
      a.photometric_interpretation = A::photometric_palette;
      // Starting at 0x4000 keeps every high byte of the short maps above zero, so a real entry
      // cannot pass for the black filling. In the largest map the values wrap at 16 bits, which
      // the cast allows.
      for (uint32_t k = 0; k < 3 * c.entries; ++k)
        a.color_map.push_back(static_cast<uint16_t>(k * 0x0301 + 0x4000));
      ZOT_Header h(&m);
      ASSERT_TRUE(a.to_header(h));
      // At 16 bits this is 65536, one more than a uint16_t holds, so the palette's count needs a
      // wider type.
      const uint32_t indices = 1u << c.bits;
      ASSERT_EQ(h.palette().count(), indices);
      ASSERT_EQ(h.palette().byte_size(), 3u * indices);
      EXPECT_TRUE(h.is_valid());
      const uint8_t* p = h.palette().data();
      for (uint32_t i = 0; i < indices; ++i) {
        for (uint32_t channel = 0; channel < 3; ++channel) {
          // With 8 bits and 4 entries, the green of index 3 is map value 4 + 3 = 7, 0x5507, giving
          // 0x55; index 4 is past the map and black. The stride is the map's own length, not the
          // palette's: with 4 bits and 20 entries the greens start at 20.
          const uint8_t expected = i < c.entries ? a.color_map[channel * c.entries + i] >> 8 : 0;
          ASSERT_EQ(p[3 * i + channel], expected) << "entry " << i << " channel " << channel;
        }
      }
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(TIFFAttributes, CopyAndCompareEveryField) {
  CountingManager m;
  A a(&m), b(&m);
  EXPECT_TRUE(a == b);
  a.copyright.append("x");
  EXPECT_TRUE(a != b);
  b = a;
  EXPECT_TRUE(a == b);
  a.white_point.assign(2, A::Rational(1, 3));
  EXPECT_TRUE(a != b);
  b.white_point.assign(2, A::Rational(1, 3));
  EXPECT_TRUE(a == b);
  // Both sides still hold 1/3 here, so equality has to look at the flag as well as the numbers,
  // and at every element of the array.
  b.white_point[1].is_set = 0;  // an absent value differs from a set one
  EXPECT_TRUE(a != b);
  // A zero denominator gives the largest finite double, so callers get neither an infinity nor a
  // NaN.
  EXPECT_EQ(A::Rational(1, 0).to_double(), 1.7976931348623157e308);
}

}  // namespace
}  // namespace zot

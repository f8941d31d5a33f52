// Type singletons, header validity and palettes, and format information's seek-back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/base/header.h"
#include "framework/base/types.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Checks the shared type tables, which headers count as valid, how palettes take their data, and
// how a header is copied. The header tests build their objects on a CountingManager, which holds
// the reported status and can be told to refuse an allocation. A header is filled field by field,
// may be given a palette, and is then judged as a whole by is_valid() or copied by assign() and
// create(). Most rules sit in case tables, so a new rule usually means a new row.
TEST(TypeSingletons, AreComparedByIdentityAndAnswerTheirTables) {
  EXPECT_EQ(ZOT_EncodeType::qv_rle(), ZOT_EncodeType::qv_rle());
  EXPECT_NE(static_cast<const void*>(ZOT_EncodeType::raw()), static_cast<const void*>(ZOT_EncodeType::mh()));
  EXPECT_STREQ(ZOT_EncodeType::qv_rle()->name(), "qv_rle");
  EXPECT_EQ(ZOT_EncodeType::qv_rle()->code(), 320);
  EXPECT_EQ(ZOT_EncodeType::unknown()->code(), -1);
  EXPECT_EQ(ZOT_ColorType::unknown()->code(), -1);
  EXPECT_EQ(ZOT_DataType::unknown->code(), -1);
  // The counts pin the length of both tables, so adding an encode type or a colour type means
  // changing 27 or 14 here.
  int n = 0;
  ZOT_EncodeType::all(&n);
  EXPECT_EQ(n, 27);
  ZOT_ColorType::all(&n);
  EXPECT_EQ(n, 14);

  // Colour types with a fixed layout take just their own channel count: cmyk accepts 4 but not 3.
  // The looser none still refuses 0 channels.
  struct {
    const ZOT_ColorType* type;
    uint16_t channels;
    bool accepted;
  } colours[] = {
      {ZOT_ColorType::cmyk(), 3, false}, {ZOT_ColorType::cmyk(), 4, true},   {ZOT_ColorType::none(), 5, true},
      {ZOT_ColorType::none(), 0, false}, {ZOT_ColorType::gray(), 1, true},   {ZOT_ColorType::s_rgb(), 4, false},
      {ZOT_ColorType::unknown(), 7, true},
  };
  for (const auto& c : colours) EXPECT_EQ(c.type->accepts_channels(c.channels), c.accepted) << c.type->name();

  struct {
    const ZOT_DataType* type;
    uint16_t bits;
    bool accepted;
  } data[] = {
      {ZOT_DataType::u_integer, 12, false}, {ZOT_DataType::u_integer, 16, true}, {ZOT_DataType::unknown, 12, true},
      {ZOT_DataType::s_integer, 4, false},  {ZOT_DataType::floating, 64, true},  {ZOT_DataType::floating, 16, false},
  };
  for (const auto& d : data) EXPECT_EQ(d.type->accepts_bits(d.bits), d.accepted) << d.type->name() << d.bits;
}

// Leaves the encode type, data type and palette as the header was created with. The setters'
// results are dropped, so a refused value is not noticed here.
void describe(ZOT_Header& h, uint32_t w, uint32_t ht, uint16_t bits, uint16_t spp, const ZOT_ColorType* c) {
  h.width(w);
  h.height(ht);
  h.bits_per_sample(bits);
  h.samples_per_pixel(spp);
  h.color_type(c);
}

TEST(Header, IsValidAtTheLineSizeLimitAndByTypeRules) {
  CountingManager m;
  // At 8 bits, width 0x1FFFFFFF gives 0xFFFFFFF8 line bits, and adding 7 gives exactly 0xFFFFFFFF.
  // One pixel more needs 2^32 bits. The huge case multiplies to 0xFFFE00010000, whose low 32 bits
  // are only 0x10000, so a 32-bit product would look like a small line.
  struct {
    const char* name;
    uint32_t width;
    uint16_t bits, spp;
    const ZOT_ColorType* colour;
    bool valid;
  } cases[] = {
      {"1x1 bilevel gray", 1, 1, 1, ZOT_ColorType::gray(), true},
      {"gray with 3 samples", 1, 1, 3, ZOT_ColorType::gray(), false},
      {"line bits + 7 fit 32 bits", 0x1FFFFFFF, 8, 1, ZOT_ColorType::gray(), true},
      {"line bits + 7 need 33 bits", 0x20000000, 8, 1, ZOT_ColorType::gray(), false},
      {"huge samples times width", 0x10000, 0xFFFF, 0xFFFF, ZOT_ColorType::unknown(), false},
      {"12-bit u_integer", 10, 12, 1, ZOT_ColorType::gray(), false},
      {"width 0", 0, 8, 1, ZOT_ColorType::gray(), false},
  };
  for (const auto& c : cases) {
    ZOT_Header h(&m);
    describe(h, c.width, 1, c.bits, c.spp, c.colour);
    EXPECT_EQ(h.is_valid(), c.valid) << c.name;
  }
  ZOT_Header empty(&m);
  EXPECT_FALSE(empty.is_valid());
  EXPECT_FALSE(empty.color_type(nullptr));
  // The manager keeps its first error, so this also shows that the refused headers above left no
  // different error behind.
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
}

TEST(Header, PaletteRules) {
  CountingManager m;
  std::vector<uint8_t> rgb(3 * 17, 7);
  struct {
    const char* name;
    uint16_t index_bits, entry_bits;
    uint32_t count;
    bool valid;
  } cases[] = {
      {"4-bit with 16 entries", 4, 8, 16, true},  {"4-bit with 17 entries", 4, 8, 17, false},
      {"1-bit with 2 entries", 1, 8, 2, true},    {"8-bit with 16-bit entries", 8, 16, 16, true},
      {"entry bits 12", 8, 12, 4, false},         {"12-bit index", 12, 8, 4, false},
  };
  for (const auto& c : cases) {
    ZOT_Header h(&m);
    describe(h, 5, 5, c.index_bits, 1, ZOT_ColorType::s_rgb());
    ZOT_Header::ZOT_Palette p(&m);
    p.bits(c.entry_bits);
    p.channels(3);
    p.count(c.count);
    std::vector<uint8_t> bytes(p.byte_size(), 1);
    // The palette takes its data even for combinations that is_valid() refuses later, provided the
    // byte count equals byte_size(), such as 16 entries * 3 channels * 1 byte = 48.
    ASSERT_TRUE(p.value(bytes.data(), bytes.size())) << c.name;
    ASSERT_TRUE(h.palette(p));
    EXPECT_EQ(h.is_valid(), c.valid) << c.name;
  }
  ZOT_Header::ZOT_Palette p(&m);
  p.bits(8);
  p.channels(3);
  p.count(2);
  EXPECT_FALSE(p.value(rgb.data(), 0)) << "data with a byte count of 0";
  EXPECT_FALSE(p.value(rgb.data(), 5)) << "byte count that does not match the fields";
  EXPECT_TRUE(p.value(rgb.data(), 6));
  EXPECT_FALSE(p.value(nullptr, 0)) << "no data, but the fields ask for 6 bytes";
  ZOT_Header::ZOT_Palette q(&m), r(&m);
  q.bits(8);
  q.channels(3);
  q.count(2);
  r.bits(8);
  r.channels(3);
  r.count(2);
  EXPECT_TRUE(q == r) << "equal sizes, both without data";
  EXPECT_TRUE(q.value(rgb.data(), 6));
  EXPECT_FALSE(q == r) << "only one has data";
  EXPECT_TRUE(q == p);
  // The fields have to be zeroed first: the same call with null and 0 was refused above while they
  // still asked for 2 * 3 = 6 bytes.
  p.bits(0);
  p.channels(0);
  p.count(0);
  EXPECT_TRUE(p.value(nullptr, 0)) << "null data with a byte count of 0 empties the palette";
  EXPECT_TRUE(p.empty());
}

TEST(Header, AssignCopiesEverythingAndFailsCleanWithoutMemory) {
  CountingManager m;
  ZOT_Header a(&m);
  describe(a, 10, 20, 8, 1, ZOT_ColorType::s_rgb());
  ZOT_Header::ZOT_Palette p(&m);
  p.bits(8);
  p.channels(3);
  p.count(4);
  uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(p.value(bytes, 12));
  ASSERT_TRUE(a.palette(p));
  {
    ZOT_Header b(&m);
    ASSERT_TRUE(b.assign(a));
    EXPECT_TRUE(b == a);
    EXPECT_NE(b.palette().data(), a.palette().data());
    ZOT_Header c(&m);
    // Only the next allocation fails, and that is the palette copy inside assign(). The width
    // still being 0 shows that the palette is copied before the plain fields are set. The create()
    // below succeeds because the failure does not repeat.
    m.memory().fail_at(1);
    EXPECT_FALSE(c.assign(a));
    EXPECT_EQ(c.width(), 0u) << "fields stay when the palette copy fails";
    EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80010000));
    ZOT_Header* d = ZOT_Header::create(&m, a);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(*d == a);
    d->release();
  }
  m.reset();
}

}  // namespace
}  // namespace zot

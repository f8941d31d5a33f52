// One-dimensional look-up tables: every (input, entry) sample type pair against a byte-level model,
// the signed offset, the record's rules, refusals and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/lut/lut.h"
#include "framework/engine/engine.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

// Describes either an image sample or a table entry. The helpers below divide bits by 8 to get
// bytes, so they work for whole-byte sizes: 8 and 16 for samples, 8 to 64 for entries.
struct Format {
  uint16_t bits;
  const ZOT_DataType* type;
};

// Table bytes with values of the entry type (floating entries hold real numbers, not random bits).
std::vector<uint8_t> random_table(Format entry, uint32_t count, std::mt19937& rng) {
  // The count is widened before the multiplication, so the byte size is worked out in 64 bits: 3
  // tables of 65536 entries at 64 bits give 1572864 bytes.
  std::vector<uint8_t> t(uint64_t{count} * entry.bits / 8);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = t.data() + uint64_t{i} * entry.bits / 8;
    // The generator yields 32 bits a call, so two draws fill the widest entry.
    uint64_t r = (uint64_t{rng()} << 32) | rng();
    // A random bit pattern could be a NaN or an infinity. Dividing a random signed integer gives a
    // finite value with a fraction instead.
    if (entry.type == ZOT_DataType::floating && entry.bits == 32) {
      float f = static_cast<float>(static_cast<int32_t>(r)) / 7.0f;
      std::memcpy(p, &f, 4);
    } else if (entry.type == ZOT_DataType::floating || entry.bits == 64) {
      // This branch also serves 64-bit entries of unknown type, so those hold doubles too. Their
      // type does not matter to the model, which copies bytes.
      double d = static_cast<double>(static_cast<int64_t>(r)) / 13.0;
      std::memcpy(p, &d, 8);
    } else {
      std::memcpy(p, &r, entry.bits / 8);
    }
  }
  return t;
}

// The expected output: each sample's entry copied from its channel's table; signed samples index
// from the most negative value.
std::vector<uint8_t> model(const std::vector<uint8_t>& image, Format in, uint16_t spp,
                           const std::vector<uint8_t>& table, uint16_t lut_channels, uint16_t entry_bits) {
  // A table needs one entry for each value a sample can take: 256 for 8-bit input and 65536 for
  // 16-bit input.
  const uint32_t in_bytes = in.bits / 8, out_bytes = entry_bits / 8, entries = 1u << in.bits;
  std::vector<uint8_t> out;
  for (uint64_t i = 0; i * in_bytes < image.size(); ++i) {
    // 16-bit samples are put together low byte first, so the bytes 0x34 0x12 give index 0x1234.
    uint32_t v = in_bytes == 1 ? image[i] : image[2 * i] | (image[2 * i + 1] << 8);
    // Flipping the top bit moves the signed range onto 0 and up. With 8 bits, 0x80 (-128) becomes
    // 0, 0x00 becomes 128 and 0x7F becomes 255.
    if (in.type == ZOT_DataType::s_integer) v ^= entries >> 1;  // two's complement to offset index
    // A single table serves all channels. Otherwise the channel follows from the running sample
    // number, which holds across rows only because they are whole pixels with no padding between
    // them.
    uint32_t c = lut_channels == 1 ? 0 : static_cast<uint32_t>(i % spp);
    // The tables lie one after another, a full table for each channel. For 8-bit input and 16-bit
    // entries, channel 2 with value 5 starts at byte (2 * 256 + 5) * 2 = 1034.
    const uint8_t* e = table.data() + (uint64_t{c} * entries + v) * out_bytes;
    out.insert(out.end(), e, e + out_bytes);
  }
  return out;
}

// Runs 4 input formats against 10 entry formats, with one shared table or one per channel, and
// with or without skipped lines: 160 combinations. The output must equal the model byte for byte,
// so floating entries need no tolerance.
TEST(Lut, EveryInputAndEntryTypeMatchesTheModel) {
  const Format inputs[] = {{8, ZOT_DataType::u_integer},
                           {16, ZOT_DataType::u_integer},
                           {8, ZOT_DataType::s_integer},
                           {16, ZOT_DataType::s_integer}};
  const Format entries[] = {{8, ZOT_DataType::u_integer},  {8, ZOT_DataType::s_integer},
                            {16, ZOT_DataType::u_integer}, {16, ZOT_DataType::s_integer},
                            {32, ZOT_DataType::u_integer}, {32, ZOT_DataType::s_integer},
                            {32, ZOT_DataType::floating},  {32, ZOT_DataType::unknown},
                            {64, ZOT_DataType::floating},  {64, ZOT_DataType::unknown}};
  // The fixed seed gives the same images and tables on each run, so a failing combination can be
  // repeated.
  std::mt19937 rng(11);
  for (Format in : inputs) {
    for (Format entry : entries) {
      for (uint16_t lut_channels : {1, 3}) {
        // 0 reads all lines. 2 leaves out every second one, which checks that a skipped line does
        // not shift the data of the lines after it.
        for (uint32_t skip_every : {0u, 2u}) {
          SCOPED_TRACE(testing::Message()
                       << "in " << in.bits << in.type->name() << " entry " << entry.bits << entry.type->name()
                       << " tables " << lut_channels << " skip " << skip_every);
          const uint32_t width = 7, height = 5, n = 1u << in.bits;
          // Declared outside the inner block so that it outlives the header and the record. Its
          // outstanding count is read after both are destroyed.
          CountingManager m;
          {
            ZOT_Header h(&m);
            describe(h, width, height, in.bits, 3, ZOT_ColorType::s_rgb(), in.type);
            std::vector<uint8_t> image(h.line_bytes() * height);
            for (auto& b : image) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> table = random_table(entry, n * lut_channels, rng);
            ZOT_LutData lut(&m);
            // The four fields must be set before value(), which checks the size of the table
            // against them.
            lut.bits = entry.bits;
            lut.channels = lut_channels;
            lut.entries = n;
            lut.data_type = entry.type;
            ASSERT_TRUE(lut.value(table.data(), table.size()));
            // The null colour argument keeps the source's colour type, which the header check
            // below confirms.
            ZOT_Engine* e = ZOT_Lut(&m).engine(test::raster_source(&m, h, image), &lut, nullptr);
            ASSERT_NE(e, nullptr) << test::status_text(m);
            EXPECT_EQ(e->header()->bits_per_sample(), entry.bits);
            EXPECT_EQ(e->header()->data_type(), entry.type);
            EXPECT_EQ(e->header()->color_type(), ZOT_ColorType::s_rgb());
            EXPECT_EQ(e->header()->line_bytes(), uint64_t{width} * 3 * entry.bits / 8);
            std::vector<uint8_t> got;
            ASSERT_TRUE(test::pull(e, &got, 0, skip_every));
            std::vector<uint8_t> kept;
            const uint64_t line = h.line_bytes();
            for (uint32_t y = 0; y < height; ++y) {
              // Mirrors the skipping done by pull. With skip_every 2 and five rows, rows 1 and 3
              // are dropped and 0, 2 and 4 go to the model.
              if (skip_every != 0 && (y + 1) % skip_every == 0) continue;
              kept.insert(kept.end(), image.begin() + y * line, image.begin() + (y + 1) * line);
            }
            EXPECT_EQ(got, model(kept, in, 3, table, lut_channels, entry.bits));
            EXPECT_TRUE(m.finish()) << test::status_text(m);
          }
          EXPECT_EQ(m.memory().outstanding(), 0);
        }
      }
    }
  }
}

TEST(Lut, SignedSamplesIndexFromTheMostNegativeValue) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 3, 1, 8, 1, ZOT_ColorType::gray(), ZOT_DataType::s_integer);
  std::vector<uint8_t> table(256);
  // An identity table makes each output byte the index that was looked up, so the result shows the
  // offset directly.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // data_type is left alone here, and the output header is still expected to report u_integer, not
  // the signed type of the image.
  ZOT_LutData lut(&m);
  lut.bits = 8;
  lut.channels = 1;
  lut.entries = 256;
  ASSERT_TRUE(lut.value(table.data(), table.size()));
  // -128, 0, 127 read entries 0, 128 and 255.
  ZOT_Engine* e = ZOT_Lut(&m).engine(test::raster_source(&m, h, {0x80, 0x00, 0x7F}), &lut, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->header()->data_type(), ZOT_DataType::u_integer) << "the entries' type";
  std::vector<uint8_t> got;
  ASSERT_TRUE(test::pull(e, &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 128, 255}));
  m.finish();
}

// The TIFF reader's CIELab shift: identity on L*, two's-complement a* and b* to codes centred on 128.
TEST(Lut, CieLabShiftCentresTheChromaChannels) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 2, 1, 8, 3, ZOT_ColorType::icc_lab());
  std::vector<uint8_t> table(3 * 256);
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(i);
    // Adds 128 modulo 256: entry 0 holds 128, entry 127 holds 255, entry 128 holds 0 and entry 255
    // holds 127. The second pixel (50, 0x7F, 0xFF) therefore becomes (50, 255, 127).
    table[256 + i] = table[512 + i] = static_cast<uint8_t>((i - 128) & 0xFF);
  }
  ZOT_LutData lut(&m);
  lut.bits = 8;
  lut.channels = 3;
  lut.entries = 256;
  ASSERT_TRUE(lut.value(table.data(), table.size()));
  ZOT_Engine* e =
      ZOT_Lut(&m).engine(test::raster_source(&m, h, {200, 0x00, 0x80, 50, 0x7F, 0xFF}), &lut, nullptr);
  std::vector<uint8_t> got;
  // The null test comes first so that a refused engine fails the assertion instead of being
  // pulled.
  ASSERT_TRUE(e != nullptr && test::pull(e, &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{200, 128, 0, 50, 255, 127}));
  m.finish();
}

TEST(LutData, ValueAndValidityRules) {
  CountingManager m;
  ZOT_LutData lut(&m);
  EXPECT_TRUE(lut.is_valid()) << "the empty record";
  // No table is the right size for a record whose fields describe none. Once the fields below ask
  // for 256 bytes, the same arguments are refused.
  EXPECT_TRUE(lut.value(nullptr, 0));
  EXPECT_TRUE(m.ok());
  lut.bits = 8;
  lut.channels = 1;
  lut.entries = 256;
  // Twice the expected size, so the 512-byte case has real memory behind it. That case shows that
  // a table too long is refused as well as one too short.
  uint8_t t[512] = {};
  struct Case {
    const uint8_t* table;
    uint64_t size;
    bool accepted;
  } cases[] = {{nullptr, 0, false}, {t, 0, false},   {nullptr, 256, false},
               {t, 255, false},     {t, 512, false}, {t, 256, true}};
  // The accepted case stands last, so the record holds a matching table when the validity checks
  // after the loop change one field at a time.
  for (const Case& c : cases) {
    m.reset();
    EXPECT_EQ(lut.value(c.table, c.size), c.accepted) << c.size;
    if (!c.accepted) {
      EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
      EXPECT_STREQ(m.status().function(), "ZOT_LutData::value()");
    }
  }
  EXPECT_TRUE(lut.is_valid());
  lut.data_type = ZOT_DataType::floating;
  EXPECT_FALSE(lut.is_valid()) << "floating entries are 32 or 64 bits";
  // Restored before the next change, so that a later failure comes from the entry count and not
  // from the type.
  lut.data_type = ZOT_DataType::u_integer;
  // One more than the 65536 values a 16-bit sample can take.
  lut.entries = 65537;
  EXPECT_FALSE(lut.is_valid());
  lut.entries = 256;
  lut.channels = 0;
  EXPECT_FALSE(lut.is_valid());
  // A size product that would wrap 32 bits is refused, not taken for a small table.
  ZOT_LutData huge(&m);
  huge.bits = 64;
  huge.channels = 65535;
  huge.entries = 65536;
  m.reset();
  // The true size is 65535 * 65536 * 8 = 34359214080 bytes, and the size passed is what remains of
  // it in 32 bits, 4294443008. A 32-bit product would match it and accept a table that t, with its
  // 512 bytes, does not hold.
  EXPECT_FALSE(huge.value(t, uint64_t{65535} * 65536 * 8 % (uint64_t{1} << 32)));
}

// One image, one record and the status expected when they are joined. A null colour asks for the
// source's own, and text is compared with the function name in the status, not with a message.
struct Refusal {
  const char* what;
  uint16_t bits, spp;
  const ZOT_DataType* type;
  bool palette;
  uint16_t lut_bits, lut_channels;
  uint32_t entries;
  const ZOT_DataType* lut_type;
  const ZOT_ColorType* colour;
  uint16_t changed_channels;  // set after value(), 0 to leave alone
  uint32_t code;
  const char* text;
};

TEST(Lut, RefusesWhatItCannotLookUp) {
  const auto u = ZOT_DataType::u_integer, s = ZOT_DataType::s_integer, f = ZOT_DataType::floating;
  // 0x80800000 is expected where the record or colour does not fit the image, and 0x81000000 where
  // the image itself is of a kind the look-up does not take: 1, 4 or 32 bits, or a palette. The
  // entry count must match exactly, so 255 and 257 both fail for 8-bit samples.
  const Refusal cases[] = {
      {"3 tables on 4 channels", 8, 4, u, false, 8, 3, 256, u, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"257 entries", 8, 1, u, false, 8, 1, 257, u, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"255 entries", 8, 1, u, false, 8, 1, 255, u, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"16-bit image, 256 entries", 16, 1, u, false, 8, 1, 256, u, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"12-bit entries", 8, 1, u, false, 12, 1, 256, u, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"1-bit image", 1, 1, u, false, 8, 1, 2, u, nullptr, 0, 0x81000000, "ZOT_Lut8xNbitsEngine::initiate()"},
      {"4-bit image", 4, 1, u, false, 8, 1, 16, u, nullptr, 0, 0x81000000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"32-bit floating image", 32, 1, f, false, 8, 1, 256, u, nullptr, 0, 0x81000000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"palette", 8, 1, u, true, 8, 1, 256, u, nullptr, 0, 0x81000000, "ZOT_Lut8xNbitsEngine::initiate()"},
      {"3 tables under gray", 8, 3, u, false, 8, 3, 256, u, ZOT_ColorType::gray(), 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"1 table, s_rgb on a gray image", 8, 1, u, false, 8, 1, 256, u, ZOT_ColorType::s_rgb(), 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"channels changed after value", 8, 3, u, false, 8, 1, 256, u, nullptr, 3, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
      {"signed 16-bit, 8-bit floating entries", 16, 1, s, false, 8, 1, 65536, f, nullptr, 0, 0x80800000,
       "ZOT_Lut8xNbitsEngine::initiate()"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    {
      ZOT_Header h(&m);
      describe(h, 4, 2, c.bits, c.spp, c.spp == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::unknown(), c.type);
      if (c.palette) {
        // Two colours of three 8-bit channels take the 6 bytes given to value(). The pixel format
        // stays 8-bit with one sample, so the palette is what sets this case apart from a plain
        // gray image.
        ZOT_Header::ZOT_Palette p(&m);
        p.bits(8);
        p.channels(3);
        p.count(2);
        uint8_t colours[6] = {};
        ASSERT_TRUE(p.value(colours, 6));
        h.color_type(ZOT_ColorType::s_rgb());
        ASSERT_TRUE(h.palette(p));
      }
      // The header has to be valid by itself, so that the refusal below can be put down to the
      // look-up.
      ASSERT_TRUE(h.is_valid());
      ZOT_LutData lut(&m);
      lut.bits = c.lut_bits;
      lut.channels = c.lut_channels;
      lut.entries = c.entries;
      lut.data_type = c.lut_type;
      // Sized from the record's own fields, so value() accepts even records that do not suit the
      // image, and the mismatch is left for the engine to find.
      std::vector<uint8_t> table(lut.expected_bytes(), 1);
      ASSERT_TRUE(lut.value(table.data(), table.size()));
      // Must come after value(): the table then holds 256 bytes while the record claims three
      // channels, 768 bytes. Set earlier, it would give a matching three-channel table and no
      // refusal.
      if (c.changed_channels != 0) lut.channels = c.changed_channels;
      ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2));
      EXPECT_EQ(ZOT_Lut(&m).engine(src, &lut, c.colour), nullptr);
      EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << test::status_text(m);
      EXPECT_STREQ(m.status().function(), c.text);
      m.finish();
    }
    // The test never releases src itself, so a count of zero also covers the source handed to an
    // engine that was refused.
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(Lut, MissingSourceOrRecordIsAnInvalidArgument) {
  CountingManager m;
  ZOT_LutData lut(&m);
  // The record has no table either, but the missing source is reported first, by the outermost
  // function. The next two calls get further before they fail, as the function names show.
  EXPECT_EQ(ZOT_Lut(&m).engine(nullptr, &lut, nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_Lut::engine()");
  m.reset();
  ZOT_Header h(&m);
  describe(h, 4, 1, 8, 1, ZOT_ColorType::gray());
  EXPECT_EQ(ZOT_Lut(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(4)), nullptr, nullptr),
            nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  EXPECT_STREQ(m.status().function(), "ZOT_LutU8xNbits::engine()");
  m.reset();
  // The fresh record passes is_valid but has no table.
  EXPECT_EQ(ZOT_Lut(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(4)), &lut, nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_Lut8xNbitsEngine::initiate()");
  m.finish();
  // The header and the record are still alive here, so neither may be holding memory from the
  // manager.
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Lut, OneTableTakesTheGivenColourWhateverTheChannelCount) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 100, 1, 8, 3, ZOT_ColorType::s_rgb());
  ZOT_LutData lut(&m);
  lut.bits = 16;
  lut.channels = 1;
  lut.entries = 256;
  std::vector<uint8_t> table(512);
  ASSERT_TRUE(lut.value(table.data(), table.size()));
  ZOT_Engine* e =
      ZOT_Lut(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(300)), &lut, ZOT_ColorType::hsl());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->header()->color_type(), ZOT_ColorType::hsl());
  std::vector<uint8_t> got;
  ASSERT_TRUE(test::pull(e, &got));
  EXPECT_EQ(got.size(), 600u) << "an 8-bit RGB line of 100 pixels through 16-bit entries";
  m.finish();
}

TEST(Lut, EveryAllocationFailureIsReportedAndLeaksNothing) {
  // The body runs again and again with allocations failing, so each step must cope with a null
  // result from the one before. The return value tells the sweep whether this run succeeded.
  test::sweep_allocation_failures([](CountingManager& m) {
    ZOT_Header h(&m);
    describe(h, 5, 3, 16, 3, ZOT_ColorType::s_rgb());
    ZOT_LutData lut(&m);
    lut.bits = 8;
    lut.channels = 3;
    lut.entries = 65536;
    std::vector<uint8_t> table(3 * 65536, 7);
    ZOT_Engine* e =
        lut.value(table.data(), table.size())
            ? ZOT_Lut(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(90)), &lut, nullptr)
            : nullptr;
    std::vector<uint8_t> got;
    // The result of pull is not checked, because a failed allocation may stop it midway. finish()
    // then decides whether the run counts as a success.
    if (e != nullptr) test::pull(e, &got);
    bool finished = m.finish();
    if (finished) {
      // The 90 source bytes are 5 * 3 pixels of three 16-bit samples, so 45 samples give 45
      // one-byte entries, all 7. Output is compared for successful runs alone, as a failed one may
      // leave it short.
      EXPECT_EQ(got, std::vector<uint8_t>(45, 7));
    }
    return finished;
  });
}

}  // namespace
}  // namespace zot

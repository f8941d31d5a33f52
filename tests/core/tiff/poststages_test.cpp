// The stages between strip decoding and the reader's result, and the strip geometry: joining strips,
// chroma up-sampling, 4-bit widening, the CIELab shift, predictor reconstruction, the combined strip
// stream, strip byte ranges and headers, and the coded strip engines of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/align/aligny.h"
#include "core/tiff/cielababshift.h"
#include "core/tiff/convertbits4to8.h"
#include "core/tiff/differencesums.h"
#include "core/tiff/readtiffcode.h"
#include "core/tiff/reconstructdiff.h"
#include "core/tiff/stripcombineinputstorage.h"
#include "core/tiff/stripsequence.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/upsamplechroma.h"
#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "support/countingmanager.h"
#include "support/memorystorage.h"
#include "support/pipeline.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::CountingManager;

std::vector<uint8_t> run(ZOT_Engine* e) {
  std::vector<uint8_t> out;
  EXPECT_NE(e, nullptr);
  if (e != nullptr) {
    EXPECT_TRUE(test::pull(e, &out));
  }
  return out;
}

ZOT_Engine* source(ZOT_Manager& m, uint32_t w, uint32_t h, uint16_t bits, uint16_t spp,
                   const ZOT_ColorType* c, const std::vector<uint8_t>& bytes,
                   const ZOT_EncodeType* encode = ZOT_EncodeType::raw(), uint32_t unit = 0) {
  ZOT_Header header(&m);
  test::describe(header, w, h, bits, spp, c);
  header.encode_type(encode);
  return test::memory_source(&m, header, bytes, unit);
}

TEST(AlignY, JoinsStripsTopToBottomAndRefusesStripsOfAnotherShape) {
  CountingManager m;
  {
    std::vector<uint8_t> a(3 * 4), b(3 * 4), c(3 * 2);
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = static_cast<uint8_t>(i), b[i] = static_cast<uint8_t>(100 + i);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(200 + i);
    ZOT_Vector<ZOT_Engine*> strips(&m);
    for (auto [bytes, h] : {std::pair{&a, 4u}, std::pair{&b, 4u}, std::pair{&c, 2u}}) {
      strips.push_back(source(m, 3, h, 8, 1, ZOT_ColorType::gray(), *bytes));
    }
    ZOT_Engine* joined = ZOT_AlignY(&m).engine(strips);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->header()->height(), 10u);
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(run(joined), expected);
  }
  EXPECT_TRUE(m.ok());
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);

  struct Case {
    uint32_t width;
    uint16_t bits;
    const char* text;
  };
  for (const Case c :
       {Case{4, 8, "ZOT_AlignYEngine::initiate()"}, Case{3, 16, "ZOT_AlignEngine::initiate()"}}) {
    CountingManager n;
    {
      ZOT_Vector<ZOT_Engine*> strips(&n);
      strips.push_back(source(n, 3, 2, 8, 1, ZOT_ColorType::gray(), std::vector<uint8_t>(6)));
      strips.push_back(source(n, c.width, 2, c.bits, 1, ZOT_ColorType::gray(), std::vector<uint8_t>(16)));
      EXPECT_EQ(ZOT_AlignY(&n).engine(strips), nullptr);
      EXPECT_EQ(static_cast<uint32_t>(n.status().code().value()), 0x81000000u);
      EXPECT_STREQ(n.status().function(), c.text);
    }
    n.finish();
    EXPECT_EQ(n.memory().outstanding(), 0);
  }
}

// Strips of 8-bit gray lines of the given widths and heights, strip k's bytes 10 * k + the byte's place in
// the strip; it counts the strips it has built.
class CountingStripMaker final : public ZOT_StripMaker {
 public:
  explicit CountingStripMaker(ZOT_Manager* manager) : ZOT_StripMaker(manager) {}
  bool initiate(std::vector<std::pair<uint32_t, uint32_t>> sizes) {
    sizes_ = std::move(sizes);
    return true;
  }
  bool on_end() override { return true; }
  ZOT_Engine* strip(uint32_t index) override {
    ++built_;
    const auto [width, height] = sizes_.at(index);
    return source(*manager(), width, height, 8, 1, ZOT_ColorType::gray(), bytes(index));
  }
  std::vector<uint8_t> bytes(uint32_t index) const {
    std::vector<uint8_t> b(uint64_t{sizes_.at(index).first} * sizes_.at(index).second);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(10 * index + i);
    return b;
  }
  uint32_t built_ = 0;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> sizes_;
};

// The strips' rows one after the other, each strip built when its first row is pulled (the first one
// for the output's header) and ended after its last, so that the engines alive stay as few at the last
// strip as at the first; strips of another width, or heights that do not add up to the output's, are
// refused when they are reached.
TEST(StripSequence, BuildsEachStripWhenItsRowsArePulledAndRefusesStripsThatDoNotFit) {
  CountingManager m;
  {
    auto* maker = create<CountingStripMaker>(&m, std::vector<std::pair<uint32_t, uint32_t>>(40, {3, 2}));
    ASSERT_NE(maker, nullptr);
    // The test holds the maker until it has looked at it; the engine holds it as well.
    ZOT_Engine* e = ZOT_StripSequence(&m).engine(maker, 0, 40, 80);
    ASSERT_NE(e, nullptr) << test::status_text(m);
    EXPECT_EQ(maker->built_, 1u);
    EXPECT_EQ(e->header()->height(), 80u);
    ZOT_SrcBuffer* reader = e->src_buffer();
    ASSERT_TRUE(reader != nullptr && reader->block_bytes(3));
    std::vector<uint8_t> rows, expected;
    std::size_t engines_at_first = 0, most_engines = 0;
    for (uint32_t row = 0; row < 80; ++row) {
      const uint8_t* line = reader->get();
      ASSERT_NE(line, nullptr) << row;
      rows.insert(rows.end(), line, line + 3);
      reader->release_unit();
      EXPECT_EQ(maker->built_, row / 2 + 1) << row;
      if (row == 0) engines_at_first = m.relation().registered();
      most_engines = std::max(most_engines, m.relation().registered());
    }
    for (uint32_t k = 0; k < 40; ++k) {
      const auto b = maker->bytes(k);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(most_engines, engines_at_first);
    EXPECT_EQ(reader->get(), nullptr);
    reader->release();
    maker->release();
  }
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);

  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // width, height of each strip
    uint32_t height;
    uint32_t code;
  };
  const Case cases[] = {
      {"a later strip of another width", {{3, 2}, {4, 2}, {3, 2}}, 6, 0x81000000u},
      {"strips of more rows than the output", {{3, 2}, {3, 2}, {3, 3}}, 6, 0x80400000u},
      {"strips of fewer rows than the output", {{3, 2}, {3, 2}, {3, 1}}, 6, 0x80400000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager n;
    {
      auto* maker = create<CountingStripMaker>(&n, c.sizes);
      ZOT_Engine* e = ZOT_StripSequence(&n).engine(maker, 0, static_cast<uint32_t>(c.sizes.size()), c.height);
      maker->release();
      ASSERT_NE(e, nullptr);
      std::vector<uint8_t> out;
      test::pull(e, &out);
      EXPECT_LT(out.size(), 3u * c.height);
      EXPECT_EQ(static_cast<uint32_t>(n.status().code().value()), c.code);
      EXPECT_EQ(std::string(n.status().function()).rfind("ZOT_StripSequenceEngine::execute()", 0), 0u)
          << n.status().function();
    }
    n.finish();
    EXPECT_EQ(n.memory().outstanding(), 0);
  }
}

TEST(UpsampleChroma, RepeatsEachUnitsChromaOverItsPixels) {
  struct Case {
    const char* name;
    int32_t kind;
    uint32_t width, height;
    std::vector<uint8_t> units;
    std::vector<uint8_t> pixels;
  };
  const std::vector<Case> cases = {
      // Width 5 takes three units a row; the sixth pixel falls in the padding and is not delivered.
      {"4:2:2 width 5",
       1,
       5,
       1,
       {1, 2, 50, 60, 3, 4, 51, 61, 5, 6, 52, 62},
       {1, 50, 60, 2, 50, 60, 3, 51, 61, 4, 51, 61, 5, 52, 62}},
      {"4:1:1 width 8", 3, 8, 1, {1, 2, 3, 4, 70, 80, 5, 6, 7, 8, 71, 81}, {1,  70, 80, 2,  70, 80, 3,  70,
                                                                            80, 4,  70, 80, 5,  71, 81, 6,
                                                                            71, 81, 7,  71, 81, 8,  71, 81}},
      // Height 3 reads two unit rows; the second row of the last unit row is never delivered.
      {"4:2:0 height 3",
       2,
       2,
       3,
       {1, 2, 3, 4, 90, 91, 5, 6, 7, 8, 92, 93},
       {1, 90, 91, 2, 90, 91, 3, 90, 91, 4, 90, 91, 5, 92, 93, 6, 92, 93}},
      // The data ends inside the second row: damaged data, the strip stops after its first row.
      {"4:2:2 short data", 1, 2, 3, {1, 2, 50, 60, 3}, {1, 50, 60, 2, 50, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    {
      ZOT_Engine* units =
          source(m, c.width, c.height, 8, 3, ZOT_ColorType::ycbcr(), c.units, ZOT_EncodeType::unknown(), 5);
      ZOT_Engine* e = ZOT_UpsampleChroma(&m).engine(units, c.kind);
      ASSERT_NE(e, nullptr) << test::status_text(m);
      EXPECT_TRUE(e->header()->is_raw());
      EXPECT_EQ(run(e), c.pixels);
    }
    EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.units.size() == 5 ? 0x80400000u : 0u);
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(ConvertBits4To8, WidensNibblesByScalingOrKeepsThemAsPaletteIndices) {
  for (const bool palette : {false, true}) {
    CountingManager m;
    {
      ZOT_Header header(&m);
      test::describe(header, 3, 1, 4, 1, palette ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray());
      if (palette) {
        ZOT_Header::ZOT_Palette p(&m);
        p.bits(8), p.channels(3), p.count(16);
        std::vector<uint8_t> rgb(48, 7);
        ASSERT_TRUE(p.value(rgb.data(), rgb.size()));
        ASSERT_TRUE(header.palette(p));
      }
      // Three samples: the odd last byte gives its high nibble only.
      ZOT_Engine* e = ZOT_ConvertBits4To8(&m).engine(test::memory_source(&m, header, {0x3C, 0xF0}));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->header()->bits_per_sample(), 8);
      EXPECT_EQ(run(e), palette ? (std::vector<uint8_t>{0x03, 0x0C, 0x0F})
                                : (std::vector<uint8_t>{0x33, 0xCC, 0xFF}));
    }
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(CielabShift, MovesAStarAndBStarFromSignedToOffsetFormAndKeepsLStarAndExtraSamples) {
  CountingManager m;
  {
    ZOT_Engine* e8 =
        cielab_ab_shift(&m, source(m, 2, 1, 8, 3, ZOT_ColorType::icc_lab(), {50, 0xF6, 0x0A, 0, 0x80, 0x7F}));
    EXPECT_EQ(run(e8), (std::vector<uint8_t>{50, 0x76, 0x8A, 0, 0x00, 0xFF}));
    // 16-bit samples in machine order: L* 0x1234 kept, a* -2 and b* 0x7FFF moved.
    ZOT_Engine* e16 = cielab_ab_shift(
        &m, source(m, 1, 1, 16, 3, ZOT_ColorType::icc_lab(), {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(run(e16), (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0x7F, 0xFF, 0xFF}));
    // Samples after b* (alpha, other extra samples) keep their values. A page with extra samples is read
    // under colour type unknown until they are split off.
    ZOT_Engine* alpha8 = cielab_ab_shift(
        &m, source(m, 2, 1, 8, 4, ZOT_ColorType::unknown(), {50, 0xF6, 0x0A, 0xF6, 0, 0x80, 0x7F, 0x80}));
    EXPECT_EQ(run(alpha8), (std::vector<uint8_t>{50, 0x76, 0x8A, 0xF6, 0, 0x00, 0xFF, 0x80}));
    ZOT_Engine* extras16 =
        cielab_ab_shift(&m, source(m, 1, 1, 16, 5, ZOT_ColorType::unknown(),
                                   {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0, 0x80}));
    EXPECT_EQ(run(extras16), (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0x7F, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0x80}));
    // One plane of a planar page: the a* and b* planes are moved; the L* plane and the planes of extra
    // samples are handed back as they are.
    ZOT_Engine* plane = source(m, 2, 1, 8, 1, ZOT_ColorType::unknown(), {0xF6, 0x0A});
    EXPECT_EQ(cielab_ab_shift(&m, plane, 0), plane);
    EXPECT_EQ(cielab_ab_shift(&m, plane, 3), plane);
    EXPECT_EQ(cielab_ab_shift(&m, plane, 4), plane);
    EXPECT_EQ(run(cielab_ab_shift(&m, plane, 1)), (std::vector<uint8_t>{0x76, 0x8A}));
    ZOT_Engine* b_plane = source(m, 2, 1, 8, 1, ZOT_ColorType::unknown(), {0x00, 0xFF});
    EXPECT_EQ(run(cielab_ab_shift(&m, b_plane, 2)), (std::vector<uint8_t>{0x80, 0x7F}));
    EXPECT_EQ(cielab_ab_shift(&m, source(m, 1, 1, 4, 3, ZOT_ColorType::icc_lab(), {0, 0})), nullptr);
  }
  EXPECT_TRUE(m.ok());
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// A pixel of thousands of samples (a few hundred bytes of file can declare that many): the shift's
// memory stays within a few of its lines, however many samples each pixel has, and only a* and b*
// move. The bound is far below one table of entries per sample (2,000 x 2^16 x 2 bytes at 16 bits).
TEST(CielabShift, PixelsOfThousandsOfSamplesCostAFewLines) {
  constexpr uint16_t kSamples = 2000;
  for (const uint16_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    CountingManager m;
    const uint64_t line = uint64_t{kSamples} * bits / 8 * 2;
    {
      std::vector<uint8_t> in(line);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<uint8_t> want = in;
      const std::size_t sample = bits / 8, pixel = sample * kSamples;
      for (std::size_t p = 0; p < 2; ++p)
        for (const std::size_t s : {1, 2}) want[p * pixel + s * sample + sample - 1] ^= 0x80;  // top bit
      ZOT_Engine* e = cielab_ab_shift(&m, source(m, 2, 1, bits, kSamples, ZOT_ColorType::unknown(), in));
      EXPECT_EQ(run(e), want);
    }
    EXPECT_TRUE(m.ok()) << m.status().function();
    EXPECT_LE(m.memory().peak_bytes(), 16 * line + 65536) << "line of " << line << " bytes";
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(ReconstructDiff, SumsDifferencesPerChannelAlongTheLine) {
  CountingManager m;
  {
    ZOT_Engine* rgb = source(m, 3, 1, 8, 3, ZOT_ColorType::s_rgb(), {10, 20, 30, 1, 1, 1, 2, 2, 2});
    EXPECT_EQ(run(ZOT_ReconstructDiff(&m).engine(rgb, false)),
              (std::vector<uint8_t>{10, 20, 30, 11, 21, 31, 13, 23, 33}));
    // Five samples a pixel and 16-bit samples, wrapping at their range.
    ZOT_Engine* five = source(m, 2, 1, 8, 5, ZOT_ColorType::unknown(), {250, 1, 2, 3, 4, 10, 1, 1, 1, 1});
    EXPECT_EQ(run(ZOT_ReconstructDiff(&m).engine(five, false)),
              (std::vector<uint8_t>{250, 1, 2, 3, 4, 4, 2, 3, 4, 5}));
    ZOT_Engine* wide = source(m, 3, 1, 16, 1, ZOT_ColorType::gray(), {0xFF, 0xFF, 0x02, 0x00, 0x00, 0x01});
    EXPECT_EQ(run(ZOT_ReconstructDiff(&m).engine(wide, true)),
              (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x00, 0x01, 0x01}));
    EXPECT_EQ(ZOT_ReconstructDiff(&m).engine(nullptr, false), nullptr);
    EXPECT_STREQ(m.status().function(), "ZOT_ReconstructDiff::engine()");
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// The byte kernel's vector rounds against its scalar twin and against the definition, for every
// pixel size, line lengths around the rounds and a long line, at every alignment of input and output.
TEST(ReconstructDiff, ByteKernelGivesTheScalarSums) {
  std::vector<uint64_t> lengths;
  for (uint64_t n = 0; n <= 70; ++n) lengths.push_back(n);
  lengths.push_back(3 * 2480);
  uint32_t seed = 12345;
  for (const uint32_t stride : {1u, 2u, 3u, 4u, 5u}) {
    for (const uint64_t n : lengths) {
      for (uint32_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE("stride " + std::to_string(stride) + ", " + std::to_string(n) + " bytes, shift " +
                     std::to_string(shift));
        std::vector<uint8_t> in(n + 4);
        for (auto& b : in) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<uint8_t> fast(n + 4, 0xC3), twin(n + 4, 0xC3), defined(n);
        difference_sums(in.data() + shift, fast.data() + 3 - shift, n, stride);
        difference_sums_scalar(in.data() + shift, twin.data() + 3 - shift, n, stride);
        ASSERT_EQ(fast, twin);
        for (uint64_t i = 0; i < n; ++i)
          defined[i] = static_cast<uint8_t>(in[shift + i] + (i >= stride ? defined[i - stride] : 0));
        ASSERT_TRUE(std::equal(defined.begin(), defined.end(), twin.begin() + 3 - shift));
      }
    }
  }
}

TEST(StripCombineInputStorage, ReadsAcrossStripBoundariesAndRewinds) {
  CountingManager m;
  {
    std::vector<uint8_t> file(64);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
    test::MemoryInput in(&m, file);
    ZOT_Vector<unsigned int> offsets(&m), counts(&m);
    offsets.push_back(10), offsets.push_back(40);
    counts.push_back(4), counts.push_back(8);
    ZOT_StripCombineInputStorage* s = ZOT_StripCombineInputStorage::create(&m, in.get(), offsets, counts);
    ASSERT_NE(s, nullptr);
    uint8_t bytes[10] = {};
    EXPECT_EQ(s->read(bytes, 10), 10);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10),
              (std::vector<uint8_t>{10, 11, 12, 13, 40, 41, 42, 43, 44, 45}));
    EXPECT_EQ(s->position(), 10);
    EXPECT_EQ(s->read(bytes, 10), 2);
    EXPECT_TRUE(s->at_end());
    EXPECT_EQ(s->size(), 12);
    EXPECT_TRUE(s->seek(3));
    EXPECT_EQ(s->get(), 13);
    EXPECT_EQ(s->get(), 40);
    EXPECT_TRUE(s->to_begin());
    EXPECT_EQ(s->get(), 10);
    s->release();

    ZOT_Vector<unsigned int> none(&m), one(&m);
    one.push_back(1);
    EXPECT_EQ(ZOT_StripCombineInputStorage::create(&m, in.get(), none, none), nullptr);
    EXPECT_EQ(ZOT_StripCombineInputStorage::create(&m, in.get(), one, none), nullptr);
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(TIFFStrip, ByteRangesStayInsideTheFile) {
  CountingManager m;
  {
    test::MemoryInput file(&m, std::vector<uint8_t>(1000));
    ZOT_TIFFInfo info(&m);
    info.compression = ZOT_TIFFAttributes::compression_none;
    for (unsigned int o : {100u, 300u, 700u}) info.strip_offsets.push_back(o);
    for (unsigned int c : {150u, 0u, 200u}) info.strip_byte_counts.push_back(c);
    struct Case {
      uint32_t offset, count;
      uint64_t start, length;
    };
    // A known count; an unknown count runs to the next strip; the last strip's runs to the end of the
    // file; a count beyond the end is cut there; an offset beyond the end gives nothing.
    for (const Case c : {Case{100, 150, 100, 150}, Case{300, 0, 300, 400}, Case{700, 0, 700, 300},
                         Case{900, 500, 900, 100}, Case{1200, 10, 1000, 0}}) {
      uint64_t start = 0, length = 0;
      tiff_strip_range(&start, &length, info, c.offset, c.count, file.get());
      EXPECT_EQ(start, c.start) << c.offset;
      EXPECT_EQ(length, c.length) << c.offset;
    }
    // An old-style JPEG page is read from the markers of its interchange stream (up to its stated end, or
    // the first strip at or after the stream) and its strips in index order; a strip of count 0 runs to
    // the next strip or the stream, whichever comes first, else to the end of the file. The range a save
    // copies runs from the stream or the strip stored first to the end of the stream as stated or of the
    // piece that ends last.
    struct JPEGCase {
      const char* name;
      uint32_t jifl;
      std::vector<unsigned int> offsets, counts;
      std::vector<unsigned int> piece_offsets, piece_counts;
      uint64_t start, length;
    };
    const std::vector<JPEGCase> jpeg_cases = {
        {"strip after the stream", 600, {700}, {300}, {100, 700}, {600, 300}, 100, 900},
        {"strip inside the stream", 1200, {700}, {300}, {100, 700}, {600, 300}, 100, 1200},
        {"counts 0, strip 1 before the stream",
         0,
         {700, 50},
         {0, 0},
         {100, 700, 50},
         {600, 1300, 50},
         50,
         1950},
        {"counts 0, strip 1 stored first after the stream",
         0,
         {900, 400},
         {0, 0},
         {100, 900, 400},
         {300, 1100, 500},
         100,
         1900},
        {"strip at the stream", 0, {100, 500}, {400, 0}, {100, 500}, {400, 1500}, 100, 1900},
    };
    test::MemoryInput big(&m, std::vector<uint8_t>(2000));
    for (const JPEGCase& c : jpeg_cases) {
      SCOPED_TRACE(c.name);
      ZOT_TIFFInfo jpeg(&m);
      jpeg.compression = ZOT_TIFFAttributes::compression_old_jpeg;
      jpeg.jpeg_interchange_format = 100;
      jpeg.jpeg_interchange_format_length = c.jifl;
      ASSERT_TRUE(jpeg.strip_offsets.assign(c.offsets.begin(), c.offsets.end()) &&
                  jpeg.strip_byte_counts.assign(c.counts.begin(), c.counts.end()));
      // A page of as many strips of 8 rows as it stores.
      jpeg.rows_per_strip = 8;
      jpeg.image_length = static_cast<uint32_t>(8 * c.offsets.size());
      const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(jpeg, big.get());
      ASSERT_NE(pieces, nullptr);
      ZOT_Vector<unsigned int> offsets(&m), counts(&m);
      ASSERT_TRUE(tiff_old_jpeg_piece_list(*pieces, SIZE_MAX, offsets, counts));
      EXPECT_EQ(std::vector<unsigned int>(offsets.begin(), offsets.end()), c.piece_offsets);
      EXPECT_EQ(std::vector<unsigned int>(counts.begin(), counts.end()), c.piece_counts);
      uint64_t start = 0, length = 0;
      tiff_old_jpeg_range(jpeg, 2000, offsets, counts, &start, &length);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(length, c.length);
      // A strip's own range is the piece it is read as.
      for (std::size_t k = 0; k < c.offsets.size(); ++k) {
        tiff_strip_range(&start, &length, jpeg, c.offsets[k], c.counts[k], big.get());
        const std::size_t piece = k + offsets.size() - c.offsets.size();
        EXPECT_EQ(start, offsets[piece]) << k;
        EXPECT_EQ(length, counts[piece]) << k;
      }
    }
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(ReadTIFFCode, GivesOneEngineAStripWithTheStripsRowsPlaneAfterPlane) {
  CountingManager m;
  {
    // A planar page of 3 planes, 10 rows in strips of 4: nine engines, plane 0's first, heights 4, 4, 2.
    test::TiffBytes t;
    std::vector<uint64_t> offsets, counts;
    for (uint32_t plane = 0; plane < 3; ++plane) {
      for (uint32_t rows : {4u, 4u, 2u}) {
        offsets.push_back(t.data(std::vector<uint8_t>(rows * 5, static_cast<uint8_t>(plane * 10 + rows))));
        counts.push_back(rows * 5);
      }
    }
    t.ifd();
    t.entry(256, 4, {5}).entry(257, 4, {10}).entry(258, 3, {8, 8, 8}).entry(259, 3, {1}).entry(262, 3, {2});
    t.entry(273, 4, offsets).entry(277, 3, {3}).entry(278, 4, {4}).entry(279, 4, counts);
    t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(284, 3, {2});
    test::MemoryInput file(&m, t.bytes());
    ZOT_TIFFInfo info(&m);
    ASSERT_TRUE(info.load(file.get(), 0u)) << test::status_text(m);
    ZOT_Vector<ZOT_Engine*> strips = ZOT_ReadTIFFCode(&m).engine(file.get(), &info);
    ASSERT_EQ(strips.size(), 9u);
    for (std::size_t i = 0; i < strips.size(); ++i) {
      const uint32_t rows = i % 3 == 2 ? 2 : 4;
      EXPECT_EQ(strips[i]->header()->height(), rows) << i;
      EXPECT_EQ(strips[i]->header()->samples_per_pixel(), 1) << i;
      EXPECT_EQ(run(strips[i]), std::vector<uint8_t>(rows * 5, static_cast<uint8_t>(i / 3 * 10 + rows))) << i;
    }
  }
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(TIFFStrip, TheHeaderOfAChromaPlaneIsTheSubsampledSize) {
  CountingManager m;
  {
    ZOT_TIFFInfo info(&m);
    test::describe(info, 9, 8, 8, 3, ZOT_ColorType::ycbcr());
    info.image_width = 9;
    info.image_length = 8;
    info.rows_per_strip = 4;
    info.samples_per_pixel = 3;
    info.photometric_interpretation = ZOT_TIFFAttributes::photometric_ycbcr;
    info.planar_configuration = ZOT_TIFFAttributes::planar_planar;
    info.ycbcr_subsampling.push_back(2), info.ycbcr_subsampling.push_back(2);
    ZOT_Header plane0(&m), plane1(&m);
    ASSERT_TRUE(tiff_strip_header(plane0, info, 0));
    ASSERT_TRUE(tiff_strip_header(plane1, info, 1));
    EXPECT_EQ(plane0.width(), 9u);
    EXPECT_EQ(plane0.height(), 4u);
    EXPECT_EQ(plane0.samples_per_pixel(), 1);
    EXPECT_EQ(plane0.color_type(), ZOT_ColorType::unknown());
    EXPECT_EQ(plane1.width(), 4u);
    EXPECT_EQ(plane1.height(), 2u);
    // A chunky subsampled page's strips hold data units, not lines.
    info.planar_configuration = ZOT_TIFFAttributes::planar_chunky;
    ZOT_Header chunky(&m);
    ASSERT_TRUE(tiff_strip_header(chunky, info, 0));
    EXPECT_EQ(chunky.encode_type(), ZOT_EncodeType::unknown());
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

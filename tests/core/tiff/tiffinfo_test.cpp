// TIFF page information: the page walk with its loop and length limits, page counting, defaults,
// and the repairs, warnings and errors of validation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffinfo.h"
#include "framework/io/fileinputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/memorystorage.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::CountingManager;
using test::MemoryInput;
using test::TiffBytes;
using A = ZOT_TIFFAttributes;

// Gives the whole status word as a number: 0 when nothing was reported, bit 31 set for an error,
// bit 30 for a warning. The tables below compare the full word, so both the severity and the kind
// of problem have to match.
uint32_t held(const ZOT_Manager& m) {
  return static_cast<uint32_t>(m.status().code().value());
}

// Loads pages by number, by IFD offset and through the base class from one storage, and checks
// that a refused load leaves the info object and the storage fit for the next load.
TEST(TIFFInfo, WalksToEveryPageInBothByteOrders) {
  for (bool big : {false, true}) {
    TiffBytes t(big);
    // The arguments are width, height, bits per sample, samples per pixel,
    // PhotometricInterpretation and Compression, the last uncompressed when left out. Each page
    // has its own width and colour, so landing on the wrong page shows up at once.
    t.page(10, 4, 8, 1, 1).page(20, 4, 8, 3, 2).page(30, 4, 1, 1, 0, 4);
    std::vector<uint8_t> bytes = t.bytes();
    // The manager stands outside the inner block because the storage and the info objects take
    // their memory from it and must be gone before its balance is read.
    CountingManager m;
    {
      MemoryInput s(&m, bytes);
      const uint32_t widths[] = {10, 20, 30};
      const ZOT_ColorType* colours[] = {ZOT_ColorType::gray(), ZOT_ColorType::s_rgb(),
                                        ZOT_ColorType::gray_reverse()};
      for (uint32_t page = 0; page < 3; ++page) {
        ZOT_TIFFInfo info(&m);
        // The three loads share one storage, which keeps its position between them, so it is put
        // back to the start before each.
        ASSERT_TRUE(s->to_begin());
        ASSERT_TRUE(info.load(s.get(), page)) << test::status_text(m);
        EXPECT_TRUE(info.loaded());
        EXPECT_EQ(info.header()->width(), widths[page]);
        // Colour types are compared by address, which works because each accessor gives the one
        // shared object of its type.
        EXPECT_EQ(info.header()->color_type(), colours[page]);
        EXPECT_EQ(info.endian(),
                  big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian);
        // The count runs from the loaded page to the end of the chain, not over the whole file: 3,
        // 2 and 1 for pages 0, 1 and 2.
        EXPECT_EQ(info.total_pages(), 3 - page);
        // A link of 0 ends the chain, so the last page reports 0 where the others give the offset
        // of the next IFD.
        EXPECT_EQ(info.next_ifd_offset(), page < 2 ? t.ifd_offset(page + 1) : 0u);
      }
      // The status is not reset between the three loads, so a word of 0 here means that none of
      // them, nor the page counts, left a warning.
      EXPECT_EQ(held(m), 0u) << test::status_text(m);

      ZOT_TIFFInfo info(&m);
      ASSERT_TRUE(s->seek(0));
      // Page numbers start at 0, so 3 is the first one past the end of this chain. The refused
      // load must clear the object and put the storage back to position 0.
      EXPECT_FALSE(info.load(s.get(), 3u));
      EXPECT_EQ(held(m), 0x80800000u);
      EXPECT_STREQ(m.status().function(), "ZOT_TIFFInfo::load()");
      EXPECT_EQ(s->position(), 0);
      EXPECT_FALSE(info.loaded());
      EXPECT_EQ(info.total_pages(), 0u);
      m.reset();

      // The offset form and the format information's own load.
      ASSERT_TRUE(
          info.load(s.get(), t.ifd_offset(1),
                    big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian));
      // This load went straight to the second IFD without passing the file header, which is why
      // the byte order had to be handed in. Counting from there finds the pages of width 20 and
      // 30.
      EXPECT_EQ(info.header()->width(), 20u);
      EXPECT_EQ(info.total_pages(), 2u);
      ASSERT_TRUE(s->seek(0));
      // The call goes through the base class, as from a caller that knows only the format
      // interface. It takes no page number and gives the first page, replacing the second one that
      // the object held.
      ZOT_FormatInfo& format = info;
      ASSERT_TRUE(format.load(s.get()));
      EXPECT_TRUE(info.loaded());
      EXPECT_EQ(info.header()->width(), 10u);
      EXPECT_STREQ(info.format_key(), "tiff");
      EXPECT_FALSE(info.is_tiled());
    }
    // Read once the inner block has closed, since the storage and the info objects still hold
    // memory until their destructors run.
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

// A broken chain is judged by what was asked: loading a page behind the break is an error, while
// counting pages from a good one gives the pages reached and a warning. The two words of a row
// differ just in their severity bits, as in 0x80200000 and 0x40200000.
TEST(TIFFInfo, NeverFollowsAChainForeverAndCountsOnlyReadablePages) {
  struct Case {
    const char* what;
    // Changes the links of three good pages: link() joins one page to another by index, next()
    // writes a raw offset. With link(1, 0) the walk meets pages 0 and 1, then page 0 again, so
    // page 2 is refused and 2 pages are counted although the third is still in the file.
    std::function<void(TiffBytes&)> chain;
    uint32_t load_page;  // a page whose load is refused
    uint32_t load_word;
    uint32_t pages;  // counted after page 0
    uint32_t count_word;
    const char* count_text;
  } cases[] = {
      {"second IFD back to the first", [](TiffBytes& t) { t.link(1, 0); }, 2, 0x80200000, 2, 0x40200000,
       "ZOT_TIFFInfo::total_pages()"},
      {"an IFD linking to itself", [](TiffBytes& t) { t.link(0, 0); }, 1, 0x80200000, 1, 0x40200000,
       "ZOT_TIFFInfo::total_pages()"},
      {"third IFD back to the second", [](TiffBytes& t) { t.link(2, 1); }, 3, 0x80200000, 3, 0x40200000,
       "ZOT_TIFFInfo::total_pages()"},
      {"a link past the end of the file", [](TiffBytes& t) { t.next(1, 1u << 24); }, 2, 0x80400000, 2,
       0x40400000, "ZOT_TIFFInfo::total_pages() - broken IFD chain"},
      {"a link with bit 31 set", [](TiffBytes& t) { t.next(0, 0x80000010); }, 1, 0x80400000, 1, 0x40400000,
       "ZOT_TIFFImageFileDirectory::next_ifd_offset() - invalid offset"},
  };
  for (const Case& c : cases) {
    TiffBytes t;
    // The pages are alike and sound, so the changed link is the sole cause of the refusal and of
    // the count.
    t.page(8, 8, 8, 1, 1).page(8, 8, 8, 1, 1).page(8, 8, 8, 1, 1);
    c.chain(t);
    std::vector<uint8_t> bytes = t.bytes();
    CountingManager m;
    {
      MemoryInput s(&m, bytes);
      ZOT_TIFFInfo info(&m);
      EXPECT_FALSE(info.load(s.get(), c.load_page)) << c.what;
      EXPECT_EQ(held(m), c.load_word) << c.what << " " << test::status_text(m);
      // A refused load puts the storage back where it was found, and the load of page 0 below
      // depends on that, as nothing rewinds in between.
      EXPECT_EQ(s->position(), 0) << c.what;
      // Clears the error of the refused load; otherwise the word checked after the count would
      // still be that one.
      m.reset();
      // Page 0 loads in each row, even where its own link is the broken one: a bad link costs the
      // pages behind it, not the page that holds it.
      ASSERT_TRUE(info.load(s.get(), 0u)) << c.what << " " << test::status_text(m);
      EXPECT_EQ(info.total_pages(), c.pages) << c.what;
      EXPECT_EQ(held(m), c.count_word) << c.what;
      EXPECT_STREQ(m.status().function(), c.count_text) << c.what;
    }
    EXPECT_EQ(m.memory().outstanding(), 0) << c.what;
  }
}

// The limit bounds the walk where the chain has neither a loop nor a bad offset to stop it.
TEST(TIFFInfo, StopsAtThePageLimit) {
  // One real page, then a chain of empty IFDs longer than the limit.
  TiffBytes t;
  t.page(8, 8, 8, 1, 1);
  // With the real page the chain has max_pages + 5 IFDs, so a count of exactly max_pages can come
  // from the limit alone and not from the chain's end.
  for (uint32_t i = 0; i < ZOT_TIFFInfo::max_pages + 4; ++i) t.ifd();
  std::vector<uint8_t> bytes = t.bytes();
  CountingManager m;
  {
    MemoryInput s(&m, bytes);
    ZOT_TIFFInfo info(&m);
    ASSERT_TRUE(info.load(s.get(), 0u));
    EXPECT_EQ(info.total_pages(), ZOT_TIFFInfo::max_pages);
    // The same kind of status as the 0x81000000 of the load below, but as a warning: the count is
    // cut short and still usable.
    EXPECT_EQ(held(m), 0x41000000u);
    m.reset();
    ASSERT_TRUE(s->to_begin());
    // Page numbers start at 0, so max_pages is the first number beyond the limit, although the
    // file does hold an IFD there.
    EXPECT_FALSE(info.load(s.get(), ZOT_TIFFInfo::max_pages));
    EXPECT_EQ(held(m), 0x81000000u);
    m.reset();
    // The last page within the limit is found (and refused only for being empty).
    ASSERT_TRUE(s->to_begin());
    EXPECT_FALSE(info.load(s.get(), ZOT_TIFFInfo::max_pages - 1));
    EXPECT_EQ(held(m), 0x80200000u);
    // The directory was read before validation refused the page, which shows that the walk really
    // arrived at this IFD and did not stop short of it.
    EXPECT_EQ(info.directory()->directory() != nullptr, true);
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
  // Bounds what the walk may hold at one time, so that its memory does not run away with a long
  // chain.
  EXPECT_LT(m.memory().peak_bytes(), uint64_t{16} << 20);
}

// Damage to the structure or to a field the page needs refuses the load with an error; damage to a
// field it can do without leaves a warning and a loaded page. In either case the size of a claimed
// count must not turn into memory taken.
TEST(TIFFInfo, RefusesDamagedStructuresWithTheirStatusWords) {
  struct Case {
    const char* what;
    // Builds the bytes anew at each call, as each case is run twice, once for each kind of
    // storage.
    std::function<std::vector<uint8_t>()> file;
    uint32_t page;
    uint32_t word;
    const char* text;
  } cases[] = {
      {"truncated header",
       [] {
         // Five of the header's eight bytes: the byte order mark, the version 42, and the first
         // byte of the four-byte offset.
         return std::vector<uint8_t>{'I', 'I', 42, 0, 8};
       },
       0, 0x80400000, "ZOT_TIFFImageFileHeaderload()"},
      {"empty file", [] { return std::vector<uint8_t>{}; }, 0, 0x80400000, "ZOT_TIFFImageFileHeaderload()"},
      {"BigTIFF", [] { return TiffBytes().version(43).page(8, 8, 8, 1, 1).bytes(); }, 0, 0x81000000,
       "ZOT_TIFFImageFileHeader::load() - BigTIFF"},
      {"first IFD offset with bit 31 set",
       [] { return TiffBytes().first_offset(0x80000008).page(8, 8, 8, 1, 1).bytes(); }, 0, 0x80400000,
       "ZOT_TIFFImageFileHeader::load() - invalid offset"},
      {"first IFD past the end",
       [] { return TiffBytes().first_offset(1u << 20).page(8, 8, 8, 1, 1).bytes(); }, 0, 0x80400000,
       "ZOT_TIFFImageFileDirectory::load()"},
      {"more entries than the limit",
       [] {
         TiffBytes t;
         t.page(8, 8, 8, 1, 1);
         // Tags 40000 to 41024 differ from one another and lie above the page's own, so all 1025
         // entries add to its count and none stands in for a field the page needs.
         for (uint16_t i = 0; i < 1025; ++i) t.entry(static_cast<uint16_t>(40000 + i), 3, {1});
         return t.bytes();
       },
       0, 0x81000000, "ZOT_TIFFImageFileDirectory::load()"},
      {"an entry count the file cannot hold",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).entry_count(0, 900).bytes(); }, 0, 0x80400000,
       "ZOT_TIFFImageFileDirectory::load()"},
      {"directory loop",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).page(8, 8, 8, 1, 1).link(1, 0).bytes(); }, 2, 0x80200000,
       "ZOT_TIFFInfo::load()"},
      {"link past the end", [] { return TiffBytes().page(8, 8, 8, 1, 1).next(0, 1u << 20).bytes(); }, 1,
       0x80400000, "ZOT_TIFFImageFileDirectory::skip()"},
      {"StripOffsets with a huge count",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).without(273).raw_entry(273, 4, 0x40000000, 8).bytes(); },
       0, 0x80200000, "ZOT_TIFFInfo::validate() - not enough # of strips."},
      {"StripOffsets whose values lie past the end",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).without(273).raw_entry(273, 4, 2, 1u << 20).bytes(); }, 0,
       0x80200000, "ZOT_TIFFInfo::validate() - not enough # of strips."},
      {"ImageWidth of a bad type",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).without(256).raw_entry(256, 17, 1, 8).bytes(); }, 0,
       0x80200000,
       "ZOT_TIFFInfo::validate() - some MUST tags(ImageWidth, ImageLength, PhotometricInterpretation, etc.) "
       "don't exist.can't process any more!"},
      // Damaged fields the page can do without are warnings.
      {"BitsPerSample with a huge count",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).without(258).raw_entry(258, 3, 0xFFFFFFFF, 8).bytes(); },
       0, 0x40200000, "ZOT_TIFFTagGetter::get_values()"},
      {"a value block reaching past 2 GiB",
       [] { return TiffBytes().page(8, 8, 8, 1, 1).raw_entry(274, 3, 100, 0x7FFFFFF0).bytes(); }, 0,
       0x40200000, "ZOT_TIFFTagGetter::get_values()"},
  };
  // Over a memory storage and over a file storage, whose positioning differs at the edges.
  for (bool file : {false, true}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> bytes = c.file();
      // The process number keeps test processes running side by side from writing over each
      // other's file. Within one process the name is reused, and each case removes its file at the
      // end.
      std::string path = test::temp_path("damaged-" + std::to_string(getpid()) + ".tif");
      ASSERT_TRUE(test::write_file(path, bytes));
      CountingManager m;
      {
        MemoryInput memory(&m, bytes);
        // The two storages are owned differently: the file storage is created here and must be
        // released below, while the memory storage belongs to the MemoryInput and must not be.
        ZOT_InputStorage* s = file ? ZOT_FileInputStorage::create(&m, path.c_str()) : memory.get();
        ASSERT_NE(s, nullptr);
        ZOT_TIFFInfo info(&m);
        bool loaded = info.load(s, c.page);
        // Bit 31 alone decides: a row with an error word must fail to load, and a row with a
        // warning word must load.
        EXPECT_EQ(loaded, (c.word & 0x80000000u) == 0) << c.what;
        EXPECT_EQ(held(m), c.word) << c.what << (file ? " (file) " : " ") << test::status_text(m);
        EXPECT_STREQ(m.status().function(), c.text) << c.what;
        // Only a refused load promises the starting position; after a successful one the position
        // is not checked.
        if (!loaded) {
          EXPECT_EQ(s->position(), 0) << c.what;
        }
        // Released after the last look at its position and before the memory balance is read,
        // where it would count as a leak.
        if (file) s->release();
      }
      EXPECT_EQ(m.memory().outstanding(), 0) << c.what;
      // The claimed counts have to be checked against the file before memory is taken. The
      // StripOffsets row claims 0x40000000 values of 4 bytes, which is 4 GiB and wraps to 0 in 32
      // bits, so a product kept in 32 bits would look harmless.
      EXPECT_LT(m.memory().peak_bytes(), uint64_t{1} << 20) << c.what;
      std::remove(path.c_str());
    }
  }
}

// What a row must leave behind. A word of 0 goes with an empty text, as nothing was reported.
struct Expect {
  bool loaded;
  uint32_t word;     // the status held after the load (the first warning, or the error)
  const char* text;  // its text
};

// One row of the validation table: a page changed from a complete one, and what the load gives.
struct Row {
  const char* what;
  // Fills an empty TiffBytes. A field is replaced by taking it out with without() and then adding
  // it with entry(), so a row differs from a complete page in just the fields it names.
  std::function<void(TiffBytes&)> page;
  Expect expect;
  // Looks at the repaired values after a load that should succeed; null where the status alone
  // tells enough.
  std::function<void(const ZOT_TIFFInfo&)> check;
};

// The kind of status most rows give. They differ in severity alone; a row that gives another kind,
// such as missing strip data, writes its word out.
constexpr uint32_t kWarn = 0x40200000;
constexpr uint32_t kError = 0x80200000;

TEST(TIFFInfo, ValidationRepairsWarnsAndRefusesAsItsTableSays) {
  const Row rows[] = {
      {"a complete page",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1); },
       {true, 0, ""},
       [](const ZOT_TIFFInfo& i) {
         EXPECT_EQ(i.orientation, A::orientation_top_left);
         EXPECT_EQ(i.resolution_unit, A::resolution_unit_inch);
         // This unit has its own numbering: inches are 2 in the ResolutionUnit tag but 1 here,
         // while centimetres are 3 in both, as the last row shows.
         EXPECT_EQ(i.resolution().unit(), 1);
         EXPECT_EQ(i.resolution().x_resolution(), 72.0);
       }},
      {"bilevel page without PhotometricInterpretation",
       [](TiffBytes& t) { t.page(8, 4, 1, 1, 0, 4).without(262); },
       {true, kWarn, "ZOT_TIFFInfo::set_default()"},
       [](const ZOT_TIFFInfo& i) {
         // The missing value is chosen from the samples: a single 1-bit sample becomes WhiteIsZero
         // and so reversed gray, and in the next two rows three samples become RGB and four CMYK.
         EXPECT_EQ(i.photometric_interpretation, A::photometric_white_is_zero);
         EXPECT_EQ(i.header()->color_type(), ZOT_ColorType::gray_reverse());
       }},
      {"three samples without PhotometricInterpretation",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 2).without(262); },
       {true, kWarn, "ZOT_TIFFInfo::set_default()"},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.photometric_interpretation, A::photometric_rgb); }},
      {"four samples without PhotometricInterpretation",
       [](TiffBytes& t) { t.page(8, 4, 8, 4, 2).without(262); },
       {true, kWarn, "ZOT_TIFFInfo::set_default()"},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.header()->color_type(), ZOT_ColorType::cmyk()); }},
      {"no samples, bits or orientation",
       [](TiffBytes& t) { t.page(8, 4, 1, 1, 0).without(277).without(258); },
       {true, 0, ""},
       [](const ZOT_TIFFInfo& i) {
         // One sample of one bit is what the TIFF standard assumes when these fields are absent,
         // so filling them in is no repair and leaves no warning.
         EXPECT_EQ(i.samples_per_pixel, 1);
         ASSERT_EQ(i.bits_per_sample.size(), 1u);
         EXPECT_EQ(i.bits_per_sample[0], 1);
       }},
      {"RGB without SamplesPerPixel: one BitsPerSample entry per sample",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 2).without(277); },
       {true, kWarn, "ZOT_TIFFInfo::set_default() - no SamplesPerPixel."},
       [](const ZOT_TIFFInfo& i) {
         // The three BitsPerSample values set the count. The standard's default of 1 would
         // contradict both them and the RGB photometric value, hence the warning.
         EXPECT_EQ(i.samples_per_pixel, 3);
         EXPECT_EQ(i.header()->color_type(), ZOT_ColorType::s_rgb());
       }},
      {"no XResolution",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(282); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - no XResolution."},
       nullptr},
      {"no YResolution",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(283); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - no YResolution."},
       nullptr},
      {"no ImageWidth",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(256); },
       {false, kError,
        "ZOT_TIFFInfo::validate() - some MUST tags(ImageWidth, ImageLength, PhotometricInterpretation, etc.) "
        "don't exist.can't process any more!"},
       nullptr},
      {"palette without ColorMap",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 3); },
       {false, kError, "ZOT_TIFFInfo::validate() - not found colormap."},
       nullptr},
      {"palette with more colours than its bits",
       [](TiffBytes& t) { t.page(8, 4, 4, 1, 3).entry(320, 3, std::vector<uint64_t>(60, 0xFF00)); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - too many entries of colormap."},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.header()->palette().count(), 16u); }},
      {"RGB with two samples",
       [](TiffBytes& t) { t.page(8, 4, 8, 2, 2); },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid SamplesPerPixel."},
       nullptr},
      {"RGB with four samples and no ExtraSamples",
       [](TiffBytes& t) { t.page(8, 4, 8, 4, 2); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - invalid SamplesPerPixel or ExtraSample."},
       [](const ZOT_TIFFInfo& i) {
         // RGB uses three of the four samples, which leaves one extra of unspecified meaning. The
         // colour type becomes unknown, yet the header keeps all four samples so that the pixel
         // size stays right.
         ASSERT_EQ(i.extra_samples.size(), 1u);
         EXPECT_EQ(i.extra_samples[0], A::extra_sample_unspecified);
         EXPECT_EQ(i.header()->color_type(), ZOT_ColorType::unknown());
         EXPECT_EQ(i.header()->samples_per_pixel(), 4);
       }},
      {"gray with three samples but one BitsPerSample",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 1).without(258).entry(258, 3, {8}); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - invalid SamplesPerPixel or ExtraSample."},
       [](const ZOT_TIFFInfo& i) {
         // The single BitsPerSample value outweighs the count of three, so the page becomes plain
         // gray. The gray and alpha row below keeps its second sample as an extra instead.
         EXPECT_EQ(i.samples_per_pixel, 1);
         EXPECT_TRUE(i.extra_samples.empty());
       }},
      {"RGB with one BitsPerSample",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 2).without(258).entry(258, 3, {8}); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - invalid BitsPerSample."},
       [](const ZOT_TIFFInfo& i) {
         // The one value given is spread over all three samples.
         ASSERT_EQ(i.bits_per_sample.size(), 3u);
         EXPECT_EQ(i.bits_per_sample[2], 8);
       }},
      {"gray and alpha without ExtraSamples",
       [](TiffBytes& t) { t.page(8, 4, 8, 2, 1); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - invalid SamplesPerPixel or ExtraSample."},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.extra_samples.size(), 1u); }},
      {"PlanarConfiguration 3",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).entry(284, 3, {3}); },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid planar-configuration."},
       nullptr},
      {"planar CCITT with two samples",
       [](TiffBytes& t) {
         // Two strip offsets give each plane its strip, and ExtraSamples accounts for the second
         // sample, so the pairing of compression 4 with separate planes is what gets refused.
         t.page(8, 4, 1, 2, 0, 4).entry(284, 3, {2}).entry(338, 3, {0}).without(273).entry(273, 4, {8, 8});
       },
       {false, kError,
        "ZOT_TIFFInfo::validate() - invalid combination of compression and planar-configuration."},
       nullptr},
      {"RowsPerStrip above ImageLength",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(278).entry(278, 3, {9}); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - no RowsPerStrip."},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.rows_per_strip, 4u); }},
      {"RowsPerStrip 0",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(278).entry(278, 3, {0}); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - RowsPerStrip is 0."},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.rows_per_strip, 4u); }},
      {"no RowsPerStrip and no StripByteCounts",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(278).without(279); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - no StripByteCounts."},
       [](const ZOT_TIFFInfo& i) {
         // Without RowsPerStrip the whole image is one strip of 4 rows, and a byte count of 0 is
         // put in for the missing one so that the list still matches the strips.
         EXPECT_EQ(i.rows_per_strip, 4u);
         ASSERT_EQ(i.strip_byte_counts.size(), 1u);
         EXPECT_EQ(i.strip_byte_counts[0], 0u);
       }},
      {"fewer strips than the rows need",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(278).entry(278, 3, {1}); },
       {false, kError, "ZOT_TIFFInfo::validate() - not enough # of strips."},
       nullptr},
      {"planar page with strips for one plane",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 2).entry(284, 3, {2}); },
       {false, kError, "ZOT_TIFFInfo::validate() - not enough # of strips."},
       nullptr},
      {"fewer StripByteCounts than StripOffsets",
       [](TiffBytes& t) {
         // Four rows at 2 a strip need 2 strips. Both offsets are given, but the page keeps its
         // single byte count.
         t.page(8, 4, 8, 1, 1).without(273).entry(273, 4, {8, 8}).without(278).entry(278, 3, {2});
       },
       {true, kWarn, "ZOT_TIFFInfo::validate() - not enough # of StripByteCounts."},
       [](const ZOT_TIFFInfo& i) {
         // The count given stays in front and the list is filled up with 0 to one entry for each
         // offset.
         ASSERT_EQ(i.strip_byte_counts.size(), 2u);
         EXPECT_EQ(i.strip_byte_counts[1], 0u);
       }},
      {"uncompressed strip past the end of the file",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).without(279).entry(279, 4, {1u << 20}); },
       {true, 0x40400000, "ZOT_TIFFInfo::validate() - lacking data."},
       nullptr},
      {"compressed strip past the end of the file is not checked",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1, 5).without(279).entry(279, 4, {1u << 20}); },
       {true, 0, ""},
       nullptr},
      {"raw YCbCr without YCbCrSubSampling, full-size strip",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 6); },
       {true, kWarn, "ZOT_TIFFInfo::validate() - no YCbCrSubSampling."},
       [](const ZOT_TIFFInfo& i) {
         // The strip's size decides here: 8 x 4 pixels of 3 full samples take 96 bytes, where 2x2
         // subsampling would take 32 + 8 + 8 = 48. The standard's default of 2x2 would misread
         // such a strip, so 1x1 is used and a warning left.
         ASSERT_EQ(i.ycbcr_subsampling.size(), 2u);
         EXPECT_EQ(i.ycbcr_subsampling[0], 1);
         EXPECT_FALSE(i.is_subsampled());
       }},
      {"compressed YCbCr without YCbCrSubSampling",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 6, 5); },
       {true, 0, ""},
       [](const ZOT_TIFFInfo& i) {
         // The length of compressed data does not show the subsampling, so the standard's default
         // of 2x2 holds, without a warning.
         ASSERT_EQ(i.ycbcr_subsampling.size(), 2u);
         EXPECT_EQ(i.ycbcr_subsampling[1], 2);
         EXPECT_TRUE(i.is_subsampled());
       }},
      {"YCbCrSubSampling with one value",
       [](TiffBytes& t) { t.page(8, 4, 8, 3, 6).entry(530, 3, {2}); },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid size for YCbCrSubSampling."},
       nullptr},
      {"YCbCr 2x2 on an odd width",
       [](TiffBytes& t) {
         // 101 is not a multiple of the horizontal factor 2, so the last chroma sample would cover
         // half a block.
         t.page(101, 4, 8, 3, 6, 5).entry(530, 3, {2, 2});
       },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid width or height for subsampled image."},
       nullptr},
      {"YCbCr 2x2 on an odd width in JPEG",
       [](TiffBytes& t) {
         // The same odd width passes under compression 7, because a JPEG stream pads its last
         // blocks itself.
         t.page(101, 4, 8, 3, 6, 7).entry(530, 3, {2, 2});
       },
       {true, 0, ""},
       nullptr},
      {"YCbCr with a zero factor",
       [](TiffBytes& t) {
         // A factor of 0 is refused with the same text as a size that does not fit; it must be
         // caught before anything is divided by it.
         t.page(8, 4, 8, 3, 6, 5).entry(530, 3, {0, 2});
       },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid width or height for subsampled image."},
       nullptr},
      {"JPEG of 4 bits",
       [](TiffBytes& t) { t.page(8, 4, 4, 1, 1, 7); },
       {false, kError, "ZOT_TIFFInfo::validate() - invalid BitsPerSample for JPEG."},
       nullptr},
      // Loaded as a page the reader does not decode, wherever it stands in its file.
      {"old JPEG whose interchange format starts after the strip",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1, 6).entry(513, 4, {1u << 20}); },
       {true, kWarn,
        "ZOT_TIFFInfo::validate() - SOS exists before SOI (JPEG).sorry, now can't read in this case."},
       nullptr},
      {"old JPEG whose interchange format ends before the strip",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1, 6).entry(513, 4, {0}).entry(514, 4, {2}); },
       {true, kWarn,
        "ZOT_TIFFInfo::validate() - JPEGInterchangeFormatLength's value is not equal to the size of "
        "JPEG-Data(marker + code). maybe its's equal to size of markers before SOS. but no problem!"},
       nullptr},
      {"a damaged tag is a warning and keeps the default",
       [](TiffBytes& t) { t.page(8, 4, 8, 1, 1).raw_entry(274, 3, 3, 1u << 20); },
       {true, kWarn, "ZOT_TIFFTagGetter::get_values()"},
       [](const ZOT_TIFFInfo& i) { EXPECT_EQ(i.orientation, A::orientation_top_left); }},
      {"resolutions in centimetres",
       [](TiffBytes& t) {
         // Type 5 is a fraction, written as numerator and denominator: 300 / 2 gives 150 pixels
         // per centimetre. The value is kept in the file's unit and not turned into inches.
         t.page(8, 4, 8, 1, 1).without(282).without(296).entry(282, 5, {300, 2}).entry(296, 3, {3});
       },
       {true, 0, ""},
       [](const ZOT_TIFFInfo& i) {
         EXPECT_EQ(i.resolution().x_resolution(), 150.0);
         EXPECT_EQ(i.resolution().unit(), 3);
       }},
  };
  for (const Row& row : rows) {
    TiffBytes t;
    row.page(t);
    std::vector<uint8_t> bytes = t.bytes();
    CountingManager m;
    {
      MemoryInput s(&m, bytes);
      ZOT_TIFFInfo info(&m);
      EXPECT_EQ(info.load(s.get(), 0u), row.expect.loaded) << row.what << " " << test::status_text(m);
      EXPECT_EQ(held(m), row.expect.word) << row.what << " " << test::status_text(m);
      EXPECT_STREQ(m.status().function(), row.expect.text) << row.what;
      // An ASSERT that fails inside a check leaves just that lambda, so the remaining rows are
      // still run.
      if (row.expect.loaded && row.check) row.check(info);
      if (!row.expect.loaded) {
        EXPECT_EQ(s->position(), 0) << row.what;
      }
    }
    EXPECT_EQ(m.memory().outstanding(), 0) << row.what;
  }
}

// A page whose samples no raster holds is counted as a page: its image request answers for it, and the
// file's other pages are reached from it.
TEST(TIFFInfo, CountsThePagesFromAPageThatCannotBeShown) {
  TiffBytes t;
  // The first page has 12 bits per sample, the second an ordinary 8. Counting starts on the first,
  // so it has to get past it to reach 2.
  std::vector<uint8_t> bytes = t.page(8, 4, 12, 1, 1).page(8, 4, 8, 1, 1).bytes();
  CountingManager m;
  MemoryInput s(&m, bytes);
  ZOT_TIFFInfo info(&m);
  ASSERT_TRUE(info.load(s.get(), 0u));
  // Loading and being showable are separate answers: the load succeeds without a warning, and the
  // header alone says that no raster fits.
  EXPECT_FALSE(info.header()->is_valid());
  EXPECT_EQ(info.total_pages(), 2u);
  EXPECT_EQ(held(m), 0u);
}

// Runs the same loads again and again, failing a later allocation each time. Wherever the failure
// falls, it must be reported as an error and nothing may stay allocated.
TEST(TIFFInfo, SurvivesEveryAllocationFailure) {
  TiffBytes t;
  // The pages are chosen to make many kinds of allocation: a full colour map of 3 x 256 = 768
  // values for 8 bits, a text field, and a second page for the walk to reach.
  std::vector<uint8_t> bytes = t.page(8, 4, 8, 1, 3)
                                   .entry(320, 3, std::vector<uint64_t>(768, 0x1234))
                                   .ascii(305, "maker")
                                   .page(8, 4, 8, 3, 2)
                                   .bytes();
  for (uint64_t k = 1;; ++k) {
    CountingManager m;
    bool loaded = false;
    {
      MemoryInput s(&m, bytes);
      ZOT_TIFFInfo info(&m);
      // Set after the storage and the info object are built, so that the failure falls in the
      // loads and the count, not in setting up the test.
      m.memory().fail_at(k);
      // The steps stop at the first that fails. The count is compared with 2 because total_pages()
      // has no failure result of its own; a short count is how a failure shows there.
      loaded = info.load(s.get(), 0u) && info.total_pages() == 2 && s->to_begin() && info.load(s.get(), 1u);
      if (!loaded) {
        EXPECT_TRUE(m.status().code().is_error()) << k;
      }
    }
    // Memory must balance in the failing rounds too, so whatever a load had built up before the
    // failure has to be given back.
    EXPECT_EQ(m.memory().outstanding(), 0) << k;
    if (m.memory().failures() == 0) break;  // the k-th allocation was never reached
    // Ends the test with a failure if the rounds never get past the last allocation, as the loop
    // has no other bound.
    ASSERT_LT(k, 1000u);
  }
}

}  // namespace
}  // namespace zot

// TIFF-FX pages: the GlobalParametersIFD, the profile checks as a table of pages that fit or do not,
// the black-and-white rule, and the JBIG page check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvextension/tifffx/tifffxinfo.h"
#include "support/countingmanager.h"
#include "support/memorystorage.h"
#include "support/tiffbytes.h"

namespace zot {
namespace {

using test::CountingManager;
using test::MemoryInput;
using test::TiffBytes;
using A = ZOT_TIFFAttributes;

// Loads TIFF files built in memory through ZOT_TIFFFXInfo and checks how it judges a page against
// the fax profile named in the file's global parameters. Builder functions return closures that
// add entries to a TiffBytes, and fx_file runs a page closure and an optional global closure to
// get the bytes. One test walks a table of such files and compares the load result, the status
// word and its text. The other tests read the global parameters back and point tag 400 at a place
// that cannot be read. Status is kept in the manager, so it has to be examined before the manager
// is reset.
uint32_t held(const ZOT_Manager& m) {
  return static_cast<uint32_t>(m.status().code().value());
}

using Build = std::function<void(TiffBytes&)>;

// A file of one page and, when `global` is given, a GlobalParametersIFD (named by tag 400) made of
// the entries it adds.
std::vector<uint8_t> fx_file(const Build& page, const Build& global, bool big = false) {
  // Lays the file out with `offset` as the value of tag 400 and returns the bytes with the place
  // where the second IFD landed. The offset is one 32-bit value, so the entry takes the same room
  // whether it holds 0 or the real place, and the second run lands where the first did.
  auto build = [&](uint32_t offset) {
    TiffBytes t(big);
    page(t);
    if (global) {
      t.entry(400, 13, {offset}).next(0, 0);
      t.ifd();
      global(t);
    }
    std::vector<uint8_t> bytes = t.bytes();
    return std::make_pair(bytes, global ? t.ifd_offset(1) : 0u);
  };
  // The GlobalParametersIFD's offset is known once the file is laid out; the layout does not change.
  return build(build(0).second).first;
}

// Global parameters: FaxProfile, then CodingMethods unless it is ~0u.
Build profile(uint32_t fax_profile, uint32_t coding = ~0u, uint32_t t82 = 0) {
  // The arguments are captured by value because the closure runs inside fx_file, after profile()
  // has returned.
  return [=](TiffBytes& t) {
    t.entry(402, 1, {fax_profile});
    // ~0u leaves the tag out, which is a different file from one with a CodingMethods of 0. A
    // `t82` of 0 likewise leaves T82Options out.
    if (coding != ~0u) t.entry(403, 4, {coding});
    if (t82 != 0) t.entry(435, 4, {t82});
  };
}

// A bilevel fax page: WhiteIsZero, 204 x 196 dpi, the given width and compression.
Build fax_page(uint32_t width, uint16_t compression, uint32_t options = 0, uint16_t bits = 1) {
  return [=](TiffBytes& t) {
    // page() brings resolution entries of its own, so they are taken out before the unequal pair
    // goes in; otherwise tags 282 and 283 would stand twice.
    t.page(width, 8, bits, 1, 0, compression).without(282).without(283);
    t.entry(282, 5, {204, 1}).entry(283, 5, {196, 1});
    // Only the options tag that belongs to the compression is written: T4Options for 3, T6Options
    // for 4. An `options` of 1 sets the 2-D bit of T4Options, and 2 sets the uncompressed-mode bit
    // of T6Options.
    if (compression == 3) t.entry(292, 4, {options});
    if (compression == 4) t.entry(293, 4, {options});
  };
}

// A colour page of equal resolutions.
Build colour_page(uint32_t width, uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression,
                  uint32_t dpi, int32_t subfile = -1) {
  return [=](TiffBytes& t) {
    t.page(width, 8, bits, samples, photometric, compression).without(282).without(283);
    t.entry(282, 5, {dpi, 1}).entry(283, 5, {dpi, 1});
    // The default of -1 writes no tag 254, and NewSubfileType then has its TIFF default of 0. The
    // row named for NewSubfileType 0 relies on this.
    if (subfile >= 0) t.entry(254, 4, {static_cast<uint64_t>(subfile)});
  };
}

// A page that merely misfits its profile still loads: load() returns true and leaves kWarn with
// the validator's name. A page that breaks the black-and-white rule or the JBIG sample rule makes
// load() return false with 0x80200000.
TEST(TIFFFXInfo, ChecksPagesAgainstTheirProfileAsTheTableSays) {
  constexpr uint32_t kWarn = 0x40200000;
  // An empty `global` builds a file without tag 400. A `word` of 0 goes with an empty `text`, the
  // state of a manager to which nothing was reported.
  struct Row {
    const char* what;
    Build page;
    Build global;
    bool loaded;
    uint32_t word;
    const char* text;
  } rows[] = {
      {"plain TIFF without global parameters", fax_page(1700, 3), nullptr, true, 0, ""},
      {"F: 1728 wide, 2-D T.4, CodingMethods with 2-D", fax_page(1728, 3, 1), profile(2, 1u << 2), true, 0,
       ""},
      {"F: 1700 wide", fax_page(1700, 3, 1), profile(2, 1u << 2), true, kWarn,
       "ZOT_TIFFFXInfo::validate_f() - invalid attributes."},
      {"F: CodingMethods without 2-D", fax_page(1728, 3, 1), profile(2, 1u << 1), true, kWarn,
       "ZOT_TIFFFXInfo::validate_f() - invalid attributes."},
      {"F: no CodingMethods allows every method", fax_page(2048, 4), profile(2), true, 0, ""},
      {"F: T.6 uncompressed mode", fax_page(1728, 4, 2), profile(2), true, kWarn,
       "ZOT_TIFFFXInfo::validate_f() - invalid attributes."},
      {"F: an 8-bit T.6 page breaks the black-and-white rule", fax_page(1728, 4, 0, 8), profile(2), false,
       0x80200000, "ZOT_TIFFFXInfo::validate_bwfax()- invalid bits_per_sample or samples_per_pixel."},
      {"S: an 8-bit T.4 page breaks the black-and-white rule", fax_page(1728, 3, 0, 8), profile(1), false,
       0x80200000, "ZOT_TIFFFXInfo::validate_bwfax()- invalid bits_per_sample or samples_per_pixel."},
      {"S: FillOrder 2, 1-D T.4",
       [](TiffBytes& t) {
         // The fax page is built first and FillOrder added on top. The next row leaves this entry
         // out, so the default of 1 applies and profile S no longer fits.
         fax_page(1728, 3)(t);
         t.entry(266, 3, {2});
       },
       profile(1, 2), true, 0, ""},
      {"S: FillOrder 1", fax_page(1728, 3), profile(1, 2), true, kWarn,
       "ZOT_TIFFFXInfo::validate_s() - invalid attributes."},
      {"J: a T.6 page under the JBIG profile", fax_page(1728, 4), profile(3), true, kWarn,
       "ZOT_TIFFFXInfo::validate_j() - invalid attributes."},
      {"C: 8-bit ITU Lab JPEG, 200 dpi, 1728 wide", colour_page(1728, 8, 3, 10, 7, 200), profile(4, 1u << 5),
       true, 0, ""},
      {"C: 1000 wide", colour_page(1000, 8, 3, 10, 7, 200), profile(4, 1u << 5), true, kWarn,
       "ZOT_TIFFFXInfo::validate_c() - invalid attributes."},
      {"C: CodingMethods without JPEG", colour_page(1728, 8, 3, 10, 7, 200), profile(4, 1u << 4), true, kWarn,
       "ZOT_TIFFFXInfo::validate_c() - invalid attributes."},
      {"L: 8-bit RGB JBIG colour, 300 dpi", colour_page(2592, 8, 3, 2, 10, 300), profile(5, 1u << 6), true, 0,
       ""},
      {"L: 4-bit", colour_page(2592, 4, 3, 2, 10, 300), profile(5), true, kWarn,
       "ZOT_TIFFFXInfo::validate_l() - invalid attributes."},
      {"M: NewSubfileType 16, 400 dpi, any width", colour_page(100, 8, 3, 2, 1, 400, 16), profile(6), true, 0,
       ""},
      {"M: NewSubfileType 18 needs a colour width", colour_page(100, 8, 3, 2, 1, 400, 18), profile(6), true,
       kWarn, "ZOT_TIFFFXInfo::validate_m() - invalid attributes."},
      {"M: NewSubfileType 18, 400 dpi, 3456 wide", colour_page(3456, 8, 3, 2, 1, 400, 18), profile(6), true,
       0, ""},
      {"M: NewSubfileType 0", colour_page(3456, 8, 3, 2, 1, 400), profile(6), true, kWarn,
       "ZOT_TIFFFXInfo::validate_m() - invalid attributes."},
      {"an unknown profile is not checked", fax_page(1700, 3), profile(9), true, 0, ""},
      {"JBIG with three samples", [](TiffBytes& t) { t.page(1728, 8, 1, 3, 0, 9); }, nullptr, false,
       0x80200000, "ZOT_TIFFFXInfo::validate()- invalid BitsPerSample or SamplesPerPixel for JBIGT85."},
      {"a JBIG page whose strip holds no JBIG header",
       [](TiffBytes& t) {
         // The strip is 20 bytes long, the length of a JBIG header, so it is refused for its zero
         // content and not for being short. Tags 273 and 279 are replaced so that the page points
         // at it.
         const uint32_t strip = t.data(std::vector<uint8_t>(20, 0));
         t.page(1728, 8, 1, 1, 0, 9).without(273).without(279).entry(273, 4, {strip}).entry(279, 4, {20});
       },
       nullptr, false, 0x80200000, "ZOT_JBIGInfo::load()"},
      // Its header is read no further than the strip's 16 bytes: a stream cut short, for its decoder.
      {"a JBIG page whose strip of 16 bytes cuts the header short",
       [](TiffBytes& t) { t.page(1728, 8, 1, 1, 0, 9); }, nullptr, true, 0x40400000,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = fx_file(row.page, row.global);
    // A new manager for every row keeps one row's status and allocation count out of the next.
    CountingManager m;
    {
      // The storage and the info live in an inner scope, so their memory has been given back
      // before outstanding() is compared with 0.
      MemoryInput s(&m, bytes);
      ZOT_TIFFFXInfo info(&m);
      EXPECT_EQ(info.load(s.get(), 0u), row.loaded) << row.what << " " << test::status_text(m);
      EXPECT_EQ(info.loaded(), row.loaded) << row.what;
      EXPECT_EQ(held(m), row.word) << row.what << " " << test::status_text(m);
      EXPECT_STREQ(m.status().function(), row.text) << row.what;
      // A refused load leaves no global parameters to ask for, even when the file has them.
      EXPECT_EQ(info.global_parameters() != nullptr, row.global != nullptr && row.loaded) << row.what;
      if (row.loaded) {
        EXPECT_EQ(info.total_pages(), 1u) << row.what;  // the GlobalParametersIFD is not a page
      } else {
        // A refused load also puts the storage back at its start, so another reader could try the
        // same file.
        EXPECT_EQ(s->position(), 0) << row.what;
      }
    }
    EXPECT_EQ(m.memory().outstanding(), 0) << row.what;
  }
}

TEST(TIFFFXInfo, ReadsTheGlobalParametersInBothByteOrders) {
  for (bool big : {false, true}) {
    Build global = [](TiffBytes& t) {
      // CodingMethods is a SHORT here and a LONG in profile(), so both field types get read. In
      // big-endian order the SHORT 0x30 fills the first two bytes of the value field as 00 30;
      // taken as a LONG it would come out as 0x300000.
      t.entry(401, 4, {7}).entry(402, 1, {3}).entry(403, 3, {0x30}).entry(435, 4, {1});
    };
    std::vector<uint8_t> bytes = fx_file(fax_page(1728, 4), global, big);
    CountingManager m;
    MemoryInput s(&m, bytes);
    ZOT_TIFFFXInfo info(&m);
    ASSERT_TRUE(info.load(s.get(), 0u)) << test::status_text(m);
    const ZOT_TIFFFXGlobalParameters* g = info.global_parameters();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->profile_type(), 7u);
    EXPECT_EQ(g->fax_profile(), 3u);
    EXPECT_EQ(g->coding_methods(), 0x30u);
    EXPECT_EQ(g->t82_options(), 1u);
    // J, checked on the page as if it were JBIG: T82Options 1 does not fit the profile.
    m.reset();
    // The T.6 page already drew this same text from load(), so the status had to be cleared first
    // to show that the text below comes from the direct call. Only the field in memory changes;
    // the file still holds T.6.
    info.compression = A::compression_jbig;
    EXPECT_FALSE(info.validate_j());
    EXPECT_STREQ(m.status().function(), "ZOT_TIFFFXInfo::validate_j() - invalid attributes.");
  }
}

TEST(TIFFFXInfo, RefusesAGlobalParametersIFDItCannotRead) {
  TiffBytes t;
  fax_page(1728, 4)(t);
  // Offset 1,048,576 lies far past the end of this small file. Unlike a profile misfit, an
  // unreadable global IFD makes load() fail.
  t.entry(400, 4, {1u << 20});
  std::vector<uint8_t> bytes = t.bytes();
  CountingManager m;
  MemoryInput s(&m, bytes);
  ZOT_TIFFFXInfo info(&m);
  EXPECT_FALSE(info.load(s.get(), 0u));
  EXPECT_EQ(held(m), 0x80400000u);
  EXPECT_FALSE(info.loaded());
  EXPECT_EQ(s->position(), 0);
}

}  // namespace
}  // namespace zot

// The CCITT creators and engines inside a chain: what the creators check and pass through, strips
// decoded from one combined stream, damaged strips and lines reported as warnings with the rest of
// the page intact, run-length output, and allocation failures at every point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ccitt/decodemh.h"
#include "core/ccitt/decodemmr.h"
#include "core/ccitt/decodemr.h"
#include "faxpages.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Decoded;
using test::FaxPage;
using test::Output;

// Feeds small zero-filled sources to the creators to check refusals and headers, then decodes
// named fax pages and compares the rows with each page's oracle. A test builds a CountingManager,
// hangs a coded source on it, chains a decoder behind that and, where data matters, drains the
// last engine with pull. Success, warnings and errors are then read from the manager's status.
// Run-length output of a fax page is painted back to rows first, so one comparison serves both
// outputs. Where leaks are checked, finish must come before the outstanding count.
ZOT_Engine* source_of(ZOT_Manager* m, const ZOT_EncodeType* encode, uint16_t bits = 1, uint16_t samples = 1) {
  ZOT_Header h(m);
  test::describe(h, 16, 4, bits, samples, samples == 3 ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray());
  h.encode_type(encode);
  return test::memory_source(m, h, std::vector<uint8_t>(8, 0), 8);
}

// Every CCITT creator behind one call, for the tables below.
struct Creator {
  // The function name the status must carry when this creator is handed a null source.
  const char* text;
  std::function<ZOT_Engine*(ZOT_Manager*, ZOT_Engine*)> engine;
  // The encoding this creator decodes; a source labelled with it must yield a new engine.
  const ZOT_EncodeType* scheme;
  // True for the creators whose output is run-length. It selects both the source encoding that
  // passes through untouched and the encoding expected in the new engine's header.
  bool runs;
};

std::vector<Creator> creators() {
  // The null pointers given as tags carry only a type, from which the lambda names the creator
  // class; they are never dereferenced.
  auto plain = [](auto* tag) {
    using C = std::remove_pointer_t<decltype(tag)>;
    // The creator is a temporary that dies as this returns, while the tests go on to use the
    // engine, so an engine must not depend on its creator staying alive.
    return [](ZOT_Manager* m, ZOT_Engine* s) { return C(m).engine(s); };
  };
  // TIFF creators also need an option object, so a second tag names the option class that belongs
  // to the scheme. Pairing a creator with another scheme's option would be a mistake in the table,
  // not something this lambda checks.
  auto tiff = [](auto* tag, auto* option_tag) {
    using C = std::remove_pointer_t<decltype(tag)>;
    using O = std::remove_pointer_t<decltype(option_tag)>;
    return [](ZOT_Manager* m, ZOT_Engine* s) {
      // A default option, local to the call: both it and the creator are gone before the returned
      // engine is used.
      O option(m);
      return C(m, option).engine(s);
    };
  };
  return {
      {"ZOT_DecodeMH::engine()", plain((ZOT_DecodeMH*)nullptr), ZOT_EncodeType::mh(), false},
      {"ZOT_DecodeMR::engine()", plain((ZOT_DecodeMR*)nullptr), ZOT_EncodeType::mr(), false},
      {"ZOT_DecodeMMR::engine()", plain((ZOT_DecodeMMR*)nullptr), ZOT_EncodeType::mmr(), false},
      {"ZOT_DecodeMHToQVRLE::engine()", plain((ZOT_DecodeMHToQVRLE*)nullptr), ZOT_EncodeType::mh(), true},
      {"ZOT_DecodeMRToQVRLE::engine()", plain((ZOT_DecodeMRToQVRLE*)nullptr), ZOT_EncodeType::mr(), true},
      {"ZOT_DecodeMMRToQVRLE::engine()", plain((ZOT_DecodeMMRToQVRLE*)nullptr), ZOT_EncodeType::mmr(), true},
      {"ZOT_DecodeMHForTIFF::engine()", tiff((ZOT_DecodeMHForTIFF*)nullptr, (ZOT_DecodeMHOption*)nullptr),
       ZOT_EncodeType::mh(), false},
      {"ZOT_DecodeMRForTIFF::engine()", tiff((ZOT_DecodeMRForTIFF*)nullptr, (ZOT_DecodeMROption*)nullptr),
       ZOT_EncodeType::mr(), false},
      {"ZOT_DecodeMMRForTIFF::engine()", tiff((ZOT_DecodeMMRForTIFF*)nullptr, (ZOT_DecodeMMROption*)nullptr),
       ZOT_EncodeType::mmr(), false},
      {"ZOT_DecodeMHToQVRLEForTIFF::engine()",
       tiff((ZOT_DecodeMHToQVRLEForTIFF*)nullptr, (ZOT_DecodeMHOption*)nullptr), ZOT_EncodeType::mh(), true},
      {"ZOT_DecodeMRToQVRLEForTIFF::engine()",
       tiff((ZOT_DecodeMRToQVRLEForTIFF*)nullptr, (ZOT_DecodeMROption*)nullptr), ZOT_EncodeType::mr(), true},
      {"ZOT_DecodeMMRToQVRLEForTIFF::engine()",
       tiff((ZOT_DecodeMMRToQVRLEForTIFF*)nullptr, (ZOT_DecodeMMROption*)nullptr), ZOT_EncodeType::mmr(),
       true},
  };
}

TEST(CCITTCreators, CheckTheSourceAndPassThroughWhatIsAlreadyDecoded) {
  for (const Creator& c : creators()) {
    SCOPED_TRACE(c.text);
    {
      // Each block has its own manager, so the error left by the null source cannot show up in the
      // status checks of the blocks after it.
      CountingManager m;
      EXPECT_EQ(c.engine(&m, nullptr), nullptr);
      EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
      EXPECT_STREQ(m.status().function(), c.text);
    }
    {
      CountingManager m;
      // The source already has the encoding this creator would produce: raw for row output, qv_rle
      // for run output.
      ZOT_Engine* s = source_of(&m, c.runs ? ZOT_EncodeType::qv_rle() : ZOT_EncodeType::raw());
      // Getting the same pointer back shows that no engine was put in front of the source, and the
      // status must stay a success.
      EXPECT_EQ(c.engine(&m, s), s);
      EXPECT_TRUE(m.status().code().is_success()) << test::status_text(m);
    }
    {
      CountingManager m;
      ZOT_Engine* e = c.engine(&m, source_of(&m, c.scheme));
      ASSERT_NE(e, nullptr) << test::status_text(m);
      // Only the encoding changes in the header; the width of 16 and the gray colour type set by
      // source_of must come through. No data is pulled here, so the zero bytes of the source are
      // not judged.
      EXPECT_EQ(e->header()->encode_type(), c.runs ? ZOT_EncodeType::qv_rle() : ZOT_EncodeType::raw());
      EXPECT_EQ(e->header()->width(), 16u);
      EXPECT_EQ(e->header()->color_type(), ZOT_ColorType::gray());
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(CCITTCreators, EnginesRefuseOtherSchemesAndSamples) {
  // The first two cases have valid samples but the wrong scheme and are refused under the MH
  // engine's own name. The last two have the right scheme but 8 bits or 3 samples and are refused
  // under the name of the common CCITT engine.
  struct Case {
    const ZOT_EncodeType* source;
    uint16_t bits, samples;
    const char* text;
  } cases[] = {
      {ZOT_EncodeType::mr(), 1, 1, "ZOT_DecodeMHEngine::initiate()"},
      {ZOT_EncodeType::mmr(), 1, 1, "ZOT_DecodeMHEngine::initiate()"},
      {ZOT_EncodeType::mh(), 8, 1, "ZOT_DecodeCCITTEngine::initiate()"},
      {ZOT_EncodeType::mh(), 1, 3, "ZOT_DecodeCCITTEngine::initiate()"},
  };
  for (const Case& c : cases) {
    CountingManager m;
    // The refusal shows as a null result from engine() itself, before anything is pulled.
    EXPECT_EQ(ZOT_DecodeMH(&m).engine(source_of(&m, c.source, c.bits, c.samples)), nullptr);
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_unsupported);
    EXPECT_STREQ(m.status().function(), c.text);
    m.finish();
    // A refused chain must give back its memory too, including the source that was built before
    // the refusal.
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  // The same kind of mismatch for a run-length creator, MMR data offered to MR, must be reported
  // under the run-length engine's name.
  EXPECT_EQ(ZOT_DecodeMRToQVRLE(&m).engine(source_of(&m, ZOT_EncodeType::mmr())), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_DecodeMRToQVRLEEngine::initiate()");
}

TEST(CCITTCreators, TiffCreatorsCopyTheOptionWithoutUncompressedMode) {
  CountingManager m;
  // The three values differ from one another so that they can be told apart when read back below:
  // false as rtc, true as byte_aligned and 2 as k.
  ZOT_DecodeMROption option(&m, false, true, 2);
  // Set on the caller's option so that the check below proves the creator clears it in what it
  // holds, rather than merely finding it unset.
  option.uncompressed(true);
  ZOT_DecodeMRForTIFF tiff(&m, option);
  // The cast yields null if the creator holds an option of another class, so the assertion has to
  // come before the fields are read.
  auto* held = dynamic_cast<const ZOT_CCITTMROption*>(tiff.option());
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->rtc());
  EXPECT_TRUE(held->byte_aligned());
  EXPECT_EQ(held->k(), 2);
  EXPECT_FALSE(held->uncompressed());
  EXPECT_NE(tiff.engine(source_of(&m, ZOT_EncodeType::mr())), nullptr);
  // The manager is used again below; a good status here means that the later error can only come
  // from the plain creator.
  EXPECT_TRUE(m.ok());

  // A plain creator whose option asks for uncompressed mode gets no engine, and says why.
  ZOT_DecodeMMRForTIFF cleared(&m, ZOT_DecodeMMROption(&m));
  // A derived class is used to reach option_ and switch the mode on from inside the creator.
  struct Plain : ZOT_DecodeMMR {
    using ZOT_DecodeMMR::ZOT_DecodeMMR;
    void ask_uncompressed() { option_.uncompressed(true); }
  } plain(&m);
  // This has to precede engine(), since the refusal is expected while the engine is being made.
  plain.ask_uncompressed();
  EXPECT_EQ(plain.engine(source_of(&m, ZOT_EncodeType::mmr())), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_unsupported);
  EXPECT_STREQ(m.status().function(), "ZOT_DecodeMMREngine::initiate()");
}

// The page's rows from the oracle, strip by strip: [first, last) rows.
std::vector<uint8_t> rows_of(const std::vector<uint8_t>& all, const FaxPage& page, uint32_t first,
                             uint32_t last) {
  // Rows are packed one bit per pixel and padded to a whole byte: a width of 1728 gives 216 bytes,
  // 1729 gives 217. The caller must make sure that the buffer holds at least last rows, as nothing
  // is checked here.
  const size_t row = (page.width + 7) / 8;
  return std::vector<uint8_t>(all.begin() + first * row, all.begin() + last * row);
}

TEST(CCITTStrips, EachStripOfACombinedStreamStartsAfreshWhateverThePreviousLeft) {
  // Strip sizes cut short: the last lines of each strip lose their data and are reported, and the
  // combined stream decodes exactly as every cut strip decoded on its own; the first line of every
  // strip is still libtiff's.
  for (const char* name :
       {"letter_g4_r37_f1", "letter_g3_r37_f1", "letter_g3_2d_r37_f1", "letter_rle_r37_f1"}) {
    SCOPED_TRACE(name);
    const FaxPage* page = test::fax_page(name);
    ASSERT_NE(page, nullptr);
    std::vector<uint8_t> coded;
    std::vector<uint32_t> cut;
    std::vector<std::vector<uint8_t>> strips;
    for (size_t i = 0; i < page->counts.size(); ++i) {
      std::vector<uint8_t> s = page->strip(i);
      // Integer arithmetic keeps the first two thirds: a strip of 100 bytes keeps 66. The start of
      // the strip survives, which is why its first line can still be compared with the oracle.
      s.resize(s.size() * 2 / 3);
      coded.insert(coded.end(), s.begin(), s.end());
      // The list holds the shortened lengths, because the strips are joined without gaps. With the
      // page's original counts the decoder would look for the second strip too far into the
      // stream.
      cut.push_back(static_cast<uint32_t>(s.size()));
      strips.push_back(s);
    }
    const std::vector<uint8_t> oracle = page->oracle();
    for (Output output : {Output::kRows, Output::kRuns}) {
      Decoded combined;
      {
        CountingManager m;
        ZOT_Engine* e = test::coded_source(&m, *page, coded, page->height);
        e = test::tiff_decoder(&m, e, *page, output, cut, page->rows_per_strip);
        std::vector<uint8_t> out;
        ASSERT_TRUE(test::pull(e, &out));
        // Lost lines must end in a warning and not an error, and pull must still succeed.
        EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::warning_corrupt_data) << test::status_text(m);
        EXPECT_STREQ(m.status().function(), "ZOT_DecodeCCITTEngine::execute()");
        combined.rows = out;
        if (output == Output::kRuns) {
          // Painting replaces the raw run data in combined.rows, so from here on it holds rows for
          // either output.
          ASSERT_TRUE(test::paint_runs(out, page->width, page->height, &combined.rows));
        }
        m.finish();
      }
      std::vector<uint8_t> separate;
      for (size_t i = 0; i < strips.size(); ++i) {
        // The last strip may be shorter than the others: with a height of 100 and 37 rows per
        // strip, strip 2 gets min(37, 100 - 74) = 26 rows.
        const uint32_t rows =
            std::min(page->rows_per_strip, page->height - static_cast<uint32_t>(i) * page->rows_per_strip);
        CountingManager m;
        ZOT_Engine* e = test::coded_source(&m, *page, strips[i], rows);
        // An empty list and zero rows per strip make the decoder treat the data as a single
        // stream, so nothing from a neighbouring strip can influence it.
        e = test::tiff_decoder(&m, e, *page, output, {}, 0);
        std::vector<uint8_t> out, painted;
        ASSERT_TRUE(test::pull(e, &out));
        if (output == Output::kRuns) {
          ASSERT_TRUE(test::paint_runs(out, page->width, rows, &painted));
          out = painted;
        }
        separate.insert(separate.end(), out.begin(), out.end());
        m.finish();
      }
      EXPECT_EQ(test::first_difference(combined.rows, separate, (page->width + 7) / 8), "");
      for (uint32_t first = 0; first < page->height; first += page->rows_per_strip) {
        EXPECT_EQ(rows_of(combined.rows, *page, first, first + 1), rows_of(oracle, *page, first, first + 1))
            << first;
      }
    }
  }
}

TEST(CCITTStrips, DamageInsideOneStripLeavesTheOtherStripsExact) {
  const FaxPage* page = test::fax_page("letter_g4_r37_f1");
  ASSERT_NE(page, nullptr);
  std::vector<uint8_t> coded = page->coded();
  const uint32_t strip = 4;
  uint64_t start = 0;
  for (uint32_t i = 0; i < strip; ++i) start += page->counts[i];
  // Inverts some bits in 30 bytes, at offsets 10 to 39 of the fifth strip. The XOR value is not
  // zero, so each of those bytes really changes; the strip has to be at least 40 bytes long for
  // the damage to stay inside it.
  for (uint64_t k = start + 10; k < start + 40; ++k) coded[k] ^= 0x5A;
  CountingManager m;
  ZOT_Engine* e = test::coded_source(&m, *page, coded, page->height);
  e = test::tiff_decoder(&m, e, *page, Output::kRows, page->counts, page->rows_per_strip);
  std::vector<uint8_t> rows;
  ASSERT_TRUE(test::pull(e, &rows));
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::warning_corrupt_data);
  const std::vector<uint8_t> oracle = page->oracle();
  // Must hold before the slices below are taken, since rows_of would run past the end of a short
  // buffer.
  ASSERT_EQ(rows.size(), oracle.size());
  const uint32_t rps = page->rows_per_strip;
  EXPECT_EQ(rows_of(rows, *page, 0, strip * rps), rows_of(oracle, *page, 0, strip * rps));
  // Without this check the two equalities around it would also pass if the damage had never
  // reached the picture.
  EXPECT_NE(rows_of(rows, *page, strip * rps, (strip + 1) * rps),
            rows_of(oracle, *page, strip * rps, (strip + 1) * rps));
  EXPECT_EQ(rows_of(rows, *page, (strip + 1) * rps, page->height),
            rows_of(oracle, *page, (strip + 1) * rps, page->height));
}

TEST(CCITTStrips, StripInformationThatEndsEarlyLeavesTheRestWhiteAndReported) {
  // Without rows per strip the decoder stops at the end of the first strip; with a strip list three
  // strips long it stops after the third. The lines before are libtiff's, the lines after white.
  const FaxPage* page = test::fax_page("letter_g4_r37_f1");
  ASSERT_NE(page, nullptr);
  const struct {
    uint32_t rows_per_strip;
    size_t strips;
    uint32_t good_rows;
  } cases[] = {{0, page->counts.size(), 37}, {37, 3, 3 * 37}};
  for (const auto& c : cases) {
    CountingManager m;
    std::vector<uint32_t> counts(page->counts.begin(), page->counts.begin() + static_cast<long>(c.strips));
    ZOT_Engine* e = test::coded_source(&m, *page, page->coded(), page->height);
    e = test::tiff_decoder(&m, e, *page, Output::kRows, counts, c.rows_per_strip);
    std::vector<uint8_t> rows;
    ASSERT_TRUE(test::pull(e, &rows));
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::warning_corrupt_data);
    std::vector<uint8_t> expected = rows_of(page->oracle(), *page, 0, c.good_rows);
    // The missing lines are filled with zero bytes, which stand for white in this row output.
    expected.resize(rows.size(), 0);
    EXPECT_EQ(rows, expected);
  }
}

TEST(CCITTEngines, LinesPastTheCodedDataAreWhiteAndReported) {
  // The header asks for more lines than the strip codes: the page still shows, with a warning.
  const FaxPage* page = test::fax_page("odd_g4_r230_f1");
  ASSERT_NE(page, nullptr);
  for (Output output : {Output::kRows, Output::kRuns}) {
    CountingManager m;
    // Only the height in the header grows by 20; the coded bytes stay as they are.
    ZOT_Engine* e = test::coded_source(&m, *page, page->coded(), page->height + 20);
    e = test::tiff_decoder(&m, e, *page, output, {}, 0);
    std::vector<uint8_t> out, rows;
    ASSERT_TRUE(test::pull(e, &out));
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::warning_corrupt_data);
    if (output == Output::kRuns) {
      ASSERT_TRUE(test::paint_runs(out, page->width, page->height + 20, &rows));
    } else {
      rows = out;
    }
    std::vector<uint8_t> expected = page->oracle();
    expected.resize(expected.size() + 20 * ((page->width + 7) / 8), 0);
    EXPECT_EQ(rows, expected);
  }
}

TEST(CCITTEngines, AllWhiteLinesAreTheClosingPairAlone) {
  // G4 of an all-white page: a V0 per line.
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 1728, 40, 1, 1, ZOT_ColorType::gray_reverse());
  h.encode_type(ZOT_EncodeType::mmr());
  // A V0 code is a single 1 bit, so five bytes of 0xFF hold exactly 40 codes for the 40 lines. No
  // end marker follows, and the page must still finish without a warning.
  ZOT_Engine* e =
      ZOT_DecodeMMRToQVRLE(&m).engine(test::memory_source(&m, h, std::vector<uint8_t>(5, 0xFF), 5));
  std::vector<uint8_t> out;
  ASSERT_TRUE(test::pull(e, &out));
  // Each line comes to 8 bytes, 320 in all: a line without black has no runs ahead of its closing
  // pair.
  ASSERT_EQ(out.size(), 40u * 8);
  for (uint8_t b : out) EXPECT_EQ(b, 0xFF);
  EXPECT_TRUE(m.status().code().is_success());
}

TEST(CCITTEngines, AnyUnitOfTheCodedSourceGivesTheSamePage) {
  for (const char* name :
       {"noise_g4_r16_f1", "noise_g3_2d_r16_f2", "noise_rle_r16_f1", "noise_g3fill_r16_f1"}) {
    const FaxPage* page = test::fax_page(name);
    ASSERT_NE(page, nullptr);
    // Pages with fill order 2 go through test::reversed before unit_source, whereas the tests
    // built on coded_source hand over the stored bytes unchanged.
    const std::vector<uint8_t> coded = page->fill_order == 2 ? test::reversed(page->coded()) : page->coded();
    // Small units make codes and strips straddle the edges between deliveries, so the decoder has
    // to carry its position from one delivery to the next.
    for (uint32_t unit : {1u, 7u, 64u}) {
      SCOPED_TRACE(std::string(name) + " unit " + std::to_string(unit));
      CountingManager m;
      ZOT_Engine* e = test::unit_source(&m, *page, coded, unit, page->height);
      e = test::tiff_decoder(&m, e, *page, Output::kRows, page->counts, page->rows_per_strip);
      std::vector<uint8_t> rows;
      ASSERT_TRUE(test::pull(e, &rows));
      EXPECT_TRUE(m.status().code().is_success());
      EXPECT_EQ(rows, page->oracle());
    }
  }
}

TEST(CCITTEngines, AllocationFailuresAnywhereEndCleanly) {
  const FaxPage* page = test::fax_page("noise_g3_2d_r16_f1");
  ASSERT_NE(page, nullptr);
  const std::vector<uint8_t> coded = page->coded();
  for (Output output : {Output::kRows, Output::kRuns}) {
    // Fails the k-th allocation: the chain is refused or ends with an error, never a crash or a
    // leak; with no allocation failed the page is complete.
    auto run = [&](uint64_t k) {
      CountingManager m;
      // Passing 0 leaves the manager's memory alone, which gives the clean run that the others are
      // measured against.
      if (k != 0) m.memory().fail_at(k);
      ZOT_Engine* e = test::coded_source(&m, *page, coded, page->height);
      // The source may already have been refused, so the decoder is added only when there is
      // something to chain it to.
      e = e != nullptr ? test::tiff_decoder(&m, e, *page, output, page->counts, page->rows_per_strip)
                       : nullptr;
      std::vector<uint8_t> out;
      // The result of pull is ignored because it may fail or not, depending on where the
      // allocation failed; the status decides.
      if (e != nullptr) test::pull(e, &out);
      // Asks the memory whether a failure really happened instead of looking at k, so a run whose
      // chosen allocation was never reached is held to full success.
      if (m.memory().failures() == 0) {
        EXPECT_TRUE(m.status().code().is_success()) << test::status_text(m);
      } else {
        EXPECT_TRUE(m.status().code().is_error()) << k << " " << test::status_text(m);
      }
      // Read before finish, so the total covers building the chain and pulling the page.
      uint64_t calls = m.memory().calls();
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0) << k;
      return calls;
    };
    const uint64_t total = run(0);
    // The clean run's count bounds the search. The first 200 allocations are failed one by one,
    // then every 37th: 200, 237, 274 and so on up to total.
    for (uint64_t k = 1; k <= total; k += k < 200 ? 1 : 37) run(k);
  }
}

}  // namespace
}  // namespace zot

// Damaged fax strips: real strips with flipped, inserted, deleted, overwritten and truncated bytes go
// through every decoder as one combined stream and as a stream without strip information. Whatever
// the bytes say the engines deliver the page's full height of well-formed lines, answer only success,
// the damaged-data warning or the damaged-data error, and take a bounded time; the sanitizer build
// runs the same cases to catch any read or write out of bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "faxpages.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/watchdog.h"

namespace zot {
namespace {

using test::CountingManager;
using test::FaxPage;
using test::Output;
using test::Watchdog;

// Damages copies of coded pages in five ways and runs each damaged copy through four decoder
// setups, rows or runs, with or without the strip list. One seeded generator supplies both the
// damage and the unit sizes, so adding or moving a draw changes the cases after it. The damaged
// bytes are made once per trial and shared by the four setups, each with its own manager and
// watchdog.
enum class Mutation { kFlipBits, kInsert, kDelete, kOverwrite, kTruncate };

std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, Mutation kind, std::mt19937& random) {
  // An empty buffer has to leave here, since at(0) would divide by zero.
  if (bytes.empty()) return bytes;
  auto at = [&](size_t n) { return static_cast<size_t>(random() % n); };
  switch (kind) {
    case Mutation::kFlipBits:
      // Makes one to eight flips. The same bit can be drawn twice and so restored, which means a
      // result equal to the input is possible.
      for (int k = 1 + at(8); k > 0; --k) bytes[at(bytes.size())] ^= static_cast<uint8_t>(1u << at(8));
      break;
    case Mutation::kInsert: {
      std::vector<uint8_t> extra(1 + at(16));
      for (uint8_t& b : extra) b = static_cast<uint8_t>(random());
      // The place is always in front of an existing byte, so the extra 1 to 16 bytes shift at
      // least one byte and never just extend the end.
      bytes.insert(bytes.begin() + static_cast<long>(at(bytes.size())), extra.begin(), extra.end());
      break;
    }
    case Mutation::kDelete: {
      size_t from = at(bytes.size());
      // Clipped to what is left: with 100 bytes, a start of 90 and a draw of 33, n is 10. As from
      // is below the size, at least one byte goes.
      size_t n = std::min(bytes.size() - from, 1 + at(64));
      bytes.erase(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + n));
      break;
    }
    case Mutation::kOverwrite: {
      size_t from = at(bytes.size());
      size_t n = std::min(bytes.size() - from, 1 + at(200));
      const uint8_t fill = random() % 2 != 0 ? 0x00 : 0xFF;
      std::fill(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + n), fill);
      break;
    }
    case Mutation::kTruncate:
      // The new length runs from 0 to one less than the old, so the stream always shrinks and may
      // become empty.
      bytes.resize(at(bytes.size()));
      break;
  }
  return bytes;
}

TEST(CCITTMutations, DamagedStripsGiveFullPagesAndOnlyDamageStatuses) {
  const char* names[] = {"corpus_fax4_p0",
                         "corpus_hopper_g4_p0",
                         "corpus_seq_seq_1c_1b_fax3_71f6a21a_p0",
                         "corpus_seq_seq_1c_1b_fax3_fillbits_71f6a21a_p0",
                         "letter_g3_r37_f1",
                         "letter_g3fill_r37_f2",
                         "letter_g3_2d_r37_f1",
                         "letter_rle_r37_f1",
                         "letter_g4_r37_f1",
                         "noise_g3_2dfill_r16_f1",
                         "noise_g4_r1_f1",
                         "noise_g3_r1_f1"};
  std::mt19937 random(20240611);
  int cases = 0;
  for (const char* name : names) {
    const FaxPage* page = test::fax_page(name);
    ASSERT_NE(page, nullptr);
    const std::vector<uint8_t> coded = page->coded();
    const uint32_t row_bytes = (page->width + 7) / 8;
    for (int trial = 0; trial < 40; ++trial) {
      // Relies on the five enumerators having the values 0 to 4; 40 trials give each kind eight
      // turns. A new kind needs a larger divisor here.
      const Mutation kind = static_cast<Mutation>(trial % 5);
      const std::vector<uint8_t> damaged = mutate(coded, kind, random);
      for (Output output : {Output::kRows, Output::kRuns}) {
        for (bool strips : {true, false}) {
          SCOPED_TRACE(std::string(name) + " trial " + std::to_string(trial) +
                       (strips ? " strips" : " one stream") + (output == Output::kRows ? " rows" : " runs"));
          Watchdog watchdog(std::chrono::seconds(30), "a damaged strip kept the decoder busy");
          CountingManager m;
          // Half the cases through the storage chain, half in units of any size.
          ZOT_Engine* e =
              trial % 2 == 0
                  ? test::coded_source(&m, *page, damaged, page->height)
                  : test::unit_source(&m, *page, page->fill_order == 2 ? test::reversed(damaged) : damaged,
                                      1 + random() % 5000, page->height);
          // The counts are those of the undamaged page, so after an insertion, deletion or
          // truncation they no longer match the bytes.
          e = strips ? test::tiff_decoder(&m, e, *page, output, page->counts, page->rows_per_strip)
                     : test::tiff_decoder(&m, e, *page, output, {}, 0);
          // The chain must be built even when truncation left no data at all.
          ASSERT_NE(e, nullptr);
          std::vector<uint8_t> out;
          ASSERT_TRUE(test::pull(e, &out));
          const int32_t status = m.status().code().value();
          EXPECT_TRUE(status == 0 || status == ZOT_StatusCode::warning_corrupt_data ||
                      status == ZOT_StatusCode::error_corrupt_data)
              << test::status_text(m);
          if (output == Output::kRows) {
            EXPECT_EQ(out.size(), size_t{row_bytes} * page->height);
          } else {
            std::vector<uint8_t> rows;
            // The size of run output varies with the picture, so painting it over the full width
            // and height stands in for the size check made on rows.
            EXPECT_TRUE(test::paint_runs(out, page->width, page->height, &rows));
          }
          m.finish();
          EXPECT_EQ(m.memory().outstanding(), 0);
          ++cases;
        }
      }
    }
  }
  // Twelve pages, 40 trials and four setups make 1920 runs; a changed list of names or number of
  // trials must be matched here.
  EXPECT_EQ(cases, 12 * 40 * 4);
}

}  // namespace
}  // namespace zot

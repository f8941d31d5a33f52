// Code tables and single-lookup decoding: every T.4 run code and mode code decodes to its value, runs
// of make-up and terminating codes add up, and the edge cases of the lookup (invalid prefixes, codes
// cut by the end of the data, EOLs) give the values the line decoders rely on.
#include <gtest/gtest.h>

#include <memory>

#include "bitstring.h"
#include "lib/qvccitt/qvhuffmandecoder.h"

namespace zot {
namespace {

using test::bits;
using test::codes;

// An allocator that refuses its n-th allocation (1-based), counting what is still out.
class FailingAllocator : public QVCCITTAllocator {
 public:
  explicit FailingAllocator(int fail_at = 0) : fail_at_(fail_at) {}
  void* allocate(std::size_t bytes) override {
    if (++calls_ == fail_at_) return nullptr;
    ++outstanding_;
    return ::operator new(bytes);
  }
  void free(void* memory) override {
    --outstanding_;
    ::operator delete(memory);
  }
  int calls_ = 0;
  int outstanding_ = 0;

 private:
  int fail_at_;
};

// A run decoder of one colour, a mode decoder, over a byte stream of the given bits.
struct Decoders {
  explicit Decoders(const std::string& text, QVCCITTAllocator* allocator = nullptr)
      : stream(bits(text)),
        reader(&stream),
        white(allocator, &reader, QVMHWhiteTable::create_decoder(allocator)),
        black(allocator, &reader, QVMHBlackTable::create_decoder(allocator)),
        mode(allocator, &reader, QVMRModeTable::create_decoder(allocator), -9998, -9999) {}
  test::ByteStream stream;
  QVCCITTBitReader reader;
  QVMHRunDecoder white;
  QVMHRunDecoder black;
  QVHuffmanDecoder mode;
};

TEST(HuffmanTables, EveryRunCodeOfTheTablesDecodesToItsValue) {
  FailingAllocator allocator;
  for (bool black : {false, true}) {
    QVHuffmanTable* table =
        black ? static_cast<QVHuffmanTable*>(qvccitt_new<QVMHBlackTable>(&allocator, &allocator))
              : qvccitt_new<QVMHWhiteTable>(&allocator, &allocator);
    ASSERT_EQ(table->entry_count(), 64u + 27u + 13u + 1u);
    for (uint32_t k = 0; k < table->entry_count(); ++k) {
      const QVHuffmanTable::Entry& e = table->entries()[k];
      std::string text;
      for (int b = static_cast<int>(e.length) - 1; b >= 0; --b) text += ((e.code >> b) & 1) != 0 ? '1' : '0';
      // A terminating code ends the run at once; a make-up code needs one.
      if (e.value > 63) text += black ? codes("B0") : codes("W0");
      Decoders d(text, &allocator);
      int got = black ? d.black.read_run(1 << 20) : d.white.read_run(1 << 20);
      EXPECT_EQ(got, e.value) << (black ? "black " : "white ") << text;
      if (e.value >= 0) {
        EXPECT_EQ(table->position_of(e.value), int64_t{k});
      }
    }
    qvccitt_delete(&allocator, table);
  }
  EXPECT_EQ(allocator.outstanding_, 0);
}

TEST(HuffmanTables, RunsOfMakeUpAndTerminatingCodes) {
  struct Case {
    const char* names;
    bool black;
    int run;
  } cases[] = {
      {"MX1792 W50", false, 1842},
      {"MW64 W0", false, 64},
      {"MW1728 W63", false, 1791},
      {"MX2560 MX2560 W5", false, 5125},
      {"MB64 B8", true, 72},
      {"MX1792 B3", true, 1795},
      {"W7", false, 7},
      {"B2", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    Decoders d(codes(c.names));
    EXPECT_EQ(c.black ? d.black.read_run(1 << 20) : d.white.read_run(1 << 20), c.run);
  }
}

// The data always ends on a byte boundary; `skip` leading bits are consumed first so that exactly
// the bits after them are left.
struct Tail {
  std::string text;
  int skip;
};

Decoders& positioned(Decoders& d, int skip) {
  d.reader.fill(skip);
  d.reader.consume(skip);
  return d;
}

TEST(HuffmanTables, RunsEndAtEolsInvalidCodesAndTheEndOfData) {
  struct Case {
    Tail tail;
    int run;
    int bits_left;  // not consumed afterwards
  } cases[] = {
      {{codes("EOL"), 0}, -1000, 4},         // consumed; the padding of the last byte is left
      {{codes("MW128 EOL"), 0}, -1000, 7},   // a make-up sum never turns an EOL into a run
      {{"000000000000 1", 0}, -9999, 16},    // twelve zeros begin no code: nothing consumed
      {{"", 0}, -1, 0},                      // no bit left
      {{"1111 0101", 4}, -1, 4},             // a code cut by the end of the data
      {{"111 " + codes("MW64"), 3}, -1, 0},  // a make-up code and then nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail.text);
    Decoders d(c.tail.text);
    EXPECT_EQ(positioned(d, c.tail.skip).white.read_run(1 << 20), c.run);
    EXPECT_EQ(d.reader.fill(57), c.bits_left);
  }
}

TEST(HuffmanTables, MakeUpCodesBeyondTheLimitStopTheRun) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += codes("MX2560");
  Decoders d(many + codes("W0"));
  int run = d.white.read_run(3000);
  EXPECT_GT(run, 3000);
  EXPECT_LT(run, 3000 + 2 * 2560);
}

TEST(HuffmanTables, ModeLookupTableAndEdgeCases) {
  FailingAllocator allocator;
  QVHuffmanTable4Decoder* table = QVMRModeTable::create_decoder(&allocator);
  ASSERT_NE(table, nullptr);
  const int32_t* e = table->lut()->entries();
  for (int i = 0; i < 128; ++i) {
    int length = QVHuffmanLUT4Decoder::length_of(e[i]), value = QVHuffmanLUT4Decoder::value_of(e[i]);
    bool expected = true;
    if (i >= 64) expected = length == 1 && value == kModeV0;
    if (i >= 16 && i < 32) expected = length == 3 && value == kModeHorizontal;
    if (i >= 8 && i < 16) expected = length == 4 && value == kModePass;
    if (i < 2) expected = length == 0 && value == -9999;  // 000000x: EOL zeros, extension
    EXPECT_TRUE(expected) << i;
  }
  qvccitt_delete(&allocator, table);
  EXPECT_EQ(allocator.outstanding_, 0);

  struct Case {
    Tail tail;
    int mode;
  } cases[] = {
      {{codes("V0"), 0}, 0},
      {{codes("VR1"), 0}, 1},
      {{codes("VR2"), 0}, 2},
      {{codes("VR3"), 0}, 3},
      {{codes("VL1"), 0}, -1},
      {{codes("VL2"), 0}, -2},
      {{codes("VL3"), 0}, -3},
      {{codes("H"), 0}, kModeHorizontal},
      {{codes("P"), 0}, kModePass},
      {{"0000001 000", 0}, -9999},  // the T.4 extension code is not decoded
      {{"00000 011", 5}, 1},        // exactly three bits left
      {{"000000 01", 6}, -9999},    // a code cut by the end of the data
      {{"", 0}, -9998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail.text);
    Decoders d(c.tail.text);
    EXPECT_EQ(positioned(d, c.tail.skip).mode.lookup(), c.mode);
  }
}

TEST(HuffmanTables, LookupWidthOutsideOneToSixteenIsABadArgument) {
  QVMHWhiteTable table(nullptr);
  for (int width : {0, 17}) {
    QVHuffmanLUT4Decoder lut(table, width, -9999);
    EXPECT_EQ(lut.status_code(), QVCCITTBase::kBadArgument) << width;
  }
  QVHuffmanLUT4Decoder lut(table, 16, -9999);
  EXPECT_EQ(lut.status_code(), QVCCITTBase::kGood);
}

TEST(HuffmanTables, FailedAllocationsLeaveUnusableDecodersAndNoLeaks) {
  for (int k = 1; k < 40; ++k) {
    SCOPED_TRACE(k);
    FailingAllocator allocator(k);
    {
      test::ByteStream stream(bits(""));
      QVCCITTBitReader reader(&stream);
      QVMHRunDecoder white(&allocator, &reader, QVMHWhiteTable::create_decoder(&allocator));
      if (allocator.calls_ >= k) {
        EXPECT_NE(white.status_code(), QVCCITTBase::kGood);
      }
    }
    EXPECT_EQ(allocator.outstanding_, 0);
  }
}

}  // namespace
}  // namespace zot

// The MH, MR and MMR line decoders on hand-written code streams: end-of-page codes, byte-aligned lines
// without EOLs, recovery after bad lines, damaged and ending data, touching runs and runs at the
// line's start kept inside the run buffer, status codes and texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitstring.h"
#include "lib/qvccitt/qvmhdecoder.h"
#include "lib/qvccitt/qvmmrdecoder.h"
#include "lib/qvccitt/qvmrdecoder.h"
#include "lib/qvrle/qvrle.h"

namespace zot {
namespace {

using test::bits;
using test::codes;
using Runs = std::vector<std::pair<int, int>>;

struct Line {
  Runs runs;
  int status;
  bool ok;
  int size;  // ints written, closing pair included
};

// Decodes `lines` lines into run buffers of exactly the size the engines lend.
template <class Decoder>
std::vector<Line> decode_lines(Decoder& decoder, int lines, uint32_t width) {
  std::vector<int> storage(qvrle_line_bytes(width) / sizeof(int), 0x5A5A5A5A);
  std::vector<Line> out;
  for (int i = 0; i < lines; ++i) {
    QVRLELine line(storage.data(), static_cast<int>(storage.size()));
    Line l{{}, 0, decoder.decode_line(line), line.size()};
    l.status = decoder.status_code();
    for (int k = 0; k + 1 < line.size() && storage[k] != -1; k += 2)
      l.runs.push_back({storage[k], storage[k + 1]});
    EXPECT_GE(line.size(), 2);
    EXPECT_EQ(storage[line.size() - 2], -1);
    EXPECT_EQ(storage[line.size() - 1], -1);
    out.push_back(l);
  }
  return out;
}

QVMHOption mh_option(bool eol, bool aligned, bool rtc) {
  QVMHOption o;
  o.eol = eol;
  o.byte_aligned = aligned;
  o.end_code = rtc;
  return o;
}

TEST(CCITTDecoders, MHPageEndingWithRTCGivesEmptyLinesAfterIt) {
  test::ByteStream stream(bits(codes("EOL W3 B2 W3 EOL W8 EOL EOL EOL EOL EOL EOL")));
  QVMHOption option = mh_option(true, false, true);
  QVMHDecoder d(&stream, 8, 5, &option, nullptr, nullptr);
  ASSERT_EQ(d.status_code(), 1);
  std::vector<Line> lines = decode_lines(d, 5, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{3, 4}}));
  EXPECT_EQ(lines[0].status, 1);
  EXPECT_TRUE(lines[1].runs.empty());
  for (int i = 2; i < 5; ++i) {
    EXPECT_TRUE(lines[i].ok && lines[i].runs.empty() && lines[i].status == QVCCITTBase::kEndOfPage) << i;
  }
  EXPECT_STREQ(d.status().text(), "unexpected RTC or EOB around 1th pixel in 3th line.");
}

TEST(CCITTDecoders, ByteAlignedMHWithoutEolsEndsAStripWithARecoverableStatus) {
  // Compression 2: every line starts on a byte boundary; the fill after a line is dropped.
  test::ByteStream stream(bits(codes("W2 B3 W3") + "000000 " + codes("W0 B8") + "00"));
  QVMHOption option = mh_option(false, true, false);
  QVMHDecoder d(&stream, 8, 3, &option, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 3, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[1].runs, (Runs{{0, 7}}));
  EXPECT_TRUE(lines[2].ok);
  EXPECT_EQ(lines[2].status, QVCCITTBase::kBadCode);
  EXPECT_STREQ(d.status().text(),
               "unexpected EOL or unexpected End of Data(Data Stream Error) around 1th pixel in 3th line.");
}

TEST(CCITTDecoders, MMRLinesAgainstTheLineAboveAndEOFB) {
  // Line 1: V0 against the all-white line is the whole line. Line 2: a horizontal mode at the start
  // reads its runs from pixel 0, not -1. Line 3: three V0 follow line 2. Then EOFB.
  test::ByteStream stream(bits(codes("V0") + codes("H W2 B3 V0") + codes("V0 V0 V0") + codes("EOL EOL")));
  QVMMRDecoder d(&stream, 8, 5, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 5, 8);
  EXPECT_EQ(lines[0].runs, (Runs{}));
  EXPECT_EQ(lines[0].status, 1);
  EXPECT_EQ(lines[1].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[2].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[2].status, 1);
  EXPECT_EQ(lines[3].status, QVCCITTBase::kEndOfPage);
  EXPECT_TRUE(lines[3].runs.empty() && lines[4].runs.empty() && lines[4].ok);
  // The position is a0, still before the first pixel.
  EXPECT_STREQ(d.status().text(), "unexpected RTC or EOB around 0th pixel in 4th line.");
}

TEST(CCITTDecoders, TouchingRunsJoinSoTheRunBufferCannotOverflow) {
  // Sixteen black runs of one pixel separated by white runs of length 0: one run, and the line
  // takes two pairs of the (8 + 1) / 2 + 1 the buffer holds.
  std::string line;
  for (int i = 0; i < 8; ++i) line += codes("W0 B1 ");
  test::ByteStream stream(bits(line + "0000 0000"));
  QVMHOption option = mh_option(false, true, false);
  QVMHDecoder d(&stream, 8, 1, &option, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 1, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{0, 7}}));
  EXPECT_EQ(lines[0].size, 4);
}

TEST(CCITTDecoders, VerticalModesThatGiveEmptyRunsOrStartBeforeThePixelZero) {
  // Line 1: runs [2,4) and [6,8) of a 16-pixel line. Line 2: V0 starts black at 2, VL2 ends it at 2
  // (empty), VL3 starts at 3, VL1 ends at 3 (empty), V0 V0 give [6,8), V0 ends the line. Line 3,
  // against [6,8): VL3 VL3 give [3,5), P passes the run, V0 ends. Line 4, against [3,5): VL3 starts
  // at pixel 0, VL3 ends at 2, P, V0.
  std::string text = codes("H W2 B2 H W2 B2 V0") + codes("V0 VL2 VL3 VL1 V0 V0 V0") + codes("VL3 VL3 P V0") +
                     codes("VL3 VL3 P V0");
  test::ByteStream stream(bits(text));
  QVMMRDecoder d(&stream, 16, 4, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 4, 16);
  EXPECT_EQ(lines[0].runs, (Runs{{2, 3}, {6, 7}}));
  EXPECT_EQ(lines[1].runs, (Runs{{6, 7}}));
  EXPECT_EQ(lines[1].status, 1);
  EXPECT_EQ(lines[2].runs, (Runs{{3, 4}}));
  EXPECT_EQ(lines[3].runs, (Runs{{0, 1}}));
  EXPECT_EQ(lines[3].status, 1);
}

TEST(CCITTDecoders, AVerticalModeBeforeThePixelZeroStartsTheRunAtZero) {
  // Line 1: black [0,3). Line 2: VL1 gives a1 = -1; the run starts at pixel 0 and V0 ends it at 3.
  test::ByteStream stream(bits(codes("H W0 B3 V0") + codes("VL1 V0 V0")));
  QVMMRDecoder d(&stream, 16, 2, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 2, 16);
  EXPECT_EQ(lines[0].runs, (Runs{{0, 2}}));
  EXPECT_EQ(lines[1].runs, (Runs{{0, 2}}));
  EXPECT_EQ(lines[1].status, 1);
}

TEST(CCITTDecoders, BadMHLineIsSkippedToTheNextEol) {
  // Line 1 is longer than the width; line 2 follows its EOL and decodes.
  test::ByteStream stream(bits(codes("EOL W5 B5 W0 EOL W2 B3 W3")));
  QVMHOption option = mh_option(true, false, true);
  QVMHDecoder d(&stream, 8, 2, &option, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 2, 8);
  EXPECT_TRUE(lines[0].ok);
  EXPECT_EQ(lines[0].status, QVCCITTBase::kBadCode);
  EXPECT_EQ(lines[1].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[1].status, 1);
}

TEST(CCITTDecoders, BadMRLineResumesAtTheNextOneDimensionalLine) {
  // Line 1 (1-D) [2,5). Line 2 (2-D) holds an extension code. Its EOL with tag 0 is passed over
  // (a 2-D line), decoding resumes at the EOL with tag 1: line 3 is empty of runs, line 4 [0,8).
  std::string text = codes("EOL") + "1" + codes("W2 B3 W3") + codes("EOL") + "0" + "0000001 111" +
                     codes("EOL") + "0" + codes("V0 V0 V0") + codes("EOL") + "1" + codes("W8") +
                     codes("EOL") + "1" + codes("W0 B8");
  test::ByteStream stream(bits(text));
  QVMRDecoder d(&stream, 8, 4, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 4, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[1].status, QVCCITTBase::kBadCode);
  EXPECT_TRUE(lines[2].runs.empty());
  EXPECT_EQ(lines[2].status, 1);
  EXPECT_EQ(lines[3].runs, (Runs{{0, 7}}));
}

TEST(CCITTDecoders, MRPageEndingWithRTC) {
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += codes("EOL") + "1";
  test::ByteStream stream(
      bits(codes("EOL") + "1" + codes("W2 B3 W3") + codes("EOL") + "0" + codes("V0 V0 V0") + rtc));
  QVMRDecoder d(&stream, 8, 4, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 4, 8);
  EXPECT_EQ(lines[1].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[2].status, QVCCITTBase::kEndOfPage);
  EXPECT_EQ(lines[3].status, QVCCITTBase::kEndOfPage);
}

TEST(CCITTDecoders, DataEndingInsideALineKeepsWhatWasDecoded) {
  // An MH line [1,3) and then the start of another one.
  test::ByteStream stream(bits(codes("W1 B2 W5") + "0000" + codes("W1 B2")));
  QVMHOption option = mh_option(false, true, false);
  QVMHDecoder d(&stream, 8, 3, &option, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 3, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{1, 2}}));
  EXPECT_EQ(lines[1].runs, (Runs{{1, 2}}));
  EXPECT_EQ(lines[1].status, QVCCITTBase::kBadCode);
  EXPECT_TRUE(lines[2].ok);
}

TEST(CCITTDecoders, UncompressedModeIsRefusedByEveryScheme) {
  test::ByteStream stream({});
  QVMHOption mh;
  QVMROption mr;
  QVMMROption mmr;
  mh.uncompressed = mr.uncompressed = mmr.uncompressed = 1;
  QVMHDecoder a(&stream, 8, 1, &mh, nullptr, nullptr);
  QVMRDecoder b(&stream, 8, 1, &mr, nullptr, nullptr);
  QVMMRDecoder c(&stream, 8, 1, &mmr, nullptr, nullptr);
  EXPECT_EQ(a.status_code(), QVCCITTBase::kOptionRefused);
  EXPECT_EQ(b.status_code(), QVCCITTBase::kOptionRefused);
  EXPECT_EQ(c.status_code(), QVCCITTBase::kOptionRefused);
}

TEST(CCITTDecoders, BadArgumentsAndLinesBeyondTheHeight) {
  test::ByteStream stream(bits(codes("V0 V0")));
  EXPECT_EQ(QVMMRDecoder(nullptr, 8, 1, nullptr, nullptr, nullptr).status_code(), QVCCITTBase::kBadArgument);
  EXPECT_EQ(QVMMRDecoder(&stream, 0, 1, nullptr, nullptr, nullptr).status_code(), QVCCITTBase::kBadArgument);
  EXPECT_EQ(QVMMRDecoder(&stream, 8, 0, nullptr, nullptr, nullptr).status_code(), QVCCITTBase::kBadArgument);
  EXPECT_EQ(QVMMRDecoder(&stream, QVCCITTDecoder::kMaxWidth + 1, 1, nullptr, nullptr, nullptr).status_code(),
            QVCCITTBase::kBadArgument);

  QVMMRDecoder d(&stream, 8, 1, nullptr, nullptr, nullptr);
  uint8_t row = 0x55;
  EXPECT_FALSE(d.decode(nullptr));
  EXPECT_EQ(d.status_code(), QVCCITTBase::kBadArgument);
  QVMMRDecoder e(&stream, 8, 1, nullptr, nullptr, nullptr);
  EXPECT_TRUE(e.decode(&row));
  EXPECT_EQ(row, 0);
  EXPECT_FALSE(e.decode(&row));
  EXPECT_EQ(e.status_code(), QVCCITTBase::kNoLine);
  EXPECT_FALSE(e.decode(&row));  // an unrecoverable status stays
}

// Ends its data at every strip boundary until it is moved to the next strip, as the engines' stream.
class StripStream : public QVCCITTDataInStream {
 public:
  StripStream(std::vector<uint8_t> data, std::vector<size_t> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {
    end_ = sizes_[0];
  }
  bool get(uint8_t& byte) override {
    if (at_ >= end_ || at_ >= data_.size()) return false;
    byte = data_[at_++];
    return true;
  }
  void next_strip() {
    at_ = end_;
    end_ += sizes_[++strip_];
  }

 private:
  std::vector<uint8_t> data_;
  std::vector<size_t> sizes_;
  size_t at_ = 0, end_ = 0, strip_ = 0;
};

TEST(CCITTDecoders, UndoLineDecodesTheLineAgainAtTheNextStrip) {
  // Two strips of one MMR line each, the first followed by two more coded lines that are not part of
  // the page. Line 2 runs into the end of strip 1 and is decoded again from strip 2 against white.
  std::vector<uint8_t> strip1 = bits(codes("H W2 B3 V0") + "000000");
  std::vector<uint8_t> strip2 = bits(codes("H W1 B5 V0"));
  std::vector<uint8_t> data = strip1;
  data.insert(data.end(), strip2.begin(), strip2.end());
  StripStream stream(data, {strip1.size(), strip2.size()});
  QVMMRDecoder d(&stream, 8, 2, nullptr, nullptr, nullptr);
  std::vector<Line> lines = decode_lines(d, 2, 8);
  EXPECT_EQ(lines[0].runs, (Runs{{2, 4}}));
  EXPECT_EQ(lines[1].status, QVCCITTBase::kUnexpectedEol);  // the fill zeros of strip 1
  d.undo_line();
  stream.next_strip();
  EXPECT_EQ(d.lines_started(), 1);
  EXPECT_EQ(d.status_code(), 1);
  std::vector<Line> again = decode_lines(d, 1, 8);
  EXPECT_EQ(again[0].runs, (Runs{{1, 5}}));
  EXPECT_EQ(again[0].status, 1);
  EXPECT_EQ(d.lines_started(), 2);
}

// Stops decoding at the first report.
class StopAtFirstReport : public QVCCITTStatusHandler {
 public:
  bool handle(const QVCCITTBase::Status& status, const char*) override {
    ++seen;
    code = status.code;
    return false;
  }
  int seen = 0;
  int code = 0;
};

TEST(CCITTDecoders, AStatusHandlerCanStopDecoding) {
  test::ByteStream stream(bits(codes("W5 B5")));
  QVMHOption option = mh_option(false, true, false);
  StopAtFirstReport handler;
  QVMHDecoder d(&stream, 8, 2, &option, nullptr, &handler);
  std::vector<Line> lines = decode_lines(d, 1, 8);
  EXPECT_FALSE(lines[0].ok);
  EXPECT_EQ(handler.seen, 1);
  EXPECT_EQ(handler.code, QVCCITTBase::kBadCode);
}

// Any stream ends each line call: a decoder that meets only zeros or only ones keeps consuming input
// (or has decoded valid lines), never loops.
TEST(CCITTDecoders, StreamsOfZerosOrOnesEndEveryLine) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x01}}) {
    SCOPED_TRACE(int(fill));
    std::vector<uint8_t> data(4096, fill);
    test::PieceStream s1(data, 100), s2(data, 100), s3(data, 100), s4(data, 100);
    QVMHOption with_eol = mh_option(true, false, true);
    QVMHDecoder mh(&s1, 1728, 50, &with_eol, nullptr, nullptr);
    QVMHOption rle = mh_option(false, true, false);
    QVMHDecoder mh2(&s2, 1728, 50, &rle, nullptr, nullptr);
    QVMRDecoder mr(&s3, 1728, 50, nullptr, nullptr, nullptr);
    QVMMRDecoder mmr(&s4, 1728, 50, nullptr, nullptr, nullptr);
    for (QVCCITTDecoder* d : {static_cast<QVCCITTDecoder*>(&mh), static_cast<QVCCITTDecoder*>(&mh2),
                              static_cast<QVCCITTDecoder*>(&mr), static_cast<QVCCITTDecoder*>(&mmr)}) {
      std::vector<Line> lines = decode_lines(*d, 50, 1728);
      for (const Line& l : lines) EXPECT_TRUE(l.ok);
    }
  }
}

}  // namespace
}  // namespace zot

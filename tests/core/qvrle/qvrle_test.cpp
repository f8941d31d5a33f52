// Run-length images in the pipeline: the whole-image buffer and the sequential line reader over
// run-length sources (hand-made streams and the CCITT decoders' output), the runs the reader refuses,
// run lists that are stepped through, extended and written out, and run vectors written over units
// too small for a line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ccitt/decodemmr.h"
#include "core/qvrle/qvrlebuffer.h"
#include "core/qvrle/qvrleline.h"
#include "core/qvrle/qvrlelineruns.h"
#include "core/qvrle/qvrlerunvector.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "lib/qvrle/qvrle.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::CountingManager;
using Lines = std::vector<test::Runs>;

// The height goes into the header without being compared with the bytes, so a test can announce
// more or fewer lines than the data hold. The bytes need not be run-length lines either when
// another encoding is named.
ZOT_Engine* runs_source(ZOT_Manager* m, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes,
                        uint32_t unit, const ZOT_EncodeType* encode = ZOT_EncodeType::qv_rle()) {
  ZOT_Header h(m);
  test::describe(h, width, height, 1, 1, ZOT_ColorType::gray_reverse());
  h.encode_type(encode);
  return test::memory_source(m, h, bytes, unit);
}

// Loads a buffer over the source and reads every line back; the caller's own hold on the reader is
// released once the buffer holds it.
Lines load(ZOT_Manager* m, ZOT_Engine* source, bool* ok) {
  Lines lines;
  // src_buffer() gives a hold that the caller must release; it is released whether or not the
  // buffer could be created.
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_QVRLEBuffer* buffer = ZOT_QVRLEBuffer::create(m, reader, source->header());
  reader->release();
  *ok = buffer != nullptr;
  if (buffer == nullptr) return lines;
  for (uint32_t y = 0; y < buffer->height(); ++y) {
    // The end belongs to this line: stepping stops when both positions are equal, so an empty line
    // yields no run at all.
    ZOT_QVRLELineRuns end = buffer->runs_end(y);
    std::vector<std::pair<uint32_t, uint32_t>> line;
    for (ZOT_QVRLELineRuns at = buffer->runs_begin(y); at != end; ++at) line.push_back(at.run());
    lines.push_back(line);
  }
  *ok = m->ok();
  buffer->release();
  return lines;
}

TEST(QVRLEBuffer, LoadsLinesWhateverTheBlocks) {
  // With the closing pairs the data take 8 pairs, 64 bytes. Units of 8 bring one pair at a time,
  // 24 ends blocks inside lines, and 1000 has room for everything at once. The run 9-15 ends on
  // the last of the 16 pixels.
  const Lines lines = {{}, {{0, 3}, {5, 5}, {9, 15}}, {}, {{2, 2}}};
  for (uint32_t unit : {8u, 16u, 24u, 1000u}) {
    SCOPED_TRACE(unit);
    CountingManager m;
    bool ok = false;
    EXPECT_EQ(load(&m, runs_source(&m, 16, 4, test::run_bytes(lines), unit), &ok), lines);
    EXPECT_TRUE(ok) << test::status_text(m);
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLEBuffer, RefusesDamagedStreamsAndLoadsOnlyItsHeight) {
  struct Case {
    Lines lines;
    uint32_t height;
    uint32_t unit;
    int32_t status;
    size_t loaded;
  } cases[] = {
      {{{{1, 2}}, {}}, 3, 8, ZOT_StatusCode::error_corrupt_data, 0},           // a line short
      {{{{1, 2}}, {}, {{3, 4}}}, 2, 8, 0, 2},                                  // lines past the height
      {{{{5, 4}}}, 1, 8, ZOT_StatusCode::error_corrupt_data, 0},               // start after end
      {{{{3, 16}}}, 1, 8, ZOT_StatusCode::error_corrupt_data, 0},              // end at the width
      {{{{1, 2}, {4, 5}}, {}}, 2, 12, ZOT_StatusCode::error_corrupt_data, 0},  // blocks of 12 bytes
  };
  for (const Case& c : cases) {
    CountingManager m;
    bool ok = false;
    Lines got = load(&m, runs_source(&m, 16, c.height, test::run_bytes(c.lines), c.unit), &ok);
    EXPECT_EQ(m.status().code().value(), c.status) << test::status_text(m);
    if (c.status != 0) {
      EXPECT_STREQ(m.status().function(), "ZOT_QVRLEBuffer::regist_runarray()");
      // A buffer that failed while loading may still give its lines, but none of them may show a
      // run read before the damage.
      for (const auto& line : got) EXPECT_TRUE(line.empty());
    } else {
      EXPECT_EQ(got.size(), c.loaded);
    }
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLEBuffer, RefusesWhatIsNotRunLengthLines) {
  CountingManager m;
  ZOT_Engine* raw = runs_source(&m, 16, 1, {0, 0}, 2, ZOT_EncodeType::raw());
  ZOT_SrcBuffer* reader = raw->src_buffer();
  EXPECT_EQ(ZOT_QVRLEBuffer::create(&m, reader, raw->header()), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_unsupported);
  EXPECT_STREQ(m.status().function(), "ZOT_QVRLEBufferBase::initiate()");
  reader->release();
  // A second manager starts without an error, so the status tested below comes from the missing
  // source and not from the raw lines.
  CountingManager n;
  EXPECT_EQ(ZOT_QVRLEBuffer::create(&n, nullptr, nullptr), nullptr);
  EXPECT_EQ(n.status().code().value(), ZOT_StatusCode::error_invalid_argument);
}

TEST(QVRLEBuffer, HoldsTheRunsTheFaxDecoderWrote) {
  // A small G4 page whose lines the buffer then holds.
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 64, 3, 1, 1, ZOT_ColorType::gray_reverse());
  h.encode_type(ZOT_EncodeType::mmr());
  // Line 1: H W2 B3, V0 ends it; line 2: V0 V0 V0; line 3: V0 VR1 V0 (a run [2,6)).
  // 001 0111 10 1 | 1 1 1 | 1 011 1
  std::vector<uint8_t> coded = {0x2F, 0x7D, 0xC0, 0x00};
  ZOT_Engine* e = ZOT_DecodeMMRToQVRLE(&m).engine(test::memory_source(&m, h, coded, 4));
  ASSERT_NE(e, nullptr);
  bool ok = false;
  Lines lines = load(&m, e, &ok);
  EXPECT_TRUE(ok);
  // The decoded runs are listed with inclusive ends: two white and three black pixels give 2-4,
  // the second line repeats it, and on the third the end moves one pixel right, to 5.
  EXPECT_EQ(lines, (Lines{{{2, 4}}, {{2, 4}}, {{2, 5}}}));
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(QVRLELineRuns, AppendingCopiesTheStoredLineFirst) {
  CountingManager m;
  const Lines lines = {{{1, 2}, {4, 4}}};
  bool ok = false;
  ZOT_Engine* source = runs_source(&m, 16, 1, test::run_bytes(lines), 8);
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_QVRLEBuffer* buffer = ZOT_QVRLEBuffer::create(&m, reader, source->header());
  reader->release();
  ASSERT_NE(buffer, nullptr);
  // The list at first points at the line in the buffer. Appending gives it runs of its own, two
  // copied and one added, which is why it no longer equals the buffer's position.
  ZOT_QVRLELineRuns list = buffer->runs_begin(0);
  EXPECT_EQ(list.count(), 2u);
  ASSERT_TRUE(list.append(7, 9));
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(list.runs().size(), 3u);
  EXPECT_NE(list, buffer->runs_begin(0));  // it refers to itself now
  ZOT_QVRLELineRuns copy(&m);
  copy = list;
  EXPECT_EQ(copy.runs().size(), 3u);
  // The stored line is unchanged.
  ok = true;
  size_t stored = 0;
  for (ZOT_QVRLELineRuns at = buffer->runs_begin(0); at != buffer->runs_end(0); ++at) ++stored;
  EXPECT_EQ(stored, 2u);
  buffer->release();
  EXPECT_TRUE(ok);
}

// Writes `lines` lines, line k with write(dst, k), into units of `block` bytes.
class RunsWriter : public ZOT_BufferOutputEngine {
 public:
  using Write = std::function<bool(ZOT_DstBuffer*, size_t)>;
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  bool initiate(const ZOT_Header* header, ZOT_DstBuffer* dst, size_t lines, uint32_t block, Write write) {
    lines_ = lines;
    write_ = std::move(write);
    return ZOT_BufferOutputEngine::initiate(header, dst) && dst_->block_bytes(block);
  }
  // Output ends after the last line or at the first write that fails; the index moves on before
  // the write runs, so no line is tried twice.
  bool execute() override { return next_ < lines_ && write_(dst_, next_++); }

 private:
  Write write_;
  size_t lines_ = 0;
  size_t next_ = 0;
};

// The bytes a RunsWriter of `lines` run-length lines of that width puts out, read in units of `unit`
// bytes (0: the writer's); false when the pull fails.
bool written(ZOT_Manager* m, uint32_t width, size_t lines, uint32_t block, RunsWriter::Write write,
             std::vector<uint8_t>* out, uint32_t unit = 0) {
  ZOT_Header h(m);
  test::describe(h, width, static_cast<uint32_t>(lines), 1, 1, ZOT_ColorType::gray_reverse());
  h.encode_type(ZOT_EncodeType::qv_rle());
  ZOT_EngineCreator creator(m);
  ZOT_DstBufferProxy* proxy = m->create_dst_buffer_proxy();
  // The callback is moved into the engine and runs during the pull below, so locals that it
  // captures by reference must live until this function returns.
  ZOT_Engine* writer = creator.connect_engine(
      create<RunsWriter>(m, &h, proxy, lines, block, std::move(write)), nullptr, proxy);
  return writer != nullptr && test::pull(writer, out, unit);
}

TEST(QVRLELineRuns, WrittenLinesReadBackInAnyBlockSize) {
  // The last size is what qvrle_line_bytes gives for a longest line, so no line has to be split
  // there.
  for (uint32_t block : {8u, 16u, 24u, qvrle_line_bytes(16)}) {
    SCOPED_TRACE(block);
    CountingManager m;
    std::vector<ZOT_QVRLELineRuns> lines(3, ZOT_QVRLELineRuns(&m));
    lines[0].append(0, 1);
    lines[0].append(3, 3);
    lines[0].append(6, 15);
    lines[2].append(2, 2);
    std::vector<uint8_t> out;
    ASSERT_TRUE(written(
        &m, 16, lines.size(), block, [&](ZOT_DstBuffer* dst, size_t k) { return lines[k].write(dst); },
        &out));
    const Lines expected = {{{0, 1}, {3, 3}, {6, 15}}, {}, {{2, 2}}};
    EXPECT_EQ(out, test::run_bytes(expected));
    // The lists were created on the manager, so they are emptied before its memory is counted.
    lines.clear();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLERun, TheDefaultRecordClosesALine) {
  ZOT_QVRLERun closing;
  EXPECT_TRUE(closing.closes());
  EXPECT_EQ(closing.start, 0xFFFFFFFFu);
  EXPECT_EQ(closing.end, 0xFFFFFFFFu);
  ZOT_QVRLERun run(3, 7);
  EXPECT_FALSE(run.closes());
  ZOT_QVRLERun copy(run);
  const ZOT_QVRLERun& same = copy;
  // `same` refers to `copy`, so this assigns the record to itself, which must leave 3 and 7 in
  // place.
  copy = same;
  EXPECT_EQ(copy.start, 3u);
  EXPECT_EQ(copy.end, 7u);
  // The call changes its argument into a closing record and returns that same object, not a copy.
  EXPECT_EQ(&qvrle_close_run(copy), &copy);
  EXPECT_TRUE(copy.closes());
  // Erasing a range of records keeps the rest in order and gives the place of the first erased one.
  CountingManager m;
  {
    ZOT_Vector<ZOT_QVRLERun> runs(&m);
    for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(runs.push_back(ZOT_QVRLERun(2 * k, 2 * k)));
    // The records are 0, 2, 4 and 6. Places 1 and 2 go, the end being exclusive, so 6 moves up to
    // place 1, where the returned position points.
    auto at = runs.erase(runs.begin() + 1, runs.begin() + 3);
    EXPECT_EQ(at - runs.begin(), 1);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].start, 6u);
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(QVRLERunVector, WriteSpreadsALineOverUnitsOfWholePairs) {
  const Lines lines = {{{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}}, {}, {{0, 20}}};
  // 20 is not a multiple of the 8-byte pair: two pairs go into such a unit and 4 bytes stay free.
  // The first line with its closing pair takes 48 bytes, exactly one unit of that size.
  for (uint32_t unit : {8u, 16u, 20u, 24u, 48u, 4096u}) {
    SCOPED_TRACE(unit);
    CountingManager m;
    {
      ZOT_QVRLERunVector runs(&m);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(written(
          &m, 30, lines.size(), unit,
          [&](ZOT_DstBuffer* dst, size_t k) {
            // One vector serves the lines in turn, so the runs of the line before must be dropped
            // first.
            runs.clear();
            for (auto [s, e] : lines[k]) EXPECT_TRUE(runs.push_back(s, e));
            return runs.write(dst);
          },
          &bytes, 8));
      std::vector<test::Runs> got;
      ASSERT_TRUE(test::parse_runs(bytes, &got));
      EXPECT_EQ(got, lines);
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLERunVector, WriteStartsAtTheReadIndexAndLeavesIt) {
  CountingManager m;
  {
    ZOT_QVRLERunVector runs(&m);
    ASSERT_TRUE(runs.push_back(1, 2) && runs.push_back(4, 4) && runs.push_back(8, 9));
    uint32_t s = 0, e = 0;
    // Taking one run moves the read index past 1-2, and writing starts from there.
    ASSERT_TRUE(runs.get_next_run(s, e));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(written(
        &m, 10, 2, qvrle_line_bytes(10), [&](ZOT_DstBuffer* dst, size_t) { return runs.write(dst); },
        &bytes));
    // Both lines hold the same two runs. Had the first write moved the read index to the end, the
    // second line would be empty.
    EXPECT_EQ(bytes, test::run_bytes({{{4, 4}, {8, 9}}, {{4, 4}, {8, 9}}}));
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(QVRLERunVector, UnitsTooSmallForAPairAreRefusedByBothWriters) {
  for (bool line_runs : {false, true}) {
    CountingManager m;
    {
      ZOT_QVRLERunVector runs(&m);
      ZOT_QVRLELineRuns list(&m);
      std::vector<uint8_t> bytes;
      // Both lists are empty, so the closing pair is all there is to write, and its 8 bytes do not
      // fit a unit of 4. The result of the call is not looked at because the status tells what
      // happened.
      written(
          &m, 10, 1, 4,
          [&](ZOT_DstBuffer* dst, size_t) { return line_runs ? list.write(dst) : runs.write(dst); }, &bytes);
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_invalid_argument);
      EXPECT_STREQ(m.status().function(),
                   line_runs ? "ZOT_QVRLELineRuns::write()" : "ZOT_QVRLERunVector::write()");
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLELine, ReadsLineByLineAcrossBlocks) {
  const Lines lines = {{{0, 3}, {5, 5}, {9, 15}}, {}, {{2, 2}}};
  for (uint32_t unit : {8u, 24u, 1000u}) {
    CountingManager m;
    ZOT_Engine* source = runs_source(&m, 16, 3, test::run_bytes(lines), unit);
    ZOT_SrcBuffer* reader = source->src_buffer();
    ZOT_QVRLELine* line = ZOT_QVRLELine::create(&m, reader, source->header());
    reader->release();
    ASSERT_NE(line, nullptr);
    Lines got;
    // get_next_line() returns false at the end of the data as well as on an error, so the status
    // must be checked after the loop. An empty line still returns true and adds an empty entry.
    while (line->get_next_line()) {
      std::vector<std::pair<uint32_t, uint32_t>> runs;
      uint32_t s, e;
      while (line->runs().get_next_run(s, e)) runs.push_back({s, e});
      got.push_back(runs);
    }
    EXPECT_EQ(got, lines);
    EXPECT_TRUE(m.status().code().is_success());
    line->release();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLELine, ABlockThatSplitsAPairIsReported) {
  CountingManager m;
  ZOT_Engine* source = runs_source(&m, 16, 2, test::run_bytes({{{1, 2}}, {{4, 5}}}), 12);
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_QVRLELine* line = ZOT_QVRLELine::create(&m, reader, source->header());
  reader->release();
  ASSERT_NE(line, nullptr);
  // The reader asks for blocks of a longest line (24 bytes for width 16), whatever the source's
  // units, so whole pairs arrive.
  while (line->get_next_line()) {
  }
  line->release();
  EXPECT_TRUE(m.status().code().is_success());

  // A stream cut inside a pair ends in a block that splits it.

  CountingManager n;
  std::vector<uint8_t> bytes = test::run_bytes({{{1, 2}}, {{4, 5}}});
  // The two lines take 32 bytes; without the last 4 the final closing pair has its start and no
  // end.
  bytes.resize(bytes.size() - 4);
  ZOT_Engine* cut = runs_source(&n, 16, 2, bytes, 8);
  reader = cut->src_buffer();
  line = ZOT_QVRLELine::create(&n, reader, cut->header());
  reader->release();
  ASSERT_NE(line, nullptr);
  while (line->get_next_line()) {
  }
  EXPECT_EQ(n.status().code().value(), ZOT_StatusCode::error_corrupt_data);
  EXPECT_STREQ(n.status().function(),
               "ZOT_QVRLELineBase::get_next_line() - invalid src_buffer's block bytes.");
  line->release();
}

// Engines use runs as columns, so the reader hands out only runs that lie inside the line, ascending and
// apart; what it refuses is damaged data, and the failed line has no runs.
TEST(QVRLELine, RefusesRunsThatDoNotFitTheLine) {
  const uint32_t E = 0xFFFFFFFFu;
  const std::string outside =
      "ZOT_QVRLELineBase::get_next_line() - a run lies outside its line or out of order.";
  // The line is 10 pixels wide, so 9 is the last end allowed and 10 is refused. A run must start
  // at least two past the end before it: 0-0 and 2-2 pass, while 1-4 and 5-6 touch and are
  // refused. 1 with E is no closing pair, because both values must be E. The trailing half pair
  // makes the block unusable as a whole, so even the complete first line is not handed out.
  struct Case {
    const char* what;
    std::vector<uint32_t> values;
    size_t good_lines;  // lines read before the damaged one
    std::string text;   // empty: no report
  } cases[] = {
      {"edges of the line and one-pixel gaps", {0, 0, 2, 2, 4, 8, E, E, 9, 9, E, E}, 2, ""},
      {"end at the width", {1, 2, E, E, 2, 10, E, E}, 1, outside},
      {"start past the width", {4000000000u, 4000000001u, E, E}, 0, outside},
      {"start after end", {5, 4, E, E}, 0, outside},
      {"overlapping runs", {1, 4, 3, 6, E, E}, 0, outside},
      {"touching runs", {1, 4, 5, 6, E, E}, 0, outside},
      {"descending runs", {6, 7, 1, 2, E, E}, 0, outside},
      {"a stray closing value", {1, E, E, E}, 0, outside},
      {"data ending inside a line",
       {1, 2, E, E, 3, 4},
       1,
       "ZOT_QVRLELineBase::get_next_line() - the data ends inside a line."},
      {"a trailing half pair",
       {1, 2, E, E, 7},
       0,
       "ZOT_QVRLELineBase::get_next_line() - invalid src_buffer's block bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    std::vector<uint8_t> bytes(c.values.size() * 4);
    std::memcpy(bytes.data(), c.values.data(), bytes.size());
    ZOT_Engine* source = runs_source(&m, 10, 2, bytes, 8);
    ZOT_SrcBuffer* reader = source->src_buffer();
    ZOT_QVRLELine* line = ZOT_QVRLELine::create(&m, reader, source->header());
    reader->release();
    ASSERT_NE(line, nullptr);
    size_t lines = 0;
    while (line->get_next_line()) ++lines;
    EXPECT_EQ(lines, c.good_lines);
    // After the loop the runs are empty both at the normal end and after damage, so nothing of a
    // refused line is left to be used as columns.
    EXPECT_EQ(line->runs().size(), 0u);
    if (c.text.empty()) {
      EXPECT_TRUE(m.ok()) << test::status_text(m);
    } else {
      EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_corrupt_data);
      // The expected text is a std::string, so this compares characters and not addresses, as
      // EXPECT_STREQ does elsewhere for two C strings.
      EXPECT_EQ(m.status().function(), c.text);
    }
    line->release();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLELine, RefusesWhatIsNotRunLengthLinesOrTooWideForAUnit) {
  // A longest line alternates single pixels, so it needs about width / 2 pairs of 8 bytes. For
  // 0xFFFFFFF8 pixels that is some 17 billion bytes, which a 32-bit size cannot hold.
  struct Case {
    const char* what;
    uint32_t width;
    const ZOT_EncodeType* encode;
    bool source;
    ZOT_StatusCode code;
  } cases[] = {
      {"raw lines", 16, ZOT_EncodeType::raw(), true, ZOT_StatusCode::error_unsupported},
      {"a longest line past 32 bits", 0xFFFFFFF8u, ZOT_EncodeType::qv_rle(), true,
       ZOT_StatusCode::error_unsupported},
      {"no source", 16, ZOT_EncodeType::qv_rle(), false, ZOT_StatusCode::error_invalid_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    {
      const bool raw = c.encode == ZOT_EncodeType::raw();
      // The raw line of 16 one-bit pixels takes 2 bytes; the other sources carry one empty line, a
      // closing pair of 8 bytes.
      ZOT_Engine* source = runs_source(&m, c.width, 1, raw ? std::vector<uint8_t>(2) : test::run_bytes({{}}),
                                       raw ? 2 : 8, c.encode);
      ASSERT_NE(source, nullptr);
      ZOT_SrcBuffer* reader = source->src_buffer();
      EXPECT_EQ(ZOT_QVRLELine::create(&m, c.source ? reader : nullptr, source->header()), nullptr);
      EXPECT_EQ(m.status().code(), c.code);
      EXPECT_STREQ(m.status().function(), "ZOT_QVRLELineBase::initiate()");
      // A refused create leaves the caller's hold in place, so the reader is released here.
      reader->release();
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

}  // namespace
}  // namespace zot

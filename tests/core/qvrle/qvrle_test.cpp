// Run-length images in the pipeline: the whole-image buffer and the sequential line reader over
// run-length sources (hand-made streams and the CCITT decoders' output), and run lists that are
// stepped through, extended and written out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ccitt/decodemmr.h"
#include "core/qvrle/qvrlebuffer.h"
#include "core/qvrle/qvrleline.h"
#include "core/qvrle/qvrlelineruns.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "lib/qvrle/qvrle.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;
using Lines = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;

// Lines as a run-length byte stream: each line's runs, then the closing pair.
std::vector<uint8_t> stream_of(const Lines& lines) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  };
  for (const auto& line : lines) {
    for (auto [s, e] : line) {
      put(s);
      put(e);
    }
    put(0xFFFFFFFFu);
    put(0xFFFFFFFFu);
  }
  return out;
}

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
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_QVRLEBuffer* buffer = ZOT_QVRLEBuffer::create(m, reader, source->header());
  reader->release();
  *ok = buffer != nullptr;
  if (buffer == nullptr) return lines;
  for (uint32_t y = 0; y < buffer->height(); ++y) {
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
  const Lines lines = {{}, {{0, 3}, {5, 5}, {9, 15}}, {}, {{2, 2}}};
  for (uint32_t unit : {8u, 16u, 24u, 1000u}) {
    SCOPED_TRACE(unit);
    CountingManager m;
    bool ok = false;
    EXPECT_EQ(load(&m, runs_source(&m, 16, 4, stream_of(lines), unit), &ok), lines);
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
    Lines got = load(&m, runs_source(&m, 16, c.height, stream_of(c.lines), c.unit), &ok);
    EXPECT_EQ(m.status().code().value(), c.status) << test::status_text(m);
    if (c.status != 0) {
      EXPECT_STREQ(m.status().function(), "ZOT_QVRLEBuffer::regist_runarray()");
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
  EXPECT_EQ(lines, (Lines{{{2, 4}}, {{2, 4}}, {{2, 5}}}));
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(QVRLELineRuns, AppendingCopiesTheStoredLineFirst) {
  CountingManager m;
  const Lines lines = {{{1, 2}, {4, 4}}};
  bool ok = false;
  ZOT_Engine* source = runs_source(&m, 16, 1, stream_of(lines), 8);
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_QVRLEBuffer* buffer = ZOT_QVRLEBuffer::create(&m, reader, source->header());
  reader->release();
  ASSERT_NE(buffer, nullptr);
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

// Writes one list per execute with ZOT_QVRLELineRuns::write.
class RunsWriter : public ZOT_BufferOutputEngine {
 public:
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  bool initiate(const ZOT_Header* header, ZOT_DstBuffer* dst, const std::vector<ZOT_QVRLELineRuns>* lines,
                uint32_t block) {
    lines_ = lines;
    return ZOT_BufferOutputEngine::initiate(header, dst) && dst_->block_bytes(block);
  }
  bool execute() override { return next_ < lines_->size() && (*lines_)[next_++].write(dst_); }

 private:
  const std::vector<ZOT_QVRLELineRuns>* lines_ = nullptr;
  size_t next_ = 0;
};

TEST(QVRLELineRuns, WrittenLinesReadBackInAnyBlockSize) {
  for (uint32_t block : {8u, 16u, 24u, qvrle_line_bytes(16)}) {
    SCOPED_TRACE(block);
    CountingManager m;
    std::vector<ZOT_QVRLELineRuns> lines(3, ZOT_QVRLELineRuns(&m));
    lines[0].append(0, 1);
    lines[0].append(3, 3);
    lines[0].append(6, 15);
    lines[2].append(2, 2);
    ZOT_Header h(&m);
    test::describe(h, 16, 3, 1, 1, ZOT_ColorType::gray_reverse());
    h.encode_type(ZOT_EncodeType::qv_rle());
    ZOT_EngineCreator creator(&m);
    ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
    ZOT_Engine* writer =
        creator.connect_engine(create<RunsWriter>(&m, &h, proxy, &lines, block), nullptr, proxy);
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> out;
    ASSERT_TRUE(test::pull(writer, &out));
    const Lines expected = {{{0, 1}, {3, 3}, {6, 15}}, {}, {{2, 2}}};
    EXPECT_EQ(out, stream_of(expected));
    lines.clear();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(QVRLELine, ReadsLineByLineAcrossBlocks) {
  const Lines lines = {{{0, 3}, {5, 5}, {9, 15}}, {}, {{2, 2}}};
  for (uint32_t unit : {8u, 24u, 1000u}) {
    CountingManager m;
    ZOT_Engine* source = runs_source(&m, 16, 3, stream_of(lines), unit);
    ZOT_SrcBuffer* reader = source->src_buffer();
    ZOT_QVRLELine* line = ZOT_QVRLELine::create(&m, reader, source->header());
    reader->release();
    ASSERT_NE(line, nullptr);
    Lines got;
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
  ZOT_Engine* source = runs_source(&m, 16, 2, stream_of({{{1, 2}}, {{4, 5}}}), 12);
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
  std::vector<uint8_t> bytes = stream_of({{{1, 2}}, {{4, 5}}});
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

}  // namespace
}  // namespace zot

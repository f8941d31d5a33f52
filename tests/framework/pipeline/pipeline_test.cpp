// The pull pipeline end to end: units of every size through block buffers, skipping readers, line and
// plane engines, bounded memory, release order, branches and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/branch/branch.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/nop.h"
#include "framework/engine/processengine.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;
using test::pull;

// Drives pull pipelines built from small test engines and compares the bytes reaching the last
// reader with values worked out independently in plain vectors. Input comes from counter_bytes;
// append() puts an engine behind the current last one, and pull() or a hand-written
// get/release_unit loop draws the data through the chain. Tests keep their own CountingManager,
// and the usual last step is that, once readers are released and finish() has run, no allocation
// is outstanding. Engine ends are recorded through the shared g_log, which is null except while a
// test is watching them.
std::vector<uint8_t> counter_bytes(std::size_t n) {
  std::vector<uint8_t> v(n);
  // The i / 251 term shifts the sequence by one every 251 bytes, so it does not simply repeat
  // after 256: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, stored as 1. A block delivered
  // twice or in the wrong place therefore shows up.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// What a reader with unit s that skips every k-th unit sees of n bytes.
std::vector<uint8_t> model_read(const std::vector<uint8_t>& src, uint32_t s, uint32_t skip_every) {
  std::vector<uint8_t> out;
  std::size_t pos = 0;
  // Units are counted from 1, so skip_every 1 drops all of them. With 10 bytes, s 4 and skip_every
  // 2, bytes 0-3 are kept, 4-7 skipped, and the short third unit 8-9 kept. s must not be 0, or pos
  // would stand still.
  for (uint32_t i = 1; pos < src.size(); ++i) {
    std::size_t len = std::min<std::size_t>(s, src.size() - pos);
    // The test for 0 comes first because it means "skip nothing" and must not reach the modulo.
    if (!(skip_every != 0 && i % skip_every == 0)) out.insert(out.end(), src.begin() + pos, src.begin() + pos + len);
    pos += len;
  }
  return out;
}

// Points at a vector local to the test that sets it, so it must be null again before that vector
// goes. Access is not synchronized; the threaded test relies on it being null.
std::vector<std::string>* g_log = nullptr;

// Logs its end under a name; otherwise the engine it wraps.
template <class E>
class Logged : public E {
 public:
  using E::E;
  // Only the pointer is kept, so the text must outlive the engine; the tests pass string literals.
  const char* name = "?";
  bool on_end() override {
    // Logged before the wrapped engine's own on_end runs, so the log gives the order in which the
    // ends begin.
    if (g_log != nullptr) g_log->push_back(name);
    return E::on_end();
  }
};

// XOR with a constant undoes itself: two of these stages in one chain give back the original
// bytes, which lets tests compare the output with the untouched raster.
class XorEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;
  bool initiate(const ZOT_Header* h, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
    // The output line is set up only after the base class has accepted the header and buffers.
    return ZOT_ProcessLineToLineWSEngine::initiate(h, src, dst) && set_output_line();
  }
  bool process_line(const uint8_t* in, uint8_t* out) override {
    for (uint64_t i = 0; i < header_.line_bytes(); ++i) out[i] = in[i] ^ 0x5A;
    return true;
  }
};

// Delivers only the first two lines of its input, then ends.
class TakeTwoEngine : public XorEngine {
 public:
  using XorEngine::XorEngine;
  bool initiate(const ZOT_Header* h, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
    if (!XorEngine::initiate(h, src, dst)) return false;
    // Changed only after the base has initiated, so just this engine's output gets shorter while
    // its source still describes all its lines. The input must have at least two lines.
    header_.height(2);
    return true;
  }
};

// Output line y is input line height - 1 - y.
class FlipEngine : public ZOT_ProcessPlaneToLineEngine {
 public:
  using ZOT_ProcessPlaneToLineEngine::ZOT_ProcessPlaneToLineEngine;
  bool initiate(const ZOT_Header* h, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
    // The output unit is one line, although the input arrives as a whole plane.
    return ZOT_ProcessPlaneToLineEngine::initiate(h, src, dst) &&
           dst_->block_bytes(static_cast<uint32_t>(header_.line_bytes()));
  }
  bool process_line(const uint8_t* plane, uint8_t* out) override {
    uint64_t n = header_.line_bytes();
    // lines_done_ is the index of the line being produced: with height 23, the first call copies
    // row 22 and the last one row 0.
    std::copy_n(plane + (header_.height() - 1 - lines_done_) * n, n, out);
    return true;
  }
};

// Appends an engine of type E reading `source`, named for the release log.
template <class E>
ZOT_Engine* append(ZOT_Manager* m, ZOT_Engine* source, const char* name = "?") {
  // A null source passes straight through, so a chain can be written as successive calls and
  // checked once at its end.
  if (source == nullptr) return nullptr;
  ZOT_EngineCreator creator(m);
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? m->create_dst_buffer_proxy() : nullptr;
  // Reader, proxy and engine are each made only if the step before succeeded. The engine is built
  // from the header of its source, so it sees whatever size the previous stage announces.
  Logged<E>* e = proxy != nullptr ? create<Logged<E>>(m, source->header(), reader, proxy) : nullptr;
  if (e != nullptr) e->name = name;
  // Called even if a step above failed, so it must accept null for the engine, the reader or the
  // proxy.
  return creator.connect_engine(e, reader, proxy);
}

TEST(BlockBuffer, DeliversEveryByteForAnyProducerAndReaderUnit) {
  // Pairs of producer unit and reader unit: equal, one a multiple of the other, neither dividing
  // the other, and units that do not divide the 1000 bytes. With a producer unit of 300, for
  // instance, the last unit holds only 100 bytes.
  const uint32_t units[][2] = {{100, 100}, {300, 100}, {250, 100}, {100, 300}, {40, 100}, {30, 100},
                               {1, 7},     {7, 1},     {1000, 1000}, {999, 1000}, {500, 1000}, {333, 1}};
  std::vector<uint8_t> bytes = counter_bytes(1000);
  for (auto [p, s] : units) {
    // 0 reads everything, 3 leaves gaps, and 1 skips every unit, so that the expected output is
    // empty and the pipeline must still run to its end.
    for (uint32_t skip_every : {0u, 3u, 1u}) {
      SCOPED_TRACE(testing::Message() << "producer " << p << " reader " << s << " skip every " << skip_every);
      CountingManager m;
      ZOT_Header h(&m);
      describe(h, 8, 1000, 1, 1, ZOT_ColorType::gray());  // one byte per line: capacity 1000 bytes
      ZOT_Engine* source = test::memory_source(&m, h, bytes, p);
      ASSERT_NE(source, nullptr);
      std::vector<uint8_t> got;
      ASSERT_TRUE(pull(source, &got, s, skip_every));
      EXPECT_EQ(got, model_read(bytes, s, skip_every));
      EXPECT_TRUE(m.finish());
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(BlockBuffer, BlockSizeIsTheSmallestMultipleOfTheReadersUnitThatHoldsAProducerUnit) {
  // Each row is producer unit, reader unit, expected block. A producer unit of 250 read by 100
  // needs three reader units, hence 300; a producer unit of 1 read by 4096 still needs one whole
  // reader unit.
  const uint32_t cases[][3] = {{300, 100, 300}, {250, 100, 300}, {100, 300, 300}, {100, 100, 100}, {1, 4096, 4096}};
  for (auto [p, s, expected] : cases) {
    CountingManager m;
    ZOT_STBlockDstBuffer* b = ZOT_STBlockDstBuffer::create(&m, 100000);
    ASSERT_TRUE(b->block_bytes(p));
    ASSERT_TRUE(b->src_block_bytes(s));
    EXPECT_EQ(b->mem_block_bytes(), expected) << p << " " << s;
    // The buffer was created directly, outside any engine, so the test releases it itself before
    // counting.
    b->release();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(BlockBuffer, ProtocolErrorsAreReportedAsStateErrors) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 8, 10, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* source = test::raster_source(&m, h, counter_bytes(80));
  ZOT_SrcBuffer* reader = source->src_buffer();
  ASSERT_NE(reader, nullptr);
  // The first reader is still held here; a second request on the same output must fail rather than
  // share it.
  EXPECT_EQ(source->src_buffer(), nullptr) << "readers of an output are made once";
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80080000));
  EXPECT_STREQ(m.status().function(), "ZOT_DstBufferImpl::create_src_buffer()");
  // An error stays in the manager until reset, so it is cleared between the steps to make each
  // code checked below belong to the call just before it.
  m.reset();
  EXPECT_FALSE(reader->release_unit()) << "nothing obtained yet";
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80080000));
  m.reset();
  // A unit of zero is a bad value rather than a call out of order, and answers with a different
  // code from its neighbours.
  EXPECT_FALSE(reader->block_bytes(0));
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  m.reset();
  // The first get fixes the unit size, which the next call then tries to change.
  ASSERT_NE(reader->get(), nullptr);
  EXPECT_FALSE(reader->block_bytes(16)) << "the unit cannot change after the first get";
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80080000));
  reader->release_unit();
  reader->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(BlockBuffer, ShortLastUnitOnlyForCallersThatAskItsLength) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 8, 250, 1, 1, ZOT_ColorType::gray());
  // The reader sets no unit of its own, and the counts below rest on it working in the producer's
  // 100 bytes: two whole units, then 50 bytes over.
  ZOT_Engine* source = test::memory_source(&m, h, counter_bytes(250), 100);
  ZOT_SrcBuffer* reader = source->src_buffer();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(reader->get(), nullptr);
    reader->release_unit();
  }
  EXPECT_EQ(reader->get(), nullptr) << "50 bytes left: not a whole unit";
  reader->release();
  m.finish();
  // A second pipeline with the same data, read this time by pull(), which takes the short unit as
  // well: 100 + 100 + 50 bytes.
  CountingManager m2;
  ZOT_Header h2(&m2);
  describe(h2, 8, 250, 1, 1, ZOT_ColorType::gray());
  std::vector<uint8_t> got;
  ASSERT_TRUE(pull(test::memory_source(&m2, h2, counter_bytes(250), 100), &got));
  EXPECT_EQ(got.size(), 250u);
}

TEST(Engines, LinePlaneAndPassThroughStagesAreByteExact) {
  const uint32_t width = 37, height = 23;
  std::vector<uint8_t> raster = counter_bytes(width * height);
  std::vector<uint8_t> flipped(raster.size());
  for (uint32_t y = 0; y < height; ++y) {
    // The expected image is flipped only; the XOR stages at the two ends of the chain cancel each
    // other.
    std::copy_n(raster.begin() + (height - 1 - y) * width, width, flipped.begin() + y * width);
  }
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, width, height, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* e = test::raster_source(&m, h, raster);
  e = append<XorEngine>(&m, e);
  e = append<FlipEngine>(&m, e);
  ZOT_Nop nop(&m);
  e = append<ZOT_NopEngine>(&m, e);
  ZOT_RewriteHeader rewrite(&m);
  ZOT_Header wide(&m);
  // Describes the same 851 bytes (37 x 23) as one line instead of 23. The final XOR stage then
  // works on a single 851-byte line, so the bytes must pass the change of header unaltered.
  describe(wide, width * height, 1, 8, 1, ZOT_ColorType::gray());
  e = rewrite.engine(e, &wide);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->header()->width(), width * height);
  e = append<XorEngine>(&m, e);
  std::vector<uint8_t> got;
  ASSERT_TRUE(pull(e, &got));
  EXPECT_EQ(got, flipped);
  EXPECT_TRUE(m.finish());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Engines, SkippingThroughALineEngineDropsExactlyTheSkippedLines) {
  const uint32_t width = 5, height = 40;
  std::vector<uint8_t> raster = counter_bytes(width * height);
  for (uint32_t skip_every : {2u, 3u, 7u}) {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, width, height, 8, 1, ZOT_ColorType::gray());
    ZOT_Engine* e = append<XorEngine>(&m, test::raster_source(&m, h, raster));
    std::vector<uint8_t> got;
    // The 0 requests no particular reader unit; the expected result below has whole output lines
    // as the units skipped.
    ASSERT_TRUE(pull(e, &got, 0, skip_every));
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < height; ++y) {
      if ((y + 1) % skip_every == 0) continue;
      for (uint32_t x = 0; x < width; ++x) expected.push_back(raster[y * width + x] ^ 0x5A);
    }
    EXPECT_EQ(got, expected) << skip_every;
    EXPECT_TRUE(m.finish());
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(Engines, InitiateRefusesInvalidHeadersAndEverythingAfterAnError) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 4, 0, 8, 1, ZOT_ColorType::gray());  // height 0: not valid
  EXPECT_EQ(test::raster_source(&m, h, {}), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  EXPECT_STREQ(m.status().function(), "ZOT_BufferOutputEngine::initiate()");
  describe(h, 4, 4, 8, 1, ZOT_ColorType::gray());
  // The manager still holds the error from the zero height, as it has not been reset. The next
  // header is valid, so a refusal can only come from that error, and the unchanged call count
  // shows that nothing was even allocated.
  uint64_t calls = m.memory().calls();
  EXPECT_EQ(test::raster_source(&m, h, counter_bytes(16)), nullptr) << "no engine is built after an error";
  EXPECT_EQ(m.memory().calls(), calls);
  // finish() reports the earlier error through its result.
  EXPECT_FALSE(m.finish());
  ZOT_RewriteHeader rewrite(&m);
  // A null source is reported under the rewriter's own name, not as the error from before
  // finish().
  EXPECT_EQ(rewrite.engine(nullptr, &h), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_RewriteHeader::engine()");
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Pipeline, MemoryStaysBoundedAndSteadyStateAllocatesNothing) {
  const uint32_t width = 300, height = 10000;
  std::vector<uint8_t> raster = counter_bytes(width * height);
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, width, height, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* e = test::raster_source(&m, h, raster);
  // Two XOR stages, each followed by a pass-through, so the output must equal the raster itself.
  for (int i = 0; i < 2; ++i) {
    e = append<XorEngine>(&m, e);
    e = append<ZOT_NopEngine>(&m, e);
  }
  ZOT_SrcBuffer* reader = e->src_buffer();
  ASSERT_NE(reader, nullptr);
  int64_t peak = 0;
  uint64_t calls_at_1000 = 0, calls_at_9000 = 0;
  std::vector<uint8_t> got;
  got.reserve(raster.size());
  // The loop is written out instead of calling pull() so that the counters can be sampled between
  // lines.
  for (uint32_t y = 0;; ++y) {
    uint8_t* line = reader->get();
    if (line == nullptr) break;
    got.insert(got.end(), line, line + width);
    reader->release_unit();
    peak = std::max(peak, m.memory().outstanding());
    // Start-up allocations are allowed before this point; the 8000 lines up to the second sample
    // must add none.
    if (y == 1000) calls_at_1000 = m.memory().calls();
    if (y == 9000) calls_at_9000 = m.memory().calls();
  }
  reader->release();
  EXPECT_EQ(got, raster);
  EXPECT_EQ(calls_at_9000, calls_at_1000) << "no allocation per line in steady state";
  // The source copy of the raster, and per stage a proxy, a buffer, a reader, an engine and two blocks.
  EXPECT_LE(peak, 60);
  EXPECT_TRUE(m.finish());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// A buffer whose producer has ended keeps no block its readers have passed, nor, once its one reader
// has taken everything, the block the data ended in: a page of many strips read one after another holds
// the memory of one strip's buffer, not a block per finished strip.
TEST(BlockBuffer, AFinishedProducersBufferGivesPassedBlocksBack) {
  struct {
    const char* name;
    uint32_t width, height, producer_unit;  // the reader takes width bytes at a time
    bool coded;  // the bytes of a coded strip: a buffer without a capacity of its own
  } cases[] = {
      {"the image is one unit, the end on a block's end", 50000, 4, 50000 * 4, false},
      {"coded bytes end inside their only block", 1000, 3, 4096, true},
      {"coded bytes end inside their second block", 1000, 9, 4096, true},
      {"a one-byte strip", 1, 1, 4096, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> raster = counter_bytes(std::size_t{c.width} * c.height);
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, c.width, c.height, 8, 1, ZOT_ColorType::gray());
    // Only the header says flate; the bytes stay the plain counter pattern and are expected back
    // unchanged.
    if (c.coded) h.encode_type(ZOT_EncodeType::flate());
    ZOT_Engine* e = test::memory_source(&m, h, raster, c.producer_unit);
    ASSERT_NE(e, nullptr);
    ZOT_SrcBuffer* reader = e->src_buffer();
    ASSERT_NE(reader, nullptr);
    // Blocks become multiples of this width. With width 1000 and a producer unit of 4096 a block
    // is 5000 bytes, so 3000 bytes end inside the first and 9000 inside the second.
    ASSERT_TRUE(reader->block_bytes(c.width));
    std::vector<uint8_t> got;
    // Reads until get() returns null; the reader is kept so that memory can be measured while the
    // pipeline still exists.
    while (const uint8_t* line = reader->get()) {
      got.insert(got.end(), line, line + c.width);
      reader->release_unit();
    }
    EXPECT_EQ(got, raster);
    // The producer has ended and the reader has passed everything; only small objects remain.
    EXPECT_LT(m.memory().bytes(), uint64_t{1000}) << "a block was kept after the producer's end";
    reader->release();
    EXPECT_TRUE(m.finish());
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(Pipeline, AStageEndsWhenItsOnlyConsumerIsDoneAndBranchSourcesStay) {
  std::vector<std::string> log;
  g_log = &log;
  {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 4, 6, 8, 1, ZOT_ColorType::gray());
    ZOT_Engine* e = test::raster_source(&m, h, counter_bytes(24));
    e = append<XorEngine>(&m, e, "first");
    e = append<XorEngine>(&m, e, "second");
    e = append<XorEngine>(&m, e, "last");
    ZOT_SrcBuffer* reader = e->src_buffer();
    while (uint8_t* line = reader->get()) {
      (void)line;
      reader->release_unit();
    }
    // Checked before the reader is released and before finish(), so the ends come from the data
    // running out and not from the clean-up.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "last"})) << "ended source first, as each finished";
    reader->release();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  log.clear();
  {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 4, 6, 8, 1, ZOT_ColorType::gray());
    std::vector<uint8_t> raster = counter_bytes(24);
    ZOT_Engine* source = append<XorEngine>(&m, test::raster_source(&m, h, raster), "branched");
    ZOT_Branch branch(&m);
    ZOT_Vector<ZOT_Engine*> outs = branch.engine(source, 3);
    ASSERT_EQ(outs.size(), 3u);
    std::vector<uint8_t> expected(raster);
    for (uint8_t& b : expected) b ^= 0x5A;
    // A consumer that stops after two lines ends with the pass-through stage it read, but the branch
    // source, which others still read, stays.
    std::vector<uint8_t> first_two;
    // Two lines of 4 bytes are pulled, after which only this consumer may have logged its end.
    ASSERT_TRUE(pull(append<TakeTwoEngine>(&m, outs[0], "take two"), &first_two));
    EXPECT_EQ(first_two.size(), 8u);
    EXPECT_EQ(log, std::vector<std::string>{"take two"});
    // The other copies are read in reverse order and must be complete, although copy 0 stopped
    // early.
    for (int i : {2, 1}) {
      std::vector<uint8_t> got;
      ASSERT_TRUE(pull(outs[i], &got));
      EXPECT_EQ(got, expected) << "copy " << i;
    }
    EXPECT_TRUE(std::find(log.begin(), log.end(), "branched") != log.end()) << "a finished source ends";
    EXPECT_TRUE(m.finish());
    // The vector draws its storage from the manager, so it is emptied before outstanding
    // allocations are counted.
    outs = ZOT_Vector<ZOT_Engine*>(&m);
    EXPECT_EQ(m.memory().outstanding(), 0);
    ZOT_Vector<ZOT_Engine*> none = branch.engine(nullptr, 3);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  }
  // The log vector is about to go out of scope.
  g_log = nullptr;
}

// Builds and runs a four-stage chain; the result of finish and the output.
bool run_chain(test::CountingManager& m, const std::vector<uint8_t>& raster, uint32_t width, uint32_t height,
               std::vector<uint8_t>* got) {
  ZOT_Header h(&m);
  describe(h, width, height, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* e = test::raster_source(&m, h, raster);
  e = append<XorEngine>(&m, e);
  e = append<FlipEngine>(&m, e);
  e = append<ZOT_NopEngine>(&m, e);
  if (e != nullptr) {
    // The branch and its vector live in this inner block, so they are gone before finish() runs
    // and before callers count allocations.
    ZOT_Branch branch(&m);
    ZOT_Vector<ZOT_Engine*> outs = branch.engine(e, 2);
    // After a failed allocation there may be fewer outputs; nothing is pulled then, and the
    // failure shows in the result of finish().
    if (outs.size() == 2) {
      // Both pulls add to the same vector, so a clean run yields the image twice. Their results
      // are left unchecked because finish() reports any error.
      pull(outs[0], got);
      pull(outs[1], got);
    }
  }
  return m.finish();
}

TEST(Pipeline, EveryAllocationFailureEndsCleanly) {
  const uint32_t width = 50, height = 40;
  std::vector<uint8_t> raster = counter_bytes(width * height);
  uint64_t total = 0;
  {
    CountingManager m;
    std::vector<uint8_t> got;
    ASSERT_TRUE(run_chain(m, raster, width, height, &got));
    ASSERT_EQ(got.size(), 2u * raster.size());
    // The number of allocation calls in a clean run is the number of places where one can fail.
    total = m.memory().calls();
  }
  // Call numbers start at 1. Every run gets a new manager that fails at its k-th call, so each
  // allocation of the clean run fails once.
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    CountingManager m;
    m.memory().fail_at(k);
    std::vector<uint8_t> got;
    ZOT_Status status(&m);
    bool ok = run_chain(m, raster, width, height, &got);
    EXPECT_FALSE(ok);
    EXPECT_EQ(m.memory().outstanding(), 0);
    // Lines delivered before the failure may remain in the output, but never more than the two
    // full copies, 4000 bytes.
    EXPECT_LE(got.size(), 2u * raster.size());
  }
}

TEST(Pipeline, IndependentManagersRunOnSeveralThreadsAtOnce) {
  const uint32_t width = 64, height = 200;
  std::vector<uint8_t> raster = counter_bytes(width * height);
  // Each thread writes only its own element. With int these are separate objects, so no lock is
  // needed; a vector<bool> would pack them together.
  std::vector<int> ok(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads are running; the raster is
    // shared but only read.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        CountingManager m;
        std::vector<uint8_t> got;
        // Threads only count good rounds; the expectations wait until all of them have been
        // joined.
        if (run_chain(m, raster, width, height, &got) && got.size() == 2 * raster.size() &&
            m.memory().outstanding() == 0) {
          ++ok[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 20) << t;
}

}  // namespace
}  // namespace zot

// Storage engines: raw lines read from a file with gaps and byte swapping, written with gaps and
// padding, and an input storage that runs an engine only as far as its reader asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/storage/dstengineinputstorage.h"
#include "core/storage/readstorage.h"
#include "core/storage/writestorage.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/bitreverse.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;

// Runs raw and coded image data through the engines that read from and write to a storage, and
// compares the result with models worked out by hand. A test describes a header, builds a chain
// over a storage, then pulls or runs its last engine; the manager carries the status that tells
// whether the run failed. Each test releases the storages it made, while engines are left to the
// manager except where a test releases one on purpose, so allocations are counted only after
// finish. The constants below lay out the small 16-bit file that the first three tests share.
constexpr uint32_t kWidth = 6, kHeight = 3;
constexpr int64_t kStart = 7, kReadGap = 3;

// Gives every pixel its own value, so a misplaced line or pixel shows: sample(0, 0) is 0x1030 and
// sample(5, 2) is 0x353A.
uint16_t sample(uint32_t x, uint32_t y) {
  return static_cast<uint16_t>(0x1000 * (y + 1) + 0x0102 * x + 0x30);
}

// The file: 7 junk bytes, then each line's samples big-endian followed by 3 junk bytes.
std::string big_endian_file(bool short_by_one) {
  std::vector<uint8_t> bytes(kStart, 0xEE);
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The gap goes in before each line but the first, so the file ends on the last sample: 7 + 3 *
    // 12 + 2 * 3 = 49 bytes.
    if (y > 0) bytes.insert(bytes.end(), kReadGap, 0xDD);
    for (uint32_t x = 0; x < kWidth; ++x) {
      bytes.push_back(static_cast<uint8_t>(sample(x, y) >> 8));
      bytes.push_back(static_cast<uint8_t>(sample(x, y)));
    }
  }
  if (short_by_one) bytes.pop_back();
  std::string path = test::temp_path(short_by_one ? "be16-short.raw" : "be16.raw");
  test::write_file(path, bytes);
  return path;
}

// Stops at the first execute that returns false. That alone does not tell the end of the data from
// a failure, so a caller has to look at the status or at the bytes written.
void run_sink(ZOT_Engine* sink) {
  while (sink->execute()) {
  }
}

TEST(StorageEngines, BigEndianFileReadSwappedReversedTwiceAndWrittenWithGapAndPadding) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, kWidth, kHeight, 16, 1, ZOT_ColorType::gray());
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, big_endian_file(false).c_str());
  ASSERT_NE(file, nullptr);
  ZOT_Engine* read = ZOT_ReadStorage(&m).engine(file, &h, kStart, kReadGap, 0);
  file->release();  // the read engine holds it
  ASSERT_NE(read, nullptr) << test::status_text(m);
  ZOT_BitReverse reverse(&m);
  // Reversing the bits of each byte twice restores it, so the model below needs no trace of the
  // two engines.
  ZOT_Engine* twice = reverse.engine(reverse.engine(read));
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 16);
  const int64_t start = 100, padding = 2, gap = 4;
  // The last argument, 0, asks for big-endian output, which undoes the swap made on reading. The
  // whole output is 100 + 3 * (12 + 2) + 2 * 4 = 150 bytes.
  ZOT_Engine* write = ZOT_WriteStorage(&m).engine(twice, out, start, padding, gap, 0);
  ASSERT_NE(write, nullptr) << test::status_text(m);
  run_sink(write);
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  // Model: zeros to the start; each line big-endian again, two zero bytes of padding, four bytes of
  // gap (zero-filled, the storage grew through them) before every line but the first.
  std::vector<uint8_t> model(start, 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    if (y > 0) model.insert(model.end(), gap, 0);
    for (uint32_t x = 0; x < kWidth; ++x) {
      model.push_back(static_cast<uint8_t>(sample(x, y) >> 8));
      model.push_back(static_cast<uint8_t>(sample(x, y)));
    }
    model.insert(model.end(), padding, 0);
  }
  ZOT_InputStorage* back = out->create_input();
  std::vector<uint8_t> got(static_cast<size_t>(back->size()));
  back->read(got.data(), back->size());
  EXPECT_EQ(got, model);
  back->release();
  out->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Checks the byte order for each setting. On a little-endian host a swapped sample has its low
// byte first: 0x1030 is stored as 10 30 and arrives as 30 10.
TEST(StorageEngines, ReadEngineDeliversHostOrderSamples) {
  struct Case {
    uint16_t bits;
    // 0 and 2 must both swap 16-bit samples and 1 must leave them as stored; 8-bit samples have no
    // byte order, so 0 changes nothing there.
    int32_t little_endian;
    bool swapped;
  } cases[] = {{16, 0, true}, {16, 2, true}, {16, 1, false}, {8, 0, false}};
  for (const Case& c : cases) {
    CountingManager m;
    ZOT_Header h(&m);
    // Twice as many 8-bit samples keep a line at 12 bytes, so the same file and offsets serve both
    // depths.
    const uint32_t width = c.bits == 16 ? kWidth : 2 * kWidth;
    test::describe(h, width, kHeight, c.bits, 1, ZOT_ColorType::gray());
    ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, big_endian_file(false).c_str());
    ZOT_Engine* read = ZOT_ReadStorage(&m).engine(file, &h, kStart, kReadGap, c.little_endian);
    file->release();
    std::vector<uint8_t> got;
    ASSERT_TRUE(test::pull(read, &got));
    // 36 bytes: the 7 before the first line and the two gaps must not come through.
    ASSERT_EQ(got.size(), std::size_t{kWidth} * 2 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        std::size_t i = (std::size_t{y} * kWidth + x) * 2;
        uint16_t v = sample(x, y);
        uint8_t first = c.swapped ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v >> 8);
        EXPECT_EQ(got[i], first) << c.bits << "/" << c.little_endian << " " << x << "," << y;
      }
    }
    EXPECT_TRUE(m.ok());
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

// The third line starts at 7 + 2 * (12 + 3) = 37 and needs bytes up to 49, but the file ends at
// 48.
TEST(StorageEngines, AShortLastRawLineIsCorruptData) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, kWidth, kHeight, 16, 1, ZOT_ColorType::gray());
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, big_endian_file(true).c_str());
  ZOT_Engine* read = ZOT_ReadStorage(&m).engine(file, &h, kStart, kReadGap, 0);
  file->release();
  std::vector<uint8_t> got;
  // The pull itself succeeds even though the read failed; the error is found only in the manager's
  // status. The two whole lines are delivered and the partial third is not.
  ASSERT_TRUE(test::pull(read, &got));
  EXPECT_EQ(got.size(), std::size_t{kWidth} * 2 * (kHeight - 1));
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_corrupt_data);
  EXPECT_STREQ(m.status().function(), "ZOT_ReadStorageEngine::execute()");
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Coded data has no fixed line length, so the header's size must not limit the read: raw 1-bit
// lines would take 100 * 13 = 1300 bytes, yet all 9990 after the start offset are expected.
// Running out of data is the normal end here, not corrupt data as with raw lines.
TEST(StorageEngines, CodedDataComesInWorkflowBlocksUntilTheStorageEnds) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 100, 100, 1, 1, ZOT_ColorType::gray());
  h.encode_type(ZOT_EncodeType::mmr());
  std::vector<uint8_t> bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  std::string path = test::temp_path("coded.bin");
  test::write_file(path, bytes);
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  ZOT_Engine* read = ZOT_ReadStorage(&m).engine(file, &h, 10, 0, 1);
  file->release();
  std::vector<uint8_t> got;
  ASSERT_TRUE(test::pull(read, &got, 4096));
  EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
  EXPECT_TRUE(m.ok());
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Ten pixels take two bytes, and the low 6 bits of the second are unused. The writer must clear
// them: 0xFF becomes 0xC0, and 0x3F, which has only unused bits set, becomes 0x00.
TEST(StorageEngines, WriterMasksTheUnusedBitsOfAOneBitLine) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 10, 2, 1, 1, ZOT_ColorType::gray());
  ZOT_Engine* src = test::raster_source(&m, h, {0xAB, 0xFF, 0x12, 0x3F});
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 64);
  run_sink(ZOT_WriteStorage(&m).engine(src, out, 0, 0, 0, 1));
  ZOT_InputStorage* back = out->create_input();
  uint8_t got[4];
  ASSERT_EQ(back->read(got, 4), 4);
  EXPECT_EQ(got[0], 0xAB);
  EXPECT_EQ(got[1], 0xC0);
  EXPECT_EQ(got[2], 0x12);
  EXPECT_EQ(got[3], 0x00);
  back->release();
  out->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(StorageEngines, RefusesBadArguments) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 4, 1, 8, 1, ZOT_ColorType::gray());
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 64);
  struct Case {
    int64_t start, padding;
  } cases[] = {{-1, 0}, {0, -1}};
  for (const Case& c : cases) {
    // Clears the status of the refusal before, so that the code and function checked below come
    // from this call.
    m.reset();
    ZOT_Engine* src = test::raster_source(&m, h, {1, 2, 3, 4});
    EXPECT_EQ(ZOT_WriteStorage(&m).engine(src, out, c.start, c.padding, 0, 1), nullptr);
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
    EXPECT_STREQ(m.status().function(), "ZOT_WriteStorageEngine::initiate()");
  }
  m.reset();
  // A null source is turned down by the factory method, before an engine's initiate is reached;
  // the function name in the status tells the two refusals apart.
  EXPECT_EQ(ZOT_WriteStorage(&m).engine(nullptr, out, 0, 0, 0, 1), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_WriteStorage::engine()");
  m.reset();
  // Opened while the test has written nothing to the storage; the read further down relies on it
  // seeing the 8 bytes written later.
  ZOT_InputStorage* in = out->create_input();
  EXPECT_EQ(ZOT_ReadStorage(&m).engine(in, &h, -1, 0, 1), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_ReadStorageEngine::initiate()");
  m.reset();
  // A gap that runs past the data: the second line cannot be placed.
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  out->write(bytes, 8);
  test::describe(h, 4, 2, 8, 1, ZOT_ColorType::gray());
  // The first line takes bytes 0 to 3 and the second would start at 4 + 100 = 104, past the 8
  // bytes there are. The first line is still delivered before the error.
  ZOT_Engine* read = ZOT_ReadStorage(&m).engine(in, &h, 0, 100, 1);
  std::vector<uint8_t> got;
  ASSERT_TRUE(test::pull(read, &got));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_corrupt_data);
  EXPECT_STREQ(m.status().function(), "ZOT_ReadStorageEngine::execute()");
  in->release();
  out->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Counts the executes of the engine behind the storage.
TEST(StorageEngines, EngineOutputStorageProducesOnlyWhatIsAskedFor) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 1000, 20, 8, 1, ZOT_ColorType::gray());
  std::vector<uint8_t> bytes(20000);
  // Adding the line number makes each line start differently (line k with k * 185 mod 256), so a
  // byte taken from the wrong line is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + i / 1000);
  ZOT_DstEngineInputStorage* s = ZOT_DstEngineInputStorage::create(&m, test::raster_source(&m, h, bytes));
  ASSERT_NE(s, nullptr) << test::status_text(m);
  // Creating the storage must not run the engine at all.
  EXPECT_EQ(s->executes(), 0u);
  EXPECT_EQ(s->get(), bytes[0]);
  EXPECT_EQ(s->executes(), 1u);  // one line is enough for one byte
  ASSERT_TRUE(s->seek(5500));
  EXPECT_EQ(s->executes(), 6u);  // lines until byte 5500 exists
  EXPECT_EQ(s->get(), bytes[5500]);
  uint8_t buf[10];
  EXPECT_EQ(s->read_at(9995, buf, 10), 10);
  EXPECT_EQ(buf[9], bytes[10004]);
  EXPECT_EQ(s->executes(), 11u);
  // The size is known only once the engine has reported its end, so asking for it produces
  // everything that is left.
  EXPECT_EQ(s->size(), 20000);
  EXPECT_EQ(s->executes(), 21u);  // 20 lines and the execute that found the end
  ASSERT_TRUE(s->seek_from_end(-1));
  EXPECT_EQ(s->get(), bytes.back());
  EXPECT_TRUE(s->at_end());
  EXPECT_TRUE(m.ok());
  s->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  // The first manager is already finished, so the refusal of a null engine gets a manager of its
  // own.
  CountingManager m2;
  EXPECT_EQ(ZOT_DstEngineInputStorage::create(&m2, nullptr), nullptr);
  EXPECT_STREQ(m2.status().function(), "ZOT_DstEngineInputStorage::initiate()");
}

// The storage drives a write engine that the relation holds like any other: the relation's finish
// ends sinks first, so it may release the writer before the storage ends. Every order in which a
// request can stop must end each object once, after everything that uses it, and give all memory back.
TEST(StorageEngines, EngineOutputStorageEndsSafelyWhereverTheRequestStops) {
  constexpr uint32_t kLine = 100, kLines = 20;
  std::vector<uint8_t> bytes(kLine * kLines);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kLine);
  // A reading engine over the storage holds it, as the chroma up-sampler does; with `reader` null the
  // storage's maker still holds it.
  struct Chain {
    // Once a reader exists, build has given up its own hold, so this pointer is good only as long
    // as something else holds the storage.
    ZOT_DstEngineInputStorage* storage = nullptr;
    ZOT_Engine* reader = nullptr;
  };
  struct Case {
    const char* name;
    // When true, build puts a reader on the storage and drops the maker's hold; when false, the
    // stop function must release the storage itself.
    bool held_by_reader;
    // Runs the chain as far as the case goes and ends the request; the finish's result.
    bool (*stop)(CountingManager& m, Chain& c, const std::vector<uint8_t>& bytes);
  };
  const Case cases[] = {
      {"finished before anything is read", true,
       [](CountingManager& m, Chain&, const std::vector<uint8_t>&) { return m.finish(); }},
      {"finished after one line", true,
       [](CountingManager& m, Chain& c, const std::vector<uint8_t>& bytes) {
         ZOT_SrcBuffer* lines = c.reader->src_buffer();
         uint32_t length = 0;
         const uint8_t* line = lines->get(&length);
         EXPECT_TRUE(line != nullptr && std::equal(line, line + length, bytes.begin()));
         // The unit goes back first, then the buffer, both before the finish, so nothing of the
         // test's still points into the chain when it ends.
         lines->release_unit();
         lines->release();
         return m.finish();
       }},
      {"finished after everything is read", true,
       [](CountingManager& m, Chain& c, const std::vector<uint8_t>& bytes) {
         std::vector<uint8_t> got;
         EXPECT_TRUE(test::pull(c.reader, &got));
         EXPECT_EQ(got, bytes);
         return m.finish();
       }},
      {"reading engine released, then finished", true,
       [](CountingManager& m, Chain& c, const std::vector<uint8_t>&) {
         c.reader->release();
         return m.finish();
       }},
      {"storage released by its maker after the finish", false,
       [](CountingManager& m, Chain& c, const std::vector<uint8_t>& bytes) {
         EXPECT_EQ(c.storage->get(), bytes[0]);
         // The result is kept because the release has to come after the finish: the storage must
         // outlive it and still release properly.
         const bool finished = m.finish();
         EXPECT_TRUE(c.storage->release());
         return finished;
       }},
  };
  auto build = [&](CountingManager& m, bool held_by_reader) {
    ZOT_Header h(&m);
    test::describe(h, kLine, kLines, 8, 1, ZOT_ColorType::gray());
    Chain chain;
    chain.storage = ZOT_DstEngineInputStorage::create(&m, test::raster_source(&m, h, bytes));
    // A failed storage also returns here, with the reader null, and is caught by the assertion in
    // the loop.
    if (chain.storage == nullptr || !held_by_reader) return chain;
    chain.reader = ZOT_ReadStorage(&m).engine(chain.storage, &h, 0, 0, 1);
    chain.storage->release();
    return chain;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingManager m;
    Chain chain = build(m, c.held_by_reader);
    // A null reader is accepted only in the case that asked for none.
    ASSERT_TRUE(chain.storage != nullptr && (chain.reader != nullptr || !c.held_by_reader))
        << test::status_text(m);
    EXPECT_TRUE(c.stop(m, chain, bytes)) << test::status_text(m);
    EXPECT_TRUE(m.ok()) << test::status_text(m);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  // A manager that goes away unfinished ends its chain the same way.
  CountingManager m;
  // No finish is called: the chain ends in the manager's destructor when the test returns, too
  // late to ask for the allocation count.
  ASSERT_NE(build(m, true).reader, nullptr);
}

}  // namespace
}  // namespace zot

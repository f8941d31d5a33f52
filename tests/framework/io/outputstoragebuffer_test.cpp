// The gathering output storage: the bytes it leaves are those of the same writes, moves and patches made
// on its inner storage directly, it reaches the inner storage once per buffer of small writes, and a
// failed write of gathered bytes is reported and stops it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/base/create.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/io/outputstoragebuffer.h"
#include "framework/io/outputstoragedecorator.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Counts the writes that reach the storage below the buffer; refuses every write after `budget` bytes.
class Counting final : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;
  int64_t write(const void* data, int64_t n) override {
    ++writes;
    if (n > budget) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "Counting::write()");
      return 0;
    }
    budget -= n;
    return ZOT_OutputStorageDecorator::write(data, n);
  }
  int writes = 0;
  int64_t budget = INT64_MAX;
};

std::vector<uint8_t> contents(ZOT_OutputStorage* s) {
  ZOT_InputStorage* in = s->create_input();
  std::vector<uint8_t> bytes(in != nullptr ? static_cast<std::size_t>(in->size()) : 0);
  if (in != nullptr) {
    in->read(bytes.data(), static_cast<int64_t>(bytes.size()));
    in->release();
  }
  return bytes;
}

struct Chain {
  ZOT_MemoryOutputStorage* memory = nullptr;
  Counting* counting = nullptr;
  ZOT_OutputStorageBuffer* buffer = nullptr;

  Chain(CountingManager& m, int64_t capacity) {
    memory = ZOT_MemoryOutputStorage::create(&m, 256);
    counting = zot::create<Counting>(&m, static_cast<ZOT_OutputStorage*>(memory));
    buffer = ZOT_OutputStorageBuffer::create(&m, counting, capacity);
  }
  ~Chain() {
    if (buffer != nullptr) buffer->release();
    counting->release();
    memory->release();
  }
};

// Runs of small writes with patches at earlier places between them, as a TIFF writer makes them (strips
// after a directory whose strip places it fills in), and moves, seeks and growth by zeros: the buffered
// storage and a plain one given the same calls hold the same bytes, stand at the same positions and
// report the same sizes, for capacities below, around and above the pieces.
TEST(OutputStorageBuffer, LeavesTheBytesOfTheSameCallsMadeDirectly) {
  for (const int64_t capacity : {1, 7, 64, 4096}) {
    SCOPED_TRACE(capacity);
    CountingManager m;
    {
      Chain chain(m, capacity);
      ASSERT_NE(chain.buffer, nullptr);
      ZOT_MemoryOutputStorage* plain = ZOT_MemoryOutputStorage::create(&m, 256);
      ASSERT_NE(plain, nullptr);
      std::mt19937 random(7);
      std::vector<uint8_t> piece(100);
      for (int step = 0; step < 2000; ++step) {
        for (uint8_t& b : piece) b = static_cast<uint8_t>(random());
        const int64_t n = 1 + static_cast<int64_t>(random() % 90);
        const int64_t at = chain.buffer->position();
        ASSERT_EQ(at, plain->position()) << step;
        switch (random() % 8) {
          case 0:  // a patch at an earlier place, and back
            if (at > 8) {
              const int64_t place = static_cast<int64_t>(random() % static_cast<uint64_t>(at - 4));
              ASSERT_TRUE(chain.buffer->seek(place) && plain->seek(place));
              ASSERT_EQ(chain.buffer->write(piece.data(), 4), plain->write(piece.data(), 4));
              ASSERT_TRUE(chain.buffer->seek(at) && plain->seek(at));
            }
            break;
          case 1:
            ASSERT_EQ(chain.buffer->move_filling(n % 5), plain->move_filling(n % 5));
            break;
          case 2:
            ASSERT_EQ(chain.buffer->put(piece[0]), plain->put(piece[0]));
            break;
          case 3:
            ASSERT_EQ(chain.buffer->move(-n), plain->move(-n));
            break;
          case 4:
            ASSERT_TRUE(chain.buffer->to_end() && plain->to_end());
            break;
          default:
            ASSERT_EQ(chain.buffer->write(piece.data(), n), n);
            ASSERT_EQ(plain->write(piece.data(), n), n);
        }
        ASSERT_EQ(chain.buffer->size(), plain->size()) << step;
      }
      EXPECT_EQ(contents(chain.buffer), contents(plain)) << "an input made from it sees every byte";
      ASSERT_EQ(chain.buffer->write("tail", 4), 4);
      ASSERT_EQ(plain->write("tail", 4), 4);
      EXPECT_TRUE(chain.buffer->close());
      EXPECT_EQ(contents(chain.memory), contents(plain));
      EXPECT_FALSE(contents(plain).empty());
      plain->release();
    }
    EXPECT_TRUE(m.ok()) << test::status_text(m);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

// 10,000 one-byte writes reach the inner storage in pieces of the capacity; the last piece at close, or
// at the end of the storage when it is only released.
TEST(OutputStorageBuffer, SmallWritesReachTheInnerStorageOncePerCapacity) {
  for (const bool close : {true, false}) {
    CountingManager m;
    {
      Chain chain(m, 1024);
      for (int i = 0; i < 10000; ++i) ASSERT_EQ(chain.buffer->put(i & 0xFF), i & 0xFF);
      EXPECT_EQ(chain.counting->writes, 9);
      EXPECT_EQ(chain.buffer->size(), 10000);
      EXPECT_EQ(chain.memory->size(), 9 * 1024);
      if (close) {
        EXPECT_TRUE(chain.buffer->close());
      }
      chain.buffer->release();
      chain.buffer = nullptr;
      EXPECT_EQ(chain.counting->writes, 10);
      const std::vector<uint8_t> bytes = contents(chain.memory);
      ASSERT_EQ(bytes.size(), 10000u);
      for (int i = 0; i < 10000; ++i) ASSERT_EQ(bytes[i], i & 0xFF) << i;
    }
    EXPECT_TRUE(m.ok()) << test::status_text(m);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

// Writes as large as the buffer go through as they are, after what was gathered before them.
TEST(OutputStorageBuffer, LargeWritesBypassTheBuffer) {
  CountingManager m;
  {
    Chain chain(m, 16);
    std::vector<uint8_t> large(40, 0xAA);
    ASSERT_EQ(chain.buffer->write("abc", 3), 3);
    ASSERT_EQ(chain.buffer->write(large.data(), 40), 40);
    EXPECT_EQ(chain.counting->writes, 2);
    EXPECT_EQ(chain.memory->size(), 43);
    EXPECT_EQ(chain.buffer->position(), 43);
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// When the inner storage takes the gathered bytes short, its report stands, the buffer takes nothing
// more, and its close and end say so.
TEST(OutputStorageBuffer, AFailedWriteOfGatheredBytesStopsItAndIsReported) {
  CountingManager m;
  {
    Chain chain(m, 100);
    chain.counting->budget = 150;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(chain.buffer->put('x'), 'x');
    EXPECT_EQ(chain.buffer->write("yy", 2), 2);  // the first 100 bytes go out
    EXPECT_TRUE(m.ok());
    for (int i = 0; i < 120; ++i) chain.buffer->put('z');  // the next 100 do not fit the 50 left
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_io);
    EXPECT_STREQ(m.status().function(), "Counting::write()");
    EXPECT_EQ(chain.buffer->write("w", 1), 0);
    EXPECT_EQ(chain.buffer->put('w'), -1);
    EXPECT_FALSE(chain.buffer->close());
    EXPECT_EQ(chain.memory->size(), 100);
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(OutputStorageBuffer, RefusesACapacityBelowOneByte) {
  CountingManager m;
  ZOT_MemoryOutputStorage* memory = ZOT_MemoryOutputStorage::create(&m, 256);
  EXPECT_EQ(ZOT_OutputStorageBuffer::create(&m, memory, 0), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_STREQ(m.status().function(), "ZOT_OutputStorageBuffer::initiate()");
  memory->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

// The buffered input storage: how often it reaches its inner storage, moves inside and outside the
// buffer, the place it leaves the inner storage at, and its capacity checks.
#include <gtest/gtest.h>

#include <framework/zot_inputstoragedecorator>
#include <vector>

#include "framework/base/create.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/io/inputstoragebuffer.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Counts the reads and moves that reach the storage below the buffer.
class Counting final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;
  // Records the count returned, not the count asked for, so a short read and a read at the end (0)
  // both show up in the list.
  int64_t read(void* data, int64_t n) override {
    int64_t k = ZOT_InputStorageDecorator::read(data, n);
    reads.push_back(k);
    return k;
  }
  int64_t move(int64_t offset) override {
    ++moves;
    return ZOT_InputStorageDecorator::move(offset);
  }
  // Skips are sent through move() so that they are counted too.
  int64_t skip(int64_t n) override { return move(n); }
  std::vector<int64_t> reads;
  int moves = 0;
};

struct Chain {
  std::vector<uint8_t> bytes;
  ZOT_ByteArrayInputStorage* data = nullptr;
  Counting* counting = nullptr;
  ZOT_InputStorageBuffer* buffer = nullptr;

  Chain(CountingManager& m, std::size_t n, int64_t capacity) : bytes(n) {
    // Since 5 * 256 is a multiple of 256, i * 5 alone would repeat every 256 bytes. Adding i / 256
    // tells the runs apart: bytes[0] is 0 and bytes[256] is 1, so data read from a wrong
    // buffer-sized offset does not compare equal.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + i / 256);
    data = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), static_cast<int64_t>(n));
    counting = zot::create<Counting>(&m, static_cast<ZOT_InputStorage*>(data));
    buffer = ZOT_InputStorageBuffer::create(&m, counting, capacity);
  }
  ~Chain() {
    // The buffer is null when its capacity was refused. Release runs from the outermost storage
    // inwards, so each one goes while what it reads from is still held here.
    if (buffer != nullptr) buffer->release();
    counting->release();
    data->release();
  }
};

TEST(InputStorageBuffer, ByteReadsReachTheInnerStorageOncePerCapacity) {
  CountingManager m;
  Chain c(m, 3000, 0x400);
  ASSERT_NE(c.buffer, nullptr);
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(c.buffer->get_byte(), c.bytes[i]) << i;
  EXPECT_EQ(c.buffer->get(), -1);
  // 3000 bytes are 1024 + 1024 + 952; the final 0 is the read made by get() at the end.
  EXPECT_EQ(c.counting->reads, (std::vector<int64_t>{0x400, 0x400, 952, 0}));
  EXPECT_TRUE(c.buffer->at_end());
  EXPECT_TRUE(m.ok());
}

TEST(InputStorageBuffer, LargeReadsBypassTheBuffer) {
  CountingManager m;
  Chain c(m, 3000, 0x400);
  std::vector<uint8_t> got(0x400);
  // A request as large as the capacity is read straight into the caller's array, which leaves the
  // buffer empty: its start and end coincide.
  EXPECT_EQ(c.buffer->read(got.data(), 0x400), 0x400);
  EXPECT_EQ(c.counting->reads, (std::vector<int64_t>{0x400}));
  EXPECT_EQ(c.buffer->buffer_start(), c.buffer->buffer_end());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), c.bytes.begin()));
  // A read straddling the buffered bytes: the rest of the buffer, then straight from below.
  EXPECT_EQ(c.buffer->get(), c.bytes[0x400]);
  // The get() above filled the buffer with 0x400 to 0x7FF and took one byte. This read gets the
  // remaining 0x3FF from there and needs 0x101 more from below, ending at 0x401 + 0x500 = 0x901.
  std::vector<uint8_t> more(0x500);
  EXPECT_EQ(c.buffer->read(more.data(), 0x500), 0x500);
  EXPECT_TRUE(std::equal(more.begin(), more.end(), c.bytes.begin() + 0x401));
  EXPECT_EQ(c.buffer->position(), 0x901);
  EXPECT_EQ(c.counting->position(), c.buffer->buffer_end());
}

TEST(InputStorageBuffer, MovesBackInsideTheBufferCostNothing) {
  CountingManager m;
  Chain c(m, 3000, 0x400);
  uint8_t ten[10];
  ASSERT_EQ(c.buffer->read(ten, 10), 10);
  int moves = c.counting->moves;
  EXPECT_EQ(c.buffer->move(-10), -10);
  EXPECT_EQ(c.counting->moves, moves);
  // The inner storage stands at the end of the buffered bytes, not at the reader's position, which
  // is 0 here.
  EXPECT_EQ(c.counting->position(), 0x400);
  EXPECT_EQ(c.buffer->get(), c.bytes[0]);
  EXPECT_TRUE(c.buffer->unget());
  EXPECT_FALSE(c.buffer->unget());  // at 0 nothing is stepped over
  // to_begin right after the first fill keeps the buffer.
  moves = c.counting->moves;
  ASSERT_TRUE(c.buffer->to_begin());
  EXPECT_EQ(c.counting->moves, moves);
  EXPECT_EQ(c.counting->reads.size(), 1u);
}

TEST(InputStorageBuffer, MovesBackOutOfTheBufferDiscardIt) {
  CountingManager m;
  Chain c(m, 3000, 0x400);
  // 2000 bytes take two fills, so the buffer now covers 0x400 to 0x7FF. Going back 1500 lands on
  // 500, before its start, and the inner storage has to be moved as well.
  for (int i = 0; i < 2000; ++i) c.buffer->get_byte();
  EXPECT_EQ(c.buffer->buffer_start(), 0x400);
  EXPECT_EQ(c.buffer->move(-1500), -1500);
  EXPECT_EQ(c.buffer->position(), 500);
  EXPECT_EQ(c.counting->position(), 500);
  EXPECT_EQ(c.buffer->buffer_start(), c.buffer->buffer_end());
  EXPECT_EQ(c.buffer->get(), c.bytes[500]);
  // Seeks are exact: past the end the position stops at the end and the answer is false.
  EXPECT_FALSE(c.buffer->seek(5000));
  EXPECT_EQ(c.buffer->position(), 3000);
  // The offset is added to the size: 3000 - 3000 = 0.
  EXPECT_TRUE(c.buffer->seek_from_end(-3000));
  EXPECT_EQ(c.buffer->get(), c.bytes[0]);
  EXPECT_TRUE(c.buffer->to_end());
  EXPECT_EQ(c.buffer->get(), -1);
}

TEST(InputStorageBuffer, CloseLeavesTheInnerStorageWhereTheReaderStopped) {
  CountingManager m;
  Chain c(m, 3000, 0x400);
  uint8_t five[5];
  ASSERT_EQ(c.buffer->read(five, 5), 5);
  EXPECT_EQ(c.counting->position(), 0x400);
  // The buffer had read ahead to 0x400 while the reader took five bytes. Closing gives the unread
  // ones back by moving the inner storage to 5, so the next user of it continues at the right
  // byte.
  EXPECT_TRUE(c.buffer->close());
  EXPECT_TRUE(c.buffer->is_closed());
  EXPECT_EQ(c.counting->position(), 5);
}

TEST(InputStorageBuffer, StartsWhereTheInnerStorageStands) {
  CountingManager m;
  Chain c(m, 100, 16);
  // The chain's first buffer is swapped for one created after the seek, because a buffer takes its
  // start position from the inner storage at creation. The chain's destructor then releases the
  // new one.
  c.buffer->release();
  ASSERT_TRUE(c.counting->seek(40));
  c.buffer = ZOT_InputStorageBuffer::create(&m, c.counting, 16);
  EXPECT_EQ(c.buffer->position(), 40);
  EXPECT_EQ(c.buffer->get(), c.bytes[40]);
  uint8_t b[3];
  // The get() at 40 buffered 16 bytes, 40 to 55, so 41 to 43 are in memory while 90 to 92 are not.
  // Neither read_at() changes the position, which stays at 41.
  EXPECT_EQ(c.buffer->read_at(41, b, 3), 3);  // from the buffer, nothing moves
  EXPECT_EQ(b[2], c.bytes[43]);
  EXPECT_EQ(c.buffer->read_at(90, b, 3), 3);  // from below
  EXPECT_EQ(b[0], c.bytes[90]);
  EXPECT_EQ(c.buffer->position(), 41);
}

TEST(InputStorageBuffer, ResizeAndRefillKeepTheUnreadBytes) {
  CountingManager m;
  Chain c(m, 100, 8);
  EXPECT_EQ(c.buffer->get(), c.bytes[0]);
  EXPECT_EQ(c.buffer->get(), c.bytes[1]);
  // resize() answers with the capacity in force afterwards, so a refusal shows as the old value.
  EXPECT_EQ(c.buffer->resize(4), 8);  // too small for what is buffered
  EXPECT_EQ(c.buffer->resize(32), 32);
  // Two of eight bytes were read. The six unread ones, 2 to 7, are kept and 26 more are read
  // behind them to fill the capacity of 32, so the buffer ends at 2 + 32 = 34.
  EXPECT_TRUE(c.buffer->refill());
  EXPECT_EQ(c.buffer->buffer_start(), 2);
  EXPECT_EQ(c.buffer->buffer_end(), 34);
  for (int i = 2; i < 34; ++i) ASSERT_EQ(c.buffer->get_byte(), c.bytes[i]) << i;
  EXPECT_EQ(c.counting->reads.size(), 2u);
}

TEST(InputStorageBuffer, ResizeKeepsTheBytesAlreadyReadForAStepBack) {
  CountingManager m;
  Chain c(m, 100, 8);
  uint8_t five[5];
  ASSERT_EQ(c.buffer->read(five, 5), 5);
  // Growing must carry over the five bytes already read as well as the three unread ones, or the
  // step back to 0 would have to go below.
  ASSERT_EQ(c.buffer->resize(32), 32);
  ASSERT_EQ(c.buffer->move(-5), -5);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(c.buffer->get(), c.bytes[i]) << i;
  EXPECT_EQ(c.counting->reads.size(), 1u) << "the step back and the rereads come from memory";
  EXPECT_EQ(c.counting->moves, 0);
}

TEST(InputStorageBuffer, RefusesCapacitiesItCannotHave) {
  struct Case {
    // The last capacity, cut to 32 bits, would be 16 and look valid, so it shows that the full
    // 64-bit value is checked.
    int64_t capacity;
    int32_t code;
    const char* text;
  } cases[] = {{0, ZOT_StatusCode::error_invalid_argument, "ZOT_StreamBuffer::initial_allocate()"},
               {-1, ZOT_StatusCode::error_invalid_argument, "ZOT_StreamBuffer::initial_allocate()"},
               {(int64_t{1} << 32) + 16, ZOT_StatusCode::error_no_memory,
                "ZOT_ManagerImpl::callocate() - 4294967312 [bytes] required."}};
  for (const Case& c : cases) {
    CountingManager m;
    Chain chain(m, 10, c.capacity);
    EXPECT_EQ(chain.buffer, nullptr);
    EXPECT_EQ(m.status().code().value(), c.code);
    EXPECT_STREQ(m.status().function(), c.text);
    EXPECT_EQ(m.memory().failures(), 0u);  // refused before any allocation was tried
  }
  CountingManager m;
  // A missing inner storage is reported under a different name than a bad capacity, although the
  // capacity of 16 is fine here.
  EXPECT_EQ(ZOT_InputStorageBuffer::create(&m, nullptr, 16), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_InputStorageDecorator::initiate()");
}

}  // namespace
}  // namespace zot

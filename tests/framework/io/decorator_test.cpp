// The storage decorators one by one: mutex, move-in-move-out, window, bit reversal, byte-order values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/base/create.h"
#include "framework/io/bitreverseinput.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/io/datainput.h"
#include "framework/io/dataoutput.h"
#include "framework/io/inputstoragebound.h"
#include "framework/io/memoryoutputstorage.h"
#include "framework/io/moveinmoveoutinputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Checks storages that wrap another storage: what each adds, where it leaves the inner position,
// and what it refuses at creation. The inputs are mostly filled by counting(), where each byte
// equals its own offset, so a value read tells where it came from. A test creates the inner
// storage, wraps it, works through the wrapper and often looks at the inner position as well.
// Every object is released before the manager's outstanding memory is compared with 0.
std::vector<uint8_t> counting(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

TEST(Decorators, RefuseAMissingInnerStorage) {
  CountingManager m;
  EXPECT_EQ(ZOT_MutexInputStorage::create(&m, nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_InputStorageDecorator::initiate()");
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
  // A second manager is needed because the first one keeps its first error and would hide this
  // report.
  CountingManager m2;
  EXPECT_EQ(ZOT_DataOutput<ZOT_OutputStorage>::create(&m2, nullptr, 1), nullptr);
  EXPECT_STREQ(m2.status().function(), "ZOT_OutputStorageDecorator::initiate()");
  EXPECT_EQ(m.memory().outstanding(), 0);
  EXPECT_EQ(m2.memory().outstanding(), 0);
}

TEST(Decorators, MoveInMoveOutKeepsItsOwnPositionOverAPlainStorage) {
  CountingManager m;
  std::vector<uint8_t> bytes = counting(100);
  ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 100);
  // The wrapper takes its starting position from here; afterwards the two positions are
  // independent.
  ASSERT_TRUE(inner->seek(40));
  auto* s = ZOT_MoveInMoveOutInputStorage::create(&m, inner);  // the dummy lock: not lockable
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->position(), 40);
  ASSERT_TRUE(s->seek(90));
  // Only 10 of the 1000 bytes lie between 90 and the end at 100, and the result is the distance
  // really moved.
  EXPECT_EQ(s->move(1000), 10);
  // The inner storage is back at 40 after each operation, so other users of it do not notice the
  // wrapper's reads.
  EXPECT_EQ(inner->position(), 40);
  EXPECT_TRUE(s->at_end());
  EXPECT_EQ(s->get(), -1);
  ASSERT_TRUE(s->seek(5));
  uint8_t buf[4];
  EXPECT_EQ(s->read(buf, 4), 4);
  EXPECT_EQ(buf[0], 5);
  // Reading four bytes from 5 leaves the position at 9; stepping back to 8 makes the next get()
  // return 8.
  EXPECT_TRUE(s->unget());
  EXPECT_EQ(s->get(), 8);
  EXPECT_EQ(inner->position(), 40);
  // The position can also be given at creation instead of being taken from the inner storage; a
  // negative one is refused.
  auto* at =
      zot::create<ZOT_MoveInMoveOutInputStorage>(&m, static_cast<ZOT_InputStorage*>(inner), int64_t{-1});
  EXPECT_EQ(at, nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_MoveInMoveOutMovableInputStream::initiate()");
  s->release();
  inner->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Decorators, MutexStorageStaysOpenAndForwardsUnderItsLock) {
  CountingManager m;
  std::vector<uint8_t> bytes = counting(20);
  ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 20);
  ZOT_MutexInputStorage* s = ZOT_MutexInputStorage::create(&m, inner);
  ASSERT_NE(s, nullptr);
  // The wrapper holds its own reference, so the creator can let go at once and the inner storage
  // lives on until s is released.
  inner->release();
  EXPECT_TRUE(s->close());
  EXPECT_FALSE(s->is_closed());
  EXPECT_EQ(s->get(), 0);  // still attached after close
  s->lock();
  // The forwarding call takes the lock again, so a lock that is not recursive would hang here.
  EXPECT_TRUE(s->seek(7));  // re-entered by the thread holding it
  s->unlock();
  EXPECT_EQ(s->get(), 7);
  s->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Decorators, WindowReadsExactlyItsBytes) {
  CountingManager m;
  std::vector<uint8_t> bytes = counting(50);
  ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 50);
  ASSERT_TRUE(inner->seek(20));
  // The window starts at the inner position, so it covers offsets 20 up to but not including 30.
  ZOT_InputStorageBound* w = ZOT_InputStorageBound::create(&m, inner, 10);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(w->get(), 20 + i);
  EXPECT_EQ(w->get(), -1);
  EXPECT_TRUE(w->at_end());
  ASSERT_TRUE(w->to_begin());
  uint8_t buf[50];
  EXPECT_EQ(w->read(buf, 50), 10);
  // Negative counts read and skip nothing, and the position stays at the window's end.
  EXPECT_EQ(w->read(buf, -1), 0);
  EXPECT_EQ(w->skip(-4), 0);
  EXPECT_EQ(w->position(), 10);
  ASSERT_TRUE(w->seek(5));
  EXPECT_EQ(inner->position(), 25);
  // Seeking past the end succeeds but stops at 10, which is 20 + 10 = 30 inside.
  ASSERT_TRUE(w->seek(50));
  EXPECT_EQ(inner->position(), 30);
  ASSERT_TRUE(w->seek(7));
  // Moving back stops at the window's start, so only 7 of the 100 bytes are moved.
  EXPECT_EQ(w->move(-100), -7);
  EXPECT_EQ(w->read_at(8, buf, 10), 2);  // cut at the window's end
  EXPECT_EQ(buf[0], 28);
  EXPECT_EQ(w->position(), 0);
  w->release();
  inner->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Decorators, WindowBoundsAreCheckedAgainstTheInnerData) {
  std::vector<uint8_t> bytes = counting(25);
  {
    // set_bound past the inner data fails and leaves the position where it was.
    CountingManager m;
    ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 25);
    inner->seek(10);
    ZOT_InputStorageBound* w = ZOT_InputStorageBound::create(&m, inner, 5);
    w->seek(3);
    // The window starts at 10, so a bound of 20 would end at 30, past the 25 bytes there are.
    EXPECT_FALSE(w->set_bound(20));
    EXPECT_STREQ(m.status().function(), "ZOT_MovableInputStreamBound::set_bound()");
    EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_io);
    EXPECT_EQ(w->position(), 3);
    EXPECT_EQ(inner->position(), 13);
    m.reset();
    // A shorter bound below the position ends the window there; a longer one within the data grows it.
    EXPECT_TRUE(w->set_bound(2));
    // The position was 3 and is pulled back to the new end at 2.
    EXPECT_EQ(w->position(), 2);
    EXPECT_EQ(w->remain(), 0);
    EXPECT_TRUE(w->set_bound(12));
    EXPECT_EQ(w->position(), 2);
    // The window now runs from 10 to 22 with the reading place at 12.
    EXPECT_EQ(w->remain(), 10);
    EXPECT_EQ(w->get(), 12);
    // A new window that contains the reading place keeps it; one after it starts at its start.
    EXPECT_TRUE(w->set_remain(11, 20));
    // The two arguments are offsets in the inner storage. The reading place 13 lies within 11 to
    // 20, so the position becomes 13 - 11 = 2.
    EXPECT_EQ(inner->position(), 13);
    EXPECT_EQ(w->position(), 2);
    EXPECT_EQ(w->size(), 9);
    EXPECT_TRUE(w->set_remain(15, 18));
    // 13 lies before the new start, so reading moves up to 15.
    EXPECT_EQ(inner->position(), 15);
    EXPECT_EQ(w->position(), 0);
    EXPECT_FALSE(w->set_remain(20, 30));  // past the data: everything stays
    EXPECT_STREQ(m.status().function(), "ZOT_MovableInputStreamBound::set_bound()");
    EXPECT_EQ(inner->position(), 15);
    EXPECT_EQ(w->start(), 15);
    EXPECT_EQ(w->end(), 18);
    EXPECT_TRUE(w->set_remain(5));  // the window now ends five bytes ahead
    EXPECT_EQ(w->end(), 20);
    w->release();
    inner->release();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  struct Refused {
    int64_t start, end;
    int32_t code;
    const char* text;
  } refused[] = {{5, 3, ZOT_StatusCode::error_invalid_argument, "ZOT_MovableInputStreamBound::initiate()"},
                 {-1, 3, ZOT_StatusCode::error_invalid_argument, "ZOT_MovableInputStreamBound::initiate()"},
                 {30, 40, ZOT_StatusCode::error_io, "ZOT_MovableInputStreamBound::initiate()"}};
  // Bounds that make no sense by themselves are an argument error, while a start beyond the 25
  // bytes is an I/O error.
  for (const Refused& r : refused) {
    CountingManager m;
    ZOT_InputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 25);
    EXPECT_EQ(zot::create<ZOT_InputStorageBound>(&m, inner, r.start, r.end), nullptr)
        << r.start << " " << r.end;
    EXPECT_EQ(m.status().code().value(), r.code);
    EXPECT_STREQ(m.status().function(), r.text);
    inner->release();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  ZOT_InputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes.data(), 25);
  EXPECT_EQ(ZOT_InputStorageBound::create(&m, inner, -1), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_InputStreamBound::initiate()");
  // Without a length the window runs from the inner position, here 0, to the end of the data.
  auto* to_end = zot::create<ZOT_InputStorageBound>(&m, inner);
  ASSERT_NE(to_end, nullptr);
  EXPECT_EQ(to_end->size(), 25);
  to_end->release();
  inner->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Decorators, BitReversalInGetReadAndReadAt) {
  CountingManager m;
  const uint8_t bytes[4] = {0x01, 0xF0, 0x80, 0x3C};
  ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes, 4);
  ZOT_BitReverseInput* s = ZOT_BitReverseInput::create(&m, inner);
  inner->release();
  EXPECT_EQ(s->get(), 0x80);
  EXPECT_EQ(s->get(), 0x0F);
  uint8_t buf[4] = {};
  // Two of the four bytes are already consumed, so a request for four gets the remaining two. 0x3C
  // reads the same in both directions.
  EXPECT_EQ(s->read(buf, 4), 2);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x3C);
  // A positioned read reverses bits too, and works although the storage has been read to its end.
  EXPECT_EQ(s->read_at(0, buf, 2), 2);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x0F);
  s->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Decorators, BinaryValuesInEitherByteOrder) {
  CountingManager m;
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  // Only 1 selects little-endian; 0 and 2 both give the reversed value.
  for (int32_t little : {1, 0, 2}) {
    ZOT_ByteArrayInputStorage* inner = ZOT_ByteArrayInputStorage::create(&m, bytes, 4);
    auto* in = ZOT_DataInput<ZOT_InputStorage>::create(&m, inner, little);
    inner->release();
    uint8_t value[4];
    ASSERT_TRUE(in->read_binary(value, 4));
    const uint8_t expect_big[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0, std::memcmp(value, little == 1 ? bytes : expect_big, 4)) << little;
    EXPECT_FALSE(in->read_binary(value, 2));  // nothing left: false, no report
    in->release();
  }
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 16);
  auto* w = ZOT_DataOutput<ZOT_OutputStorage>::create(&m, out, 0);
  uint8_t value[4] = {0x12, 0x34, 0x56, 0x78};
  // Order 0 reverses the value before it is stored, so 12 34 56 78 is written as 78 56 34 12.
  ASSERT_TRUE(w->write_binary(value, 4));
  EXPECT_EQ(value[0], 0x78);  // the caller's buffer is reversed in place
  EXPECT_TRUE(w->write_binary(value, 0));
  w->release();
  // The writer is released first; the output storage stays usable through the reference held here.
  ZOT_InputStorage* back = out->create_input();
  uint8_t stored[4];
  EXPECT_EQ(back->read(stored, 4), 4);
  // The stored bytes are compared with value after its reversal, not with the order it was
  // declared in.
  EXPECT_EQ(0, std::memcmp(stored, value, 4));
  back->release();
  out->release();
  // Also confirms that the short read_binary() calls above left no error.
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

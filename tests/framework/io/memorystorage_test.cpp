// Memory and byte-array storages: block growth, shared blocks between writer and readers, limits.
#include <gtest/gtest.h>

#include <vector>

#include "framework/io/bytearrayinputstorage.h"
#include "framework/io/bytearrayoutputstorage.h"
#include "framework/io/memoryinputstorage.h"
#include "framework/io/memoryoutputstorage.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  // 7 is odd, so 256 consecutive bytes take 256 different values and a read that is off by a few
  // bytes does not compare equal.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(MemoryStorage, GrowsOneBlockAtATimeAndReadsBackAcrossBlocks) {
  CountingManager m;
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 0x2000);
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> bytes = pattern(0x2000 + 0x1800);
  ASSERT_EQ(out->write(bytes.data(), 0x2000), 0x2000);
  // A write that exactly fills a block adds no empty one behind it; the next byte does.
  EXPECT_EQ(out->blocks().object->size(), 1u);
  ASSERT_EQ(out->put(bytes[0x2000]), bytes[0x2000]);
  EXPECT_EQ(out->blocks().object->size(), 2u);
  // 0x2000 + 1 + 0x17FF makes up the 0x3800 bytes of the pattern.
  ASSERT_EQ(out->write(bytes.data() + 0x2001, 0x17FF), 0x17FF);
  // Reads straddling the block boundary, at several offsets and lengths.
  ZOT_InputStorage* in = out->create_input();
  ASSERT_NE(in, nullptr);
  // Start 0x1FFF with length 2 takes one byte from each block. Start 0x2000 with length 0x3000
  // asks for more than is left and gets 0x1800.
  for (int64_t start : {0, 0x1FFF, 0x2000, 0x1000}) {
    for (int64_t n : {1, 2, 0x1001, 0x3000}) {
      std::vector<uint8_t> got(static_cast<size_t>(n));
      ASSERT_TRUE(in->seek(start));
      int64_t k = in->read(got.data(), n);
      int64_t expect = std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - start);
      ASSERT_EQ(k, expect) << start << "+" << n;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + k, bytes.begin() + start)) << start << "+" << n;
      EXPECT_EQ(in->position(), start + k);
    }
  }
  in->release();
  out->release();
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(MemoryStorage, ReadersShareTheBlocksAndOutliveTheWriter) {
  CountingManager m;
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 16);
  ASSERT_NE(out, nullptr);
  ZOT_InputStorage* early = out->create_input();
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->size(), 0);
  EXPECT_EQ(early->get(), -1);
  EXPECT_TRUE(m.ok());  // silent at the end, unlike the byte array
  std::vector<uint8_t> bytes = pattern(40);
  out->write(bytes.data(), 40);
  // The reader was made while the storage was empty, yet it sees the 40 bytes: its size follows
  // the shared blocks and is not fixed at creation.
  EXPECT_EQ(early->size(), 40);
  ZOT_MemoryInputStorage* by_handle = ZOT_MemoryInputStorage::create(&m, out->blocks());
  ASSERT_NE(by_handle, nullptr);
  // The writer and the two readers hold one reference each, which is why the blocks survive the
  // writer's release below.
  EXPECT_EQ(out->blocks().use_count(), 3);
  out->release();
  EXPECT_EQ(by_handle->size(), 40);
  std::vector<uint8_t> got(40);
  // The count of 100 exceeds the 40 bytes that got can hold; the read stops at the end of the
  // storage, so the array suffices.
  EXPECT_EQ(by_handle->read(got.data(), 100), 40);
  EXPECT_EQ(got, bytes);
  by_handle->release();
  // Each reader has its own position: this one still stands at 0 after the other read to the end.
  EXPECT_EQ(early->read(got.data(), 40), 40);
  EXPECT_EQ(got, bytes);
  early->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(MemoryStorage, MovesAreBoundedByWhatWasWritten) {
  CountingManager m;
  ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 8);
  std::vector<uint8_t> bytes = pattern(10);
  out->write(bytes.data(), 10);
  ASSERT_TRUE(out->seek(4));
  // Ten bytes were written, so from 4 a plain move can go 6 further.
  EXPECT_EQ(out->move(100), 6);
  ASSERT_TRUE(out->seek(4));
  // Unlike move(), this extends the storage: 4 + 100 = 104.
  EXPECT_EQ(out->move_filling(100), 100);
  EXPECT_EQ(out->size(), 104);
  ASSERT_TRUE(out->seek(3));
  EXPECT_EQ(out->move(-10), -3);
  EXPECT_EQ(out->position(), 0);
  out->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(MemoryStorage, RefusesBadBlockSizesAndEmptyHandles) {
  // Cut to 32 bits, the last two sizes would be 0 and 8. The 8 would look valid, so the check has
  // to be made on the 64-bit value.
  struct Case {
    int64_t block;
    int32_t code;
  } cases[] = {{0, ZOT_StatusCode::error_invalid_argument},
               {-5, ZOT_StatusCode::error_invalid_argument},
               {int64_t{1} << 32, ZOT_StatusCode::error_invalid_argument},
               {(int64_t{1} << 32) + 8, ZOT_StatusCode::error_invalid_argument}};
  for (const Case& c : cases) {
    CountingManager m;
    EXPECT_EQ(ZOT_MemoryOutputStorage::create(&m, c.block), nullptr) << c.block;
    EXPECT_EQ(m.status().code().value(), c.code) << c.block;
    EXPECT_STREQ(m.status().function(), "ZOT_MemoryOutputStorage::initiate()");
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  // A default handle has no block list to share, so creation is refused.
  EXPECT_EQ(ZOT_MemoryInputStorage::create(&m, ZOT_MemoryBlockHandle()), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_MemoryInputStorage::initiate()");
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Every allocation of the storage can fail: creation reports, writes stop short, nothing leaks.
TEST(MemoryStorage, AllocationFailuresStopCleanly) {
  std::vector<uint8_t> bytes = pattern(100);
  // Each round makes a different allocation fail, from creation to the blocks added by the write.
  // 100 bytes need seven blocks of 16.
  for (uint64_t k = 1; k < 20; ++k) {
    CountingManager m;
    m.memory().fail_at(k);
    ZOT_MemoryOutputStorage* out = ZOT_MemoryOutputStorage::create(&m, 16);
    int64_t written = out != nullptr ? out->write(bytes.data(), 100) : 0;
    if (m.memory().failures() != 0) {
      // Comparing the upper 16 bits lets a code with further detail in its lower half count as out
      // of memory.
      EXPECT_EQ(m.status().code().value() & 0xFFFF0000, ZOT_StatusCode::error_no_memory) << k;
      EXPECT_LT(written, 100) << k;
      // A write stops where the next block cannot be had, so what was written is a whole number of
      // blocks, such as 0, 16 or 96.
      EXPECT_EQ(written % 16, 0) << k;
    } else {
      EXPECT_EQ(written, 100);
    }
    if (out != nullptr) out->release();
    EXPECT_EQ(m.memory().outstanding(), 0) << k;
  }
}

TEST(ByteArrayStorage, BorrowsTheArrayAndReportsGetAtTheEnd) {
  CountingManager m;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ZOT_ByteArrayInputStorage::create(&m, data, 0), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_EQ(ZOT_ByteArrayInputStorage::create(&m, nullptr, 5), nullptr);
  // The two refusals above left an error in the status; without the reset, the ok() check further
  // down would fail.
  m.reset();
  ZOT_ByteArrayInputStorage* s = ZOT_ByteArrayInputStorage::create(&m, data, 5);
  ASSERT_NE(s, nullptr);
  uint8_t buf[8] = {};
  EXPECT_EQ(s->read(buf, -3), 0);  // a negative count copies nothing
  EXPECT_EQ(s->available(-3), 0);
  EXPECT_EQ(s->available(3), 3);
  EXPECT_EQ(s->read(buf, 8), 5);
  EXPECT_EQ(s->available(3), 0);
  EXPECT_TRUE(m.ok());
  // A read at the end just returns fewer bytes, but get() also reports an error, so ok() is
  // checked before this call.
  EXPECT_EQ(s->get(), -1);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_io);
  EXPECT_STREQ(m.status().function(), "ZOT_ByteArrayInputStorage::get()");
  EXPECT_TRUE(s->close());
  EXPECT_TRUE(s->is_closed());
  EXPECT_EQ(s->size(), 0);
  s->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// A fixed array written anywhere, in any order and in place; nothing is ever written past its end.
TEST(ByteArrayStorage, OutputHoldsTheWholeArrayFromTheStartAndNeverGrows) {
  CountingManager m;
  // A real address, so that the length of 0 is the reason for the refusal.
  uint8_t none = 0;
  EXPECT_EQ(ZOT_ByteArrayOutputStorage::create(&m, &none, 0), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_STREQ(m.status().function(), "ZOT_ByteArrayOutputStorage::initiate()");
  m.reset();
  std::vector<uint8_t> array(12, 0xEE);
  array.push_back(0x77);  // a guard byte past the storage's end
  // The pointer is taken after push_back(), which can move the vector's bytes. The length of 12
  // leaves out the guard byte.
  ZOT_ByteArrayOutputStorage* s = ZOT_ByteArrayOutputStorage::create(&m, array.data(), 12);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size(), 12);
  // The last bytes first, as a bottom-up bitmap places its first row.
  ASSERT_TRUE(s->seek(8));
  const uint8_t tail[4] = {8, 9, 10, 11};
  EXPECT_EQ(s->write(tail, 4), 4);
  EXPECT_EQ(s->position(), 12);
  // At the end, each way of writing refuses in its own form: -1, 0 or null. None of them reports
  // an error, as the final ok() check shows.
  EXPECT_EQ(s->put(1), -1);
  EXPECT_EQ(s->write(tail, 1), 0);
  EXPECT_EQ(s->write_place(1), nullptr);
  ASSERT_TRUE(s->seek(2));
  // The answer points into the caller's own array, and the position moves past the six bytes at
  // once, before they are filled in.
  uint8_t* place = s->write_place(6);
  ASSERT_EQ(place, array.data() + 2);
  for (int i = 0; i < 6; ++i) place[i] = static_cast<uint8_t>(2 + i);
  EXPECT_EQ(s->position(), 8);
  ASSERT_TRUE(s->to_begin());
  EXPECT_EQ(s->put(0), 0);
  EXPECT_EQ(s->put(1), 1);
  EXPECT_EQ(s->write_place(0), nullptr);
  EXPECT_EQ(s->write_place(-1), nullptr);
  // A write that passes the end is short; move_filling only moves.
  ASSERT_TRUE(s->seek(10));
  // Two of the four bytes fit, and they replace the 10 and 11 written earlier with 8 and 9. That
  // is why the array read back below ends in 8, 9, 8, 9.
  EXPECT_EQ(s->write(tail, 4), 2);
  EXPECT_EQ(s->move_filling(5), 0);
  // The position is 12, so a move of -20 is cut to -12.
  EXPECT_EQ(s->move(-20), -12);
  EXPECT_EQ(s->position(), 0);
  ZOT_InputStorage* in = s->create_input();
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> back(12);
  EXPECT_EQ(in->read(back.data(), 20), 12);
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9}));
  EXPECT_EQ(array[12], 0x77);
  in->release();
  EXPECT_TRUE(s->close());
  EXPECT_TRUE(s->is_closed());
  // The position was back at 0 with room for a byte, so this refusal comes from the close.
  EXPECT_EQ(s->write_place(1), nullptr);
  s->release();
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

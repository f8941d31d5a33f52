// The strip chain the TIFF reader builds over a page's file: one shared mutex storage, per strip a
// move-in-move-out reader at the strip's offset, a window, an optional bit reversal and a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/bitreverse.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/stripchain.h"

namespace zot {
namespace {

using test::CountingManager;

// A fixed start value makes the sequence repeatable, so a test can rebuild the page in memory and
// compare it with the file instead of reading the file back. A shorter page is also a prefix of a
// longer one. Bits 16 to 23 of the state are used because the low bits of such a generator repeat
// after short periods.
std::vector<uint8_t> page_bytes(std::size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// The static local writes the file on the first call and later calls return the same path. Tests
// that compare against it must build their copy with the same 64 * 1024 bytes.
const std::string& page_file() {
  static const std::string path = [] {
    std::string p = test::temp_path("strip-page.bin");
    test::write_file(p, page_bytes(64 * 1024));
    return p;
  }();
  return path;
}

// A range of the page paired with the chain that reads it. The struct doesn't release storage;
// each test does that itself.
struct Strip {
  int64_t offset, length;
  bool reversed;
  ZOT_InputStorageBuffer* storage = nullptr;
  int64_t position = 0;  // the model's
};

// What the strip must deliver at window position p.
int expected(const std::vector<uint8_t>& page, const Strip& s, int64_t p) {
  // The end test comes before the indexing, since page bytes do follow the strip and would
  // otherwise be taken for its own. The -1 is what get_byte() answers at the end.
  if (p >= s.length) return -1;
  uint8_t b = page[static_cast<std::size_t>(s.offset + p)];
  return s.reversed ? ZOT_BIT_REVERSE_TABLE[b] : b;
}

TEST(StripChain, InterleavedStripsReadTheirOwnBytesAndNeverMoveTheSharedPosition) {
  const std::vector<uint8_t> page = page_bytes(64 * 1024);
  CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, page_file().c_str());
  ASSERT_NE(file, nullptr);
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(&m, file);
  ASSERT_NE(shared, nullptr);
  file->release();  // the mutex storage holds it now
  // An arbitrary marker: a chain that read by moving the shared position would disturb it, and the
  // check after each step would show that.
  ASSERT_TRUE(shared->seek(777));
  // The ranges overlap, covering page bytes 100 to 3099 and 500 to 7499, so the same bytes are
  // read both plain and reversed.
  Strip strips[2] = {{100, 3000, false}, {500, 7000, true}};
  for (Strip& s : strips) {
    // A capacity of 64 is less than the longest read (200), skip (299) and backward move (149), so
    // steps often leave the buffered range.
    s.storage = test::strip_storage(&m, shared, s.offset, s.length, s.reversed, 64);
    ASSERT_NE(s.storage, nullptr) << test::status_text(m);
  }
  std::mt19937 rng(7);
  for (int step = 0; step < 4000; ++step) {
    Strip& s = strips[step % 2];
    int op = static_cast<int>(rng() % 6);
    std::vector<uint8_t> buf(200);
    switch (op) {
      case 0:
      case 1:
        ASSERT_EQ(s.storage->get_byte(), expected(page, s, s.position)) << step;
        // At the end get_byte() answers -1 and the position stays put.
        if (s.position < s.length) ++s.position;
        break;
      case 2: {
        int64_t n = 1 + rng() % 200;
        int64_t k = s.storage->read(buf.data(), n);
        // Reads stop at the strip's end: with 2950 of 3000 bytes consumed, asking for 200 gives
        // 50.
        ASSERT_EQ(k, std::min(n, s.length - s.position)) << step;
        for (int64_t i = 0; i < k; ++i)
          ASSERT_EQ(buf[i], expected(page, s, s.position + i)) << step << " " << i;
        s.position += k;
        break;
      }
      case 3: {
        int64_t n = rng() % 300;
        ASSERT_EQ(s.storage->skip(n), std::min(n, s.length - s.position)) << step;
        s.position += std::min(n, s.length - s.position);
        break;
      }
      case 4: {
        int64_t back = -static_cast<int64_t>(rng() % 150);
        // A backward move stops at the strip's start and answers the distance covered: from
        // position 20, a move of -100 answers -20.
        ASSERT_EQ(s.storage->move(back), std::max(back, -s.position)) << step;
        s.position += std::max(back, -s.position);
        break;
      }
      case 5: {
        // Targets run up to length + 9, so some lie past the end, where the position must settle
        // at length. The answer of seek() is left unchecked; only the position counts here.
        int64_t to = rng() % (s.length + 10);
        s.storage->seek(to);
        s.position = std::min(to, s.length);
        break;
      }
    }
    ASSERT_EQ(s.storage->position(), s.position) << step;
    ASSERT_EQ(shared->position(), 777) << step;
  }
  EXPECT_TRUE(m.ok()) << test::status_text(m);
  strips[0].storage->release();
  strips[1].storage->release();
  EXPECT_GT(m.memory().outstanding(), 0);  // the shared storage is still held by this test
  shared->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(StripChain, StripsOfOnePageReadOnSeveralThreadsAtOnce) {
  const std::vector<uint8_t> page = page_bytes(64 * 1024);
  CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, page_file().c_str());
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(&m, file);
  file->release();
  const int kStrips = 4;
  std::vector<Strip> strips;
  for (int i = 0; i < kStrips; ++i) {
    // Strips start at 3, 16003, 32003 and 48003 and are 15000 long, so they don't overlap and the
    // last ends at 63003, inside the 65536 bytes.
    strips.push_back({int64_t{i} * 16000 + 3, 15000, i % 2 == 1});
    strips.back().storage = test::strip_storage(&m, shared, strips.back().offset, 15000, i % 2 == 1, 256);
    ASSERT_NE(strips.back().storage, nullptr);
  }
  // Each thread writes only its own int element, so no lock is needed. A vector<bool> would pack
  // neighbours into shared words and make these writes race.
  std::vector<int> mismatches(kStrips, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStrips; ++i) {
    threads.emplace_back([&, i] {
      Strip& s = strips[i];
      // The bound includes s.length, so each thread makes 15001 calls and the last one checks the
      // -1 at the end.
      for (int64_t p = 0; p <= s.length; ++p) mismatches[i] += s.storage->get_byte() != expected(page, s, p);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kStrips; ++i) EXPECT_EQ(mismatches[i], 0) << i;
  for (Strip& s : strips) s.storage->release();
  shared->release();
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Failing each allocation in turn while the chain is built and read: a clean failure every time.
TEST(StripChain, AllocationFailuresEndCleanly) {
  const std::vector<uint8_t> page = page_bytes(64 * 1024);
  bool completed = false;
  // Pass k fails allocation k. The loop ends with the first pass that makes fewer than k
  // allocations; 200 only bounds it should that not happen.
  for (uint64_t k = 1; !completed && k < 200; ++k) {
    CountingManager m;
    m.memory().fail_at(k);
    bool built = true;
    ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, page_file().c_str());
    ZOT_MutexInputStorage* shared = file != nullptr ? ZOT_MutexInputStorage::create(&m, file) : nullptr;
    if (file != nullptr) file->release();
    ZOT_InputStorageBuffer* a =
        shared != nullptr ? test::strip_storage(&m, shared, 100, 3000, false, 64) : nullptr;
    ZOT_InputStorageBuffer* b =
        shared != nullptr ? test::strip_storage(&m, shared, 500, 7000, true, 64) : nullptr;
    // One strip may exist without the other, which is why each is released under its own null
    // check below.
    if (a == nullptr || b == nullptr) built = false;
    if (built) {
      std::vector<uint8_t> got(7000);
      EXPECT_EQ(a->read(got.data(), 3000), 3000);
      // Last byte of the plain strip: offset 100 + 2999 = 3099.
      EXPECT_EQ(got[2999], page[3099]);
      EXPECT_EQ(b->read(got.data(), 7000), 7000);
      EXPECT_EQ(got[0], ZOT_BIT_REVERSE_TABLE[page[500]]);
    }
    if (a != nullptr) a->release();
    if (b != nullptr) b->release();
    if (shared != nullptr) shared->release();
    if (m.memory().failures() == 0) {
      completed = true;
      EXPECT_TRUE(built);
      EXPECT_TRUE(m.ok());
    } else {
      // Every failure has to fall in the building phase. One that struck during the reads would
      // leave built true and fail here.
      EXPECT_FALSE(built) << k;
      EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_no_memory)
          << k << " " << test::status_text(m);
    }
    EXPECT_EQ(m.memory().outstanding(), 0) << k;
  }
  EXPECT_TRUE(completed);
}

// The read system calls of this process so far (Linux).
int64_t read_calls() {
  // Scans name and value pairs until the read counter turns up. Reading this file costs read calls
  // too, which the caller's limit has to allow for.
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = -1;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// Reading a strip of several MiB byte by byte through the whole chain costs one positioned read per
// buffer fill and nothing else: no seeks, no size queries, nothing per KiB.
TEST(StripChain, ReadsManyBytesPerSystemCall) {
  const int64_t kStrip = 8 << 20, kCapacity = 64 << 10;
  std::string path = test::temp_path("strip-large.bin");
  // The extra 4096 bytes are the lead-in before the strip, which starts at that offset.
  std::vector<uint8_t> bytes = page_bytes(static_cast<std::size_t>(kStrip) + 4096);
  test::write_file(path, bytes);
  CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(&m, file);
  file->release();
  ZOT_InputStorageBuffer* strip = test::strip_storage(&m, shared, 4096, kStrip, true, kCapacity);
  ASSERT_NE(strip, nullptr);
  if (read_calls() < 0) GTEST_SKIP() << "no /proc/self/io";
  int64_t before = read_calls();
  uint64_t sum = 0;
  // An early -1 would add 4294967295 to the sum, so a strip that ends too soon can't match the
  // expected total.
  for (int64_t i = 0; i < kStrip; ++i) sum += static_cast<unsigned>(strip->get_byte());
  // Taken before the probe for the end below, so that probe's reads stay out of the count.
  int64_t calls = read_calls() - before;
  EXPECT_EQ(strip->get_byte(), -1);
  uint64_t expect = 0;
  for (int64_t i = 0; i < kStrip; ++i)
    expect += ZOT_BIT_REVERSE_TABLE[bytes[static_cast<std::size_t>(4096 + i)]];
  EXPECT_EQ(sum, expect);
  EXPECT_LE(calls, kStrip / kCapacity + 2);  // 128 fills of 64 KiB, plus the ifstream's own reads
  std::printf("read system calls for %lld MiB: %lld\n", static_cast<long long>(kStrip >> 20),
              static_cast<long long>(calls));
  strip->release();
  shared->release();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

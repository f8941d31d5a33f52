// The memory primitives: exact copies, clears and fills at every alignment and small count, the checked
// members' statuses, streaming copies and clears of blocks larger than a cache, widening, and the two
// reciprocal rules with their zero and tie cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/decode/vecmemory.h"

namespace zot {
namespace {

// Source bytes run from 1 to 200, so none equals 0 or the 0xEE filler, and a byte missed by a copy
// or written outside the block shows up. The source stays at +3 while the destination takes 16
// successive offsets, so the two are mostly aligned differently.
TEST(VecMemory, CopiesClearsAndFillsAtAnyAlignment) {
  std::vector<uint8_t> source(200), destination(200);
  std::iota(source.begin(), source.end(), 1);
  for (int offset = 0; offset < 16; ++offset)
    for (int32_t count = 1; count <= 70; ++count) {
      std::fill(destination.begin(), destination.end(), 0xEE);
      EXPECT_EQ(vec_copy_8u(source.data() + 3, destination.data() + offset, count),
                destination.data() + offset);
      // Checking all 200 bytes catches writes before the block as well as behind it.
      for (int i = 0; i < 200; ++i)
        ASSERT_EQ(destination[i], i >= offset && i < offset + count ? source[3 + i - offset] : 0xEE);
      vec_zero_8u(destination.data() + offset, count);
      for (int i = offset; i < offset + count; ++i) ASSERT_EQ(destination[i], 0);
      ASSERT_EQ(destination[offset + count], offset + count < 200 ? 0xEE : destination[offset + count]);
      std::fill(destination.begin(), destination.end(), 0xEE);
      // The cap keeps the guard byte inside the vector: at offset 15, 40 words end at 15 + 4 * 40
      // = 175, below 200.
      const int32_t words = std::min(count, 40);
      vec_fill_32s(0x11223344, destination.data() + offset, words);
      for (int32_t w = 0; w < words; ++w) {
        int32_t value;
        // The address is often not a multiple of 4, so the word is copied out rather than read
        // through an int32_t pointer.
        std::memcpy(&value, destination.data() + offset + 4 * w, 4);
        ASSERT_EQ(value, 0x11223344) << offset << " " << w;
      }
      ASSERT_EQ(destination[offset + 4 * words], 0xEE);
    }
  // Counts below 1 do nothing.
  vec_copy_8u(source.data(), destination.data(), 0);
  vec_zero_8u(destination.data(), -5);
  vec_fill_32s(1, destination.data(), 0);
}

TEST(VecMemory, CheckedMembers) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
  int16_t w[4] = {1, 2, 3, 4};
  EXPECT_EQ(vec_copy_checked_8u(nullptr, b, 8), kernel_null_pointer);
  EXPECT_EQ(vec_copy_checked_8u(a, nullptr, 8), kernel_null_pointer);
  EXPECT_EQ(vec_copy_checked_8u(a, b, 0), kernel_bad_count);
  // A refused call must leave the destination as it was; the checks after the other bad counts
  // hold the same rule.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(vec_copy_checked_8u(a, b, 8), kernel_ok);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(vec_zero_checked_8u(nullptr, 8), kernel_null_pointer);
  EXPECT_EQ(vec_zero_checked_8u(b, 0), kernel_bad_count);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(vec_zero_checked_8u(b, 8), kernel_ok);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(vec_zero_checked_16s(nullptr, 4), kernel_null_pointer);
  EXPECT_EQ(vec_zero_checked_16s(w, -1), kernel_bad_count);
  EXPECT_EQ(w[3], 4);
  // The count is in 16-bit elements: 3 clears w[0] to w[2] and leaves w[3]. Taken as bytes, it
  // would leave w[2] at 3.
  EXPECT_EQ(vec_zero_checked_16s(w, 3), kernel_ok);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 4);
}

TEST(VecMemory, StreamingCopiesAndClearsOfLargeBlocks) {
  std::mt19937 rng(1);
  for (int32_t count : {1, 15, 64, 100, 4096, 20479, 20480, 70001, 3 << 20}) {
    std::vector<uint8_t> source(static_cast<size_t>(count) + 32),
        destination(static_cast<size_t>(count) + 32, 0xEE);
    for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
    // The 32 spare bytes cover the largest offset, 15, plus the guard byte, and the source's start
    // at +5.
    const int offset = static_cast<int>(rng() % 16);
    vec_copy_nontemporal_8u(source.data() + 1, destination.data() + offset, count);
    EXPECT_TRUE(std::equal(source.begin() + 1, source.begin() + 1 + count, destination.begin() + offset))
        << count;
    EXPECT_EQ(destination[offset + count], 0xEE);
    std::fill(destination.begin(), destination.end(), 0xEE);
    vec_copy_large_8u(source.data() + 5, destination.data() + offset, count);
    EXPECT_TRUE(std::equal(source.begin() + 5, source.begin() + 5 + count, destination.begin() + offset))
        << count;
    // No refill is needed here: the source now starts at +0 instead of +5, so bytes left by the
    // previous copy would not match the random data, except by chance at tiny counts.
    vec_copy_8u(source.data(), destination.data() + offset, count);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + count, destination.begin() + offset)) << count;
    vec_zero_nontemporal_8u(destination.data() + offset, count);
    EXPECT_TRUE(std::all_of(destination.begin() + offset, destination.begin() + offset + count,
                            [](uint8_t b) { return b == 0; }));
    // The filler was last renewed before vec_copy_large_8u, so this guard byte covers that copy,
    // the plain copy and the clear.
    EXPECT_EQ(destination[offset + count], 0xEE);
    // Nothing is returned to compare; the call only has to complete for every count.
    vec_prefetch_pages(source.data(), count);
  }
}

TEST(VecMemory, WidensBytes) {
  std::vector<uint8_t> source(300);
  // The values wrap after 255, so bytes of 128 and more occur and must widen without a sign: 200
  // stays 200, not -56.
  std::iota(source.begin(), source.end(), 0);
  for (bool streaming : {false, true})
    for (int offset = 0; offset < 8; ++offset)
      for (int32_t count : {1, 7, 64, 65, 290}) {
        std::vector<int16_t> destination(300, -1);
        vec_convert_8u16s(source.data() + 2, destination.data() + offset, count, streaming);
        for (int i = 0; i < 300; ++i)
          ASSERT_EQ(destination[i], i >= offset && i < offset + count ? source[2 + i - offset] : -1);
      }
}

TEST(VecMemory, ReciprocalRules) {
  using rule = kernel_status (*)(const uint16_t*, uint16_t, uint16_t*, int32_t);
  for (rule r : {vec_reciprocal_16, vec_reciprocal_16_float}) {
    uint16_t two = 2, out = 0;
    EXPECT_EQ(r(&two, 3, &out, 1), kernel_ok);
    // Truncation would give 1 here, and rounding halves up would give 3 for the 2.5 below, so the
    // pair pins down ties to even.
    EXPECT_EQ(out, 2);  // 1.5 rounds to even
    EXPECT_EQ(r(&two, 5, &out, 1), kernel_ok);
    EXPECT_EQ(out, 2);  // 2.5 rounds to even
    const uint16_t with_zero[3] = {4, 0, 3};
    uint16_t outs[3];
    // A zero divisor does not stop the row: 12 / 4 = 3 and 12 / 3 = 4 are still written around the
    // 0xFFFF, and the status reports the zero.
    EXPECT_EQ(r(with_zero, 12, outs, 3), kernel_zero_divisor);
    EXPECT_EQ(outs[0], 3);
    EXPECT_EQ(outs[1], 0xFFFF);
    EXPECT_EQ(outs[2], 4);
    // With a numerator of 0, a zero divisor yields 0 instead of 0xFFFF, but the status stays the
    // same.
    EXPECT_EQ(r(with_zero, 0, outs, 3), kernel_zero_divisor);
    EXPECT_EQ(outs[0], 0);
    EXPECT_EQ(outs[1], 0);
    const uint16_t no_zero[2] = {7, 9};
    EXPECT_EQ(r(no_zero, 0, outs, 2), kernel_ok);
    EXPECT_EQ(r(nullptr, 1, outs, 1), kernel_null_pointer);
    EXPECT_EQ(r(no_zero, 1, nullptr, 1), kernel_null_pointer);
    EXPECT_EQ(r(no_zero, 1, outs, 0), kernel_bad_count);
    // In place.
    uint16_t buffer[2] = {3, 6};
    EXPECT_EQ(r(buffer, 30, buffer, 2), kernel_ok);
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[1], 5);
  }
  // The quantisation tables' use: 32768 / q for every 8-bit q agrees under both rules.
  std::vector<uint16_t> q(255), a(255), b(255);
  std::iota(q.begin(), q.end(), 1);
  EXPECT_EQ(vec_reciprocal_16(q.data(), 32768, a.data(), 255), kernel_ok);
  EXPECT_EQ(vec_reciprocal_16_float(q.data(), 32768, b.data(), 255), kernel_ok);
  EXPECT_EQ(a, b);
  // lround takes halves away from zero and the kernels take them to even, yet they can agree
  // because no tie occurs: 32768 / q = k + 0.5 needs q * (2k + 1) = 65536, whose only odd divisor
  // is 1, so q would be 65536.
  for (int i = 0; i < 255; ++i) EXPECT_EQ(a[i], static_cast<uint16_t>(std::lround(32768.0 / q[i]))) << q[i];
  // A divisor of 1: the integer rule keeps the value, the single-precision rule too above 32767.
  uint16_t one = 1, out = 0;
  // 40000 fits only an unsigned 16-bit result; narrowing with signed saturation would return
  // 32767.
  EXPECT_EQ(vec_reciprocal_16(&one, 40000, &out, 1), kernel_ok);
  EXPECT_EQ(out, 40000);
  EXPECT_EQ(vec_reciprocal_16_float(&one, 40000, &out, 1), kernel_ok);
  EXPECT_EQ(out, 40000);
}

}  // namespace
}  // namespace zot

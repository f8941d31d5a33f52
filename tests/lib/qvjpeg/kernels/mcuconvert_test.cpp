// MCU conversions: RGB to level-shifted YCbCr blocks (arithmetic A of the generic variant, arithmetic B
// of the vector variants, and the 4:2:0 choice by the Y block's alignment) and the level shift without
// a colour transform, for 4:4:4, 4:2:2 and 4:2:0: listed values, every variant against the models
// written from the definitions over random pixels and row steps, argument checks, and pixel areas that
// end right before an unreadable page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "variants.h"

namespace zot {
namespace {

enum class sampling { s444, s422, s420 };
const sampling kSamplings[3] = {sampling::s444, sampling::s422, sampling::s420};
const char* const kNames[3] = {"4:4:4", "4:2:2", "4:2:0"};

int width_of(sampling s) {
  return s == sampling::s444 ? 8 : 16;
}
int height_of(sampling s) {
  return s == sampling::s420 ? 16 : 8;
}
int luma_blocks(sampling s) {
  return s == sampling::s444 ? 1 : s == sampling::s422 ? 2 : 4;
}

const kernel_dispatch_table<mcu_convert_fn>& ycc_table(sampling s) {
  return s == sampling::s444   ? mcu_rgb_to_ycc_444_table
         : s == sampling::s422 ? mcu_rgb_to_ycc_422_table
                               : mcu_rgb_to_ycc_420_table;
}
const kernel_dispatch_table<mcu_convert_fn>& shift_table(sampling s) {
  return s == sampling::s444   ? mcu_rgb_level_shift_444_table
         : s == sampling::s422 ? mcu_rgb_level_shift_422_table
                               : mcu_rgb_level_shift_420_table;
}

// Which arithmetic a YCbCr variant uses: A in the generic variant, B in the vector ones, except that
// variants 2, 4 and 5 use A for 4:2:0 when the Y blocks do not start on 16 bytes.
enum class arithmetic { a, b };
arithmetic arithmetic_of(int variant, sampling s, const int16_t* y) {
#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
  if (variant == 0) return arithmetic::a;
  const bool aligned = (reinterpret_cast<uintptr_t>(y) & 15) == 0;
  if (s == sampling::s420 && (variant == 2 || variant >= 4) && !aligned) return arithmetic::a;
  return arithmetic::b;
#else
  static_cast<void>(variant), static_cast<void>(s), static_cast<void>(y);
  return arithmetic::a;
#endif
}

// The blocks of one MCU: Y (1, 2 or 4 blocks), Cb, Cr, in one 16-byte aligned area with room to move
// the Y blocks off alignment.
struct mcu_blocks {
  alignas(16) std::array<int16_t, 64 * 7 + 16> area;
  size_t y_offset;  // in values; 0 aligned, 4 is 8 bytes past
  explicit mcu_blocks(size_t offset = 0) : y_offset(offset) { area.fill(0x5A5A); }
  int16_t* y() { return area.data() + y_offset; }
  int16_t* cb() { return area.data() + 256 + 16; }
  int16_t* cr() { return area.data() + 320 + 16 + 8 - y_offset % 8; }
  std::array<int16_t*, 3> pointers() { return {y(), cb(), cr()}; }
  std::vector<int16_t> values(sampling s) {
    std::vector<int16_t> v(y(), y() + 64 * luma_blocks(s));
    v.insert(v.end(), cb(), cb() + 64);
    v.insert(v.end(), cr(), cr() + 64);
    return v;
  }
};

int component(const uint8_t* pixels, int step, int x, int y, int k) {
  return pixels[static_cast<size_t>(y) * step + 3 * x + k];
}

// The sums of components 0, 1, 2 over the chroma group of chroma sample (c, r), and the group's size.
int group_sums(sampling s, const uint8_t* pixels, int step, int c, int r, int sums[3]) {
  const int columns = s == sampling::s444 ? 1 : 2, rows = s == sampling::s420 ? 2 : 1;
  sums[0] = sums[1] = sums[2] = 0;
  for (int dy = 0; dy < rows; ++dy)
    for (int dx = 0; dx < columns; ++dx)
      for (int k = 0; k < 3; ++k) sums[k] += component(pixels, step, columns * c + dx, rows * r + dy, k);
  return columns * rows;
}

int floor_shift(int64_t v, int n) {
  return static_cast<int>(v >= 0 ? v >> n : -((-v + (int64_t{1} << n) - 1) >> n));
}

// The blocks as the definitions give them: Y, Cb, Cr for the YCbCr conversion, or planes 0, 1, 2.
std::vector<int16_t> model(sampling s, const uint8_t* pixels, int step, bool transform, arithmetic a) {
  std::vector<int16_t> out(64 * (luma_blocks(s) + 2));
  for (int y = 0; y < height_of(s); ++y)
    for (int x = 0; x < width_of(s); ++x) {
      const int r = component(pixels, step, x, y, 0), g = component(pixels, step, x, y, 1),
                b = component(pixels, step, x, y, 2);
      const int block = x / 8 + 2 * (y / 8);
      int value = r - 128;
      if (transform)
        value = a == arithmetic::a ? floor_shift(19595 * r + 38470 * g + 7471 * b, 16) - 128
                                   : floor_shift(4899 * r + 9617 * g + 1868 * b + 8192, 14) - 128;
      out[64 * block + 8 * (y % 8) + x % 8] = static_cast<int16_t>(value);
    }
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      int sum[3];
      const int n = group_sums(s, pixels, step, c, r, sum);
      const int log2n = n == 1 ? 0 : n == 2 ? 1 : 2;
      int cb, cr;
      if (!transform) {
        cb = floor_shift(sum[1] - 128 * n, log2n);
        cr = floor_shift(sum[2] - 128 * n, log2n);
      } else if (a == arithmetic::a) {
        cb = floor_shift(32768 * sum[2] - 11059 * sum[0] - 21709 * sum[1], 16 + log2n);
        cr = floor_shift(32768 * sum[0] - 27439 * sum[1] - 5329 * sum[2], 16 + log2n);
      } else {
        const int t = 14 + log2n;
        cb = floor_shift(8192 * sum[2] - 2764 * sum[0] - 5428 * sum[1] + (1 << (t - 1)), t);
        cr = floor_shift(8192 * sum[0] - 6860 * sum[1] - 1332 * sum[2] + (1 << (t - 1)), t);
      }
      out[64 * luma_blocks(s) + 8 * r + c] = static_cast<int16_t>(cb);
      out[64 * luma_blocks(s) + 64 + 8 * r + c] = static_cast<int16_t>(cr);
    }
  return out;
}

// A pixel area of one colour.
std::vector<uint8_t> uniform(sampling s, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> p(static_cast<size_t>(3 * width_of(s) * height_of(s)));
  for (size_t i = 0; i < p.size(); i += 3) p[i] = r, p[i + 1] = g, p[i + 2] = b;
  return p;
}

TEST(McuRgbToYcc, ListedValuesInEachArithmetic) {
  struct colour_case {
    uint8_t r, g, b;
    int a[3], b_values[3];
  };
  const std::vector<colour_case> cases = {
      {0, 0, 0, {-128, 0, 0}, {-128, 0, 0}},         {255, 255, 255, {127, 0, 0}, {127, 0, 0}},
      {128, 128, 128, {0, 0, 0}, {0, 0, 0}},         {255, 0, 0, {-52, -44, 127}, {-52, -43, 128}},
      {0, 0, 255, {-99, 127, -21}, {-99, 128, -21}}, {0, 255, 0, {21, -85, -107}, {22, -84, -107}},
  };
  for (sampling s : kSamplings) {
    for (const colour_case& c : cases) {
      const std::vector<uint8_t> pixels = uniform(s, c.r, c.g, c.b);
      for (int v : test::runnable_variants()) {
        for (size_t offset : {size_t{0}, size_t{4}}) {
          mcu_blocks blocks(offset);
          ASSERT_EQ(ycc_table(s)[v](pixels.data(), 3 * width_of(s), blocks.pointers().data()), kernel_ok);
          const int* expected = arithmetic_of(v, s, blocks.y()) == arithmetic::a ? c.a : c.b_values;
          const std::vector<int16_t> got = blocks.values(s);
          for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i < got.size() - 128  ? 0
                                       : i < got.size() - 64 ? 1
                                                             : 2])
                << kNames[static_cast<int>(s)] << " (" << int(c.r) << ", " << int(c.g) << ", " << int(c.b)
                << "), variant " << v << ", value " << i;
        }
      }
    }
  }
  // A pair (255, 0, 0), (0, 0, 0) in 4:2:2, and three black pixels with one (0, 0, 1) in 4:2:0.
  std::vector<uint8_t> pair = uniform(sampling::s422, 0, 0, 0);
  pair[0] = 255;
  std::vector<uint8_t> square = uniform(sampling::s420, 0, 0, 0);
  square[3 * 16 + 3 + 2] = 1;
  for (int v : test::runnable_variants()) {
    mcu_blocks blocks;
    ASSERT_EQ(mcu_rgb_to_ycc_422_table[v](pair.data(), 48, blocks.pointers().data()), kernel_ok);
    const bool a = arithmetic_of(v, sampling::s422, blocks.y()) == arithmetic::a;
    EXPECT_EQ(blocks.cb()[0], -22);
    EXPECT_EQ(blocks.cr()[0], a ? 63 : 64) << "variant " << v;
    ASSERT_EQ(mcu_rgb_to_ycc_420_table[v](square.data(), 48, blocks.pointers().data()), kernel_ok);
    EXPECT_EQ(blocks.cb()[0], 0);
    EXPECT_EQ(blocks.cr()[0], arithmetic_of(v, sampling::s420, blocks.y()) == arithmetic::a ? -1 : 0)
        << "variant " << v;
  }
}

TEST(McuRgbLevelShift, ListedValues) {
  struct mean_case {
    sampling s;
    std::vector<uint8_t> group;  // component 1 of the first group's pixels, row by row
    int expected;
  };
  const std::vector<mean_case> cases = {
      {sampling::s422, {0, 1}, -128},
      {sampling::s422, {254, 255}, 126},
      {sampling::s422, {255, 255}, 127},
      {sampling::s420, {1, 1, 1, 0}, -128},
      {sampling::s420, {255, 255, 255, 254}, 126},
  };
  for (const mean_case& c : cases) {
    std::vector<uint8_t> pixels = uniform(c.s, 9, 0, 200);
    for (size_t i = 0; i < c.group.size(); ++i)
      pixels[(i / 2) * 3 * width_of(c.s) + 3 * (i % 2) + 1] = c.group[i];
    for (int v : test::runnable_variants()) {
      mcu_blocks blocks;
      ASSERT_EQ(shift_table(c.s)[v](pixels.data(), 3 * width_of(c.s), blocks.pointers().data()), kernel_ok);
      EXPECT_EQ(blocks.cb()[0], c.expected) << "variant " << v;
      EXPECT_EQ(blocks.cb()[1], -128);
      EXPECT_EQ(blocks.cr()[0], 72) << "component 2 is its own";
      EXPECT_EQ(blocks.y()[0], 9 - 128) << "component 0 is never averaged";
    }
  }
  for (sampling s : kSamplings)
    for (int v : test::runnable_variants())
      for (const auto& [level, expected] : {std::pair{0, -128}, {255, 127}}) {
        const std::vector<uint8_t> pixels = uniform(s, level, level, level);
        mcu_blocks blocks;
        ASSERT_EQ(shift_table(s)[v](pixels.data(), 3 * width_of(s), blocks.pointers().data()), kernel_ok);
        for (int16_t value : blocks.values(s)) ASSERT_EQ(value, expected);
      }
}

// Random pixels, row steps from 1 (overlapping rows) to well past the row, Y blocks on and off 16-byte
// boundaries: every variant of both families gives its model's blocks, and A and B never differ by more
// than one.
TEST(McuConvert, EveryVariantComputesItsModel) {
  std::mt19937 rng(61);
  int64_t compared = 0, differing = 0;
  for (int round = 0; round < 1500; ++round) {
    const sampling s = kSamplings[round % 3];
    const int steps[] = {1, 3, 3 * width_of(s), 3 * width_of(s) + static_cast<int>(rng() % 50), 7};
    const int step = steps[rng() % 5];
    std::vector<uint8_t> pixels(static_cast<size_t>((height_of(s) - 1) * step + 3 * width_of(s)) + 3);
    const size_t start = rng() % 4;
    for (uint8_t& p : pixels) p = rng() % 4 == 0 ? (rng() % 2 == 0 ? 0 : 255) : static_cast<uint8_t>(rng());
    const uint8_t* area = pixels.data() + start;
    const std::vector<int16_t> a = model(s, area, step, true, arithmetic::a);
    const std::vector<int16_t> b = model(s, area, step, true, arithmetic::b);
    const std::vector<int16_t> shifted = model(s, area, step, false, arithmetic::a);
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_LE(std::abs(a[i] - b[i]), 1);
      differing += a[i] != b[i];
      ++compared;
    }
    for (int v : test::runnable_variants()) {
      mcu_blocks blocks(rng() % 2 == 0 ? 0 : 1 + rng() % 7);
      ASSERT_EQ(ycc_table(s)[v](area, step, blocks.pointers().data()), kernel_ok);
      ASSERT_EQ(blocks.values(s), arithmetic_of(v, s, blocks.y()) == arithmetic::a ? a : b)
          << kNames[static_cast<int>(s)] << ", variant " << v << ", step " << step << ", round " << round;
      ASSERT_EQ(shift_table(s)[v](area, step, blocks.pointers().data()), kernel_ok);
      ASSERT_EQ(blocks.values(s), shifted)
          << kNames[static_cast<int>(s)] << ", variant " << v << ", round " << round;
    }
  }
  std::printf("arithmetic A and B differ in %.1f %% of values\n", 100.0 * differing / compared);
}

TEST(McuConvert, ArgumentsAreCheckedInOrderAndNothingIsWritten) {
  const std::vector<uint8_t> pixels(3 * 16 * 16, 100);
  for (sampling s : kSamplings) {
    for (const auto* family : {&ycc_table(s), &shift_table(s)}) {
      for (int v : test::runnable_variants()) {
        mcu_blocks blocks;
        auto p = blocks.pointers();
        EXPECT_EQ((*family)[v](nullptr, 0, p.data()), kernel_null_pointer);
        EXPECT_EQ((*family)[v](pixels.data(), 48, nullptr), kernel_null_pointer);
        EXPECT_EQ((*family)[v](pixels.data(), 0, p.data()), kernel_bad_step);
        EXPECT_EQ((*family)[v](pixels.data(), -48, p.data()), kernel_bad_step);
        for (int k = 0; k < 3; ++k) {
          auto missing = p;
          missing[k] = nullptr;
          EXPECT_EQ((*family)[v](pixels.data(), 48, missing.data()), kernel_null_pointer);
          EXPECT_EQ((*family)[v](pixels.data(), 0, missing.data()), kernel_bad_step)
              << "the step comes first";
        }
        for (int16_t value : blocks.area) ASSERT_EQ(value, 0x5A5A) << "nothing written";
      }
    }
  }
}

// The pixel area ends at the last byte before a page the process may not read: no variant reads on.
TEST(McuConvert, NothingPastThePixelAreaIsRead) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(map);
  ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
  std::memset(bytes, 77, page);
  for (sampling s : kSamplings) {
    for (const int step : {3 * width_of(s), 1, 100}) {
      const size_t size = static_cast<size_t>((height_of(s) - 1) * step + 3 * width_of(s));
      const uint8_t* area = bytes + page - size;
      for (int v : test::runnable_variants()) {
        mcu_blocks blocks;
        EXPECT_EQ(ycc_table(s)[v](area, step, blocks.pointers().data()), kernel_ok);
        EXPECT_EQ(shift_table(s)[v](area, step, blocks.pointers().data()), kernel_ok);
        EXPECT_EQ(blocks.cb()[63], 77 - 128);
      }
    }
  }
  munmap(map, 2 * page);
}

}  // namespace
}  // namespace zot

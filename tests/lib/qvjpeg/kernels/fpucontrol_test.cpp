// The processor module's register queries: the portable form of the x87 control word both ways, the
// control word and MXCSR changed under a mask and restored, exception flags raised and cleared, the
// time-stamp counter, and the classification of doubles given as two words.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "lib/qvjpeg/kernels/dispatch/fpucontrol.h"

namespace zot {
namespace {

std::pair<uint32_t, uint32_t> words(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

TEST(FpuControl, ClassifiesDoubles) {
  struct row {
    double value;
    bool nan, finite;
  };
  const row rows[] = {{0.0, false, true},
                      {-1.5, false, true},
                      {std::numeric_limits<double>::denorm_min(), false, true},
                      {std::numeric_limits<double>::infinity(), false, false},
                      {-std::numeric_limits<double>::infinity(), false, false},
                      {std::numeric_limits<double>::quiet_NaN(), true, false},
                      {std::numeric_limits<double>::signaling_NaN(), true, false}};
  for (const row& r : rows) {
    const auto [low, high] = words(r.value);
    EXPECT_EQ(fp_is_nan(low, high), r.nan) << r.value;
    EXPECT_EQ(fp_is_finite(low, high), r.finite) << r.value;
  }
  EXPECT_TRUE(fp_is_nan(1, 0x7FF00000));  // a NaN whose payload is only in the low word
}

TEST(FpuControl, PortableFormOfTheControlWord) {
  // The x87 default: every exception masked, round to nearest, 64-bit precision.
  EXPECT_EQ(fpu_portable_from_control_word(0x037F), 0x8001Fu);
  // 53-bit precision, rounding up, zero divide unmasked, affine infinity.
  EXPECT_EQ(fpu_portable_from_control_word(0x1A7B),
            0x10000u | 0x200u | 0x40000u | 0x80000u | 0x10 | 0x4 | 0x2 | 0x1);
  for (uint32_t cw : {0x037Fu, 0x027Fu, 0x0F7Fu, 0x1A7Bu, 0x0040u, 0x0C7Fu})
    EXPECT_EQ(fpu_control_word_from_portable(fpu_portable_from_control_word(cw)), cw) << std::hex << cw;
}

#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
TEST(FpuControl, RegistersChangeUnderAMaskAndComeBack) {
  const uint32_t cw = fpu_control_word(), mxcsr = fpu_mxcsr();
  EXPECT_EQ(fpu_set_control_word(0x0C00, 0x0C00), cw);  // chop
  EXPECT_EQ(fpu_control_word() & 0x0C00, 0x0C00u);
  EXPECT_EQ(fpu_control(0x100, 0x300) & 0x300, 0x100u);  // round down, through the portable form
  EXPECT_EQ(fpu_control_word() & 0x0C00, 0x0400u);
  EXPECT_EQ(fpu_update_control_word(0x0400, 0x0C00) & 0x0C00, 0x0400u);
  fpu_load_control_word(cw);
  EXPECT_EQ(fpu_control_word(), cw);

  EXPECT_EQ(fpu_set_rounding_mxcsr(0x6000), mxcsr);
  EXPECT_EQ(fpu_mxcsr() & 0x6000, 0x6000u);
  // Flush to zero, and denormals are zero where the processor has it (loading it elsewhere faults).
  const uint32_t flush = cpu_has_daz() ? 0x8040u : 0x8000u;
  EXPECT_EQ(fpu_set_mxcsr(flush, flush) & 0x6000, 0x6000u);
  EXPECT_EQ(fpu_reset_mxcsr() & flush, flush);
  EXPECT_EQ(fpu_mxcsr() & 0xFFC0, 0x1F80u);
  fpu_load_mxcsr(mxcsr);
  EXPECT_EQ(fpu_mxcsr(), mxcsr);
}

TEST(FpuControl, ExceptionFlagsAndCounter) {
  fpu_clear();
  volatile long double zero = 0, one = 1;
  volatile long double q = one / zero;  // x87 division: the zero-divide flag
  static_cast<void>(q);
  EXPECT_NE(fpu_status() & 0x8, 0u);
  EXPECT_NE(fpu_clear() & 0x8, 0u);
  EXPECT_EQ(fpu_status() & 0x8, 0u);
  const uint64_t t0 = cpu_read_tsc();
  EXPECT_GT(cpu_read_tsc(), t0);
}
#endif

}  // namespace
}  // namespace zot

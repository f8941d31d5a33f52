// The time-stamp counter, x87 and MXCSR control, and double classification.
#include "lib/qvjpeg/kernels/dispatch/fpucontrol.h"

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <x86intrin.h>
#endif

namespace zot {
namespace {

// Exception bits 0 to 5 of the x87 words (invalid, denormal, zero divide, overflow, underflow,
// inexact) and their portable counterparts.
constexpr uint32_t kPortableException[6] = {0x10, 0x80000, 0x8, 0x4, 0x2, 0x1};
// Indexed by the rounding code in bits 10 and 11 of the control word; each entry is the code
// shifted left by 8, which fpu_control_word_from_portable relies on.
constexpr uint32_t kPortableRounding[4] = {0x000, 0x100, 0x200, 0x300};
constexpr uint32_t kPortablePrecision[4] = {0x20000, 0x20000, 0x10000, 0x00000};  // code 1 is reserved
constexpr uint32_t kPortableInfinity = 0x40000;

// Serves both x87 words, because the mask bits of the control word and the flags of the status
// word share positions 0 to 5.
uint32_t portable_exceptions(uint32_t word) {
  uint32_t p = 0;
  for (int i = 0; i < 6; ++i)
    if ((word >> i) & 1) p |= kPortableException[i];
  return p;
}

}  // namespace

// The common word 0x037F has all six masks set, rounding code 0 and precision code 3, and gives
// 0x8001F.
uint32_t fpu_portable_from_control_word(uint32_t cw) {
  return portable_exceptions(cw) | kPortableRounding[(cw >> 10) & 3] | kPortablePrecision[(cw >> 8) & 3] |
         ((cw & 0x1000) != 0 ? kPortableInfinity : 0);
}

// Builds the word from nothing but the portable bits: 0x9001F gives 0x40, the six masks 0x3F and
// precision code 2, together 0x027F.
uint32_t fpu_control_word_from_portable(uint32_t p) {
  uint32_t cw = 0x0040;  // bit 6 reads as 1 on every x87 unit
  for (int i = 0; i < 6; ++i)
    if ((p & kPortableException[i]) != 0) cw |= 1u << i;
  cw |= ((p & 0x300) >> 8) << 10;
  // Both 0 and 0x30000 select code 3, the 64-bit precision. The reserved code 1 is never produced.
  cw |= ((p & 0x30000) == 0x20000 ? 0u : (p & 0x30000) == 0x10000 ? 2u : 3u) << 8;
  if ((p & kPortableInfinity) != 0) cw |= 0x1000;
  return cw;
}

// An exponent of all ones means infinity or NaN, and a non-zero fraction tells them apart: high
// 0x7FF00000 with low 0 is infinity, with low 1 a NaN.
bool fp_is_nan(uint32_t low, uint32_t high) {
  return ((high >> 20) & 0x7FF) == 0x7FF && ((high & 0xFFFFF) | low) != 0;
}

bool fp_is_finite(uint32_t, uint32_t high) {
  return ((high >> 20) & 0x7FF) != 0x7FF;
}

#if ZOT_JPEG_X86
uint64_t cpu_read_tsc() {
  return __rdtsc();
}

bool cpu_has_daz() {
  // FXSAVE needs a 512-byte area aligned to 16 and faults without the alignment. Bytes 28 to 31
  // receive the MXCSR mask; a mask of 0 means the processor does not report one, which counts as
  // no support.
  alignas(16) uint8_t area[512] = {};
  _fxsave(area);
  const uint32_t mask = area[28] | (area[29] << 8) | (area[30] << 16) | (uint32_t{area[31]} << 24);
  return mask != 0 && (mask & 0x40) != 0;
}

uint32_t fpu_control_word() {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

uint32_t fpu_status_word() {
  uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

uint32_t fpu_mxcsr() {
  return _mm_getcsr();
}

void fpu_load_control_word(uint32_t value) {
  const uint16_t cw = static_cast<uint16_t>(value);
  asm volatile("fldcw %0" : : "m"(cw));
}

// Setting a reserved MXCSR bit raises a protection fault, so values should come from a register
// read earlier or use only supported bits.
void fpu_load_mxcsr(uint32_t value) {
  _mm_setcsr(value);
}

uint32_t fpu_clear_status() {
  // The status must be read before the clear, which wipes the flags being returned.
  const uint32_t sw = fpu_status_word();
  asm volatile("fnclex");
  return sw;
}
#else
uint64_t cpu_read_tsc() {
  return 0;
}
bool cpu_has_daz() {
  return false;
}
uint32_t fpu_control_word() {
  return 0;
}
uint32_t fpu_status_word() {
  return 0;
}
uint32_t fpu_mxcsr() {
  return 0;
}
void fpu_load_control_word(uint32_t) {}
void fpu_load_mxcsr(uint32_t) {}
uint32_t fpu_clear_status() {
  return 0;
}
#endif

uint32_t fpu_reset_mxcsr() {
  const uint32_t old = fpu_mxcsr();
  // This value also clears the sticky exception flags and turns off flush-to-zero and
  // denormals-are-zero.
  fpu_load_mxcsr(0x1F80);
  return old;
}

uint32_t fpu_set_control_word(uint32_t value, uint32_t mask) {
  const uint32_t old = fpu_control_word();
  // With old 0x037F and both value and mask 0x0C00, the word loaded is 0x0F7F: only the rounding
  // field changes.
  fpu_load_control_word((old & ~mask) | (value & mask));
  return old;
}

uint32_t fpu_set_mxcsr(uint32_t value, uint32_t mask) {
  const uint32_t old = fpu_mxcsr();
  fpu_load_mxcsr((old & ~mask) | (value & mask));
  return old;
}

uint32_t fpu_update_control_word(uint32_t value, uint32_t mask) {
  const uint32_t old = fpu_control_word();
  if ((old & mask) != (value & mask)) fpu_load_control_word((old & ~mask) | (value & mask));
  return old;
}

uint32_t fpu_set_rounding_mxcsr(uint32_t value) {
  const uint32_t old = fpu_mxcsr();
  // MXCSR keeps its rounding field in bits 13 and 14, not 10 and 11 as the x87 word does, so value
  // must be in MXCSR layout.
  if ((old & 0x6000) != (value & 0x6000)) fpu_load_mxcsr((old & ~0x6000u) | (value & 0x6000));
  return old;
}

uint32_t fpu_control(uint32_t value, uint32_t mask) {
  const uint32_t current = fpu_portable_from_control_word(fpu_control_word());
  const uint32_t wanted = (current & ~mask) | (value & mask);
  if (wanted != current) fpu_load_control_word(fpu_control_word_from_portable(wanted));
  // The register is read again, so the result reflects what the unit holds; a mask of 0 makes the
  // call a plain query.
  return fpu_portable_from_control_word(fpu_control_word());
}

uint32_t fpu_status() {
  return portable_exceptions(fpu_status_word());
}

uint32_t fpu_clear() {
  return portable_exceptions(fpu_clear_status());
}

}  // namespace zot

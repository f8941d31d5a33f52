// Queries of the processor module that no decoder needs: the time-stamp counter, the x87 control and
// status words, the SSE control register MXCSR (raw and in the run-time library's portable bit form),
// and NaN and finiteness tests of doubles given as two 32-bit words. Without x86 vector variants (other
// processors, generic-only builds) the register operations do nothing and return 0.
#pragma once

#include <cstdint>

namespace zot {

uint64_t cpu_read_tsc();
// True when the processor saves a non-zero MXCSR mask with bit 6 (denormals are zero) set.
bool cpu_has_daz();

uint32_t fpu_control_word();
uint32_t fpu_status_word();
uint32_t fpu_mxcsr();
// Loads MXCSR 0x1F80 (every exception masked, round to nearest); returns the previous MXCSR.
uint32_t fpu_reset_mxcsr();
// Returns the x87 status word, then clears the x87 exception flags.
uint32_t fpu_clear_status();
// Replace the bits selected by mask with those of value; return the previous register.
uint32_t fpu_set_control_word(uint32_t value, uint32_t mask);
uint32_t fpu_set_mxcsr(uint32_t value, uint32_t mask);
// Load only when the masked bits differ from value; return the previous register.
uint32_t fpu_update_control_word(uint32_t value, uint32_t mask);
// Loads MXCSR only when its rounding bits (0x6000) differ from value's; returns the previous MXCSR.
uint32_t fpu_set_rounding_mxcsr(uint32_t value);
void fpu_load_control_word(uint32_t value);
void fpu_load_mxcsr(uint32_t value);

// The portable bit form of the x87 control word: exception masks invalid 0x10, denormal 0x80000, zero
// divide 0x8, overflow 0x4, underflow 0x2, inexact 0x1; rounding near 0, down 0x100, up 0x200, chop
// 0x300; precision 24-bit 0x20000, 53-bit 0x10000, 64-bit 0; affine infinity 0x40000.
uint32_t fpu_portable_from_control_word(uint32_t control_word);
uint32_t fpu_control_word_from_portable(uint32_t portable);
// The control word in portable form, replaced under mask and written back; returns the new value.
uint32_t fpu_control(uint32_t value, uint32_t mask);
// The x87 exception flags in the portable form's exception bits; fpu_clear also clears them.
uint32_t fpu_status();
uint32_t fpu_clear();

// Tests of the double whose low and high 32-bit words are given.
bool fp_is_nan(uint32_t low, uint32_t high);
bool fp_is_finite(uint32_t low, uint32_t high);

}  // namespace zot

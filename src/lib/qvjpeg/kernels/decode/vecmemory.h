// Memory primitives of the JPEG kernels: copy, clear, fill, widen and reciprocal of small and large
// blocks. They are called directly (not through dispatch tables). Copies and clears use the platform's
// routines, except that blocks larger than the largest cache go through stores that bypass the caches.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/cpuidentify.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {

// Counts below 1 do nothing; pointers are not tested. Source and destination must not overlap.
uint8_t* vec_copy_8u(const uint8_t* source, uint8_t* destination, int32_t count);
uint8_t* vec_zero_8u(uint8_t* destination, int32_t count);
// Stores the value into `count` consecutive 32-bit words; the destination needs no alignment.
void* vec_fill_32s(int32_t value, void* destination, int32_t count);

// -8 for a null pointer, -6 for a count below 1, else the work and 0.
kernel_status vec_copy_checked_8u(const uint8_t* source, uint8_t* destination, int32_t count);
kernel_status vec_zero_checked_8u(uint8_t* destination, int32_t count);
kernel_status vec_zero_checked_16s(int16_t* destination, int32_t count);

// Copies and clears whose stores bypass the caches, ending with a store fence.
uint8_t* vec_copy_nontemporal_8u(const uint8_t* source, uint8_t* destination, int32_t count);
uint8_t* vec_zero_nontemporal_8u(uint8_t* destination, int32_t count);
// Copies blocks of 20 KiB and more in 4 KiB chunks, touching each source chunk first.
uint8_t* vec_copy_large_8u(const uint8_t* source, uint8_t* destination, int32_t count);
// Touches a source ahead of a copy: the first and last byte of every 4 KiB, a prefetch per 32 bytes.
void vec_prefetch_pages(const uint8_t* source, int32_t count);

// Widens `count` (at least 1) bytes to 16-bit values; `streaming` makes the stores bypass the caches.
void vec_convert_8u16s(const uint8_t* source, int16_t* destination, int32_t count, bool streaming);

// destination[i] = value / source[i] rounded to nearest, for `count` elements (source and destination
// may be the same buffer). A zero divisor gives 0xFFFF and the warning 6; a value of 0 gives zeros
// (with the warning 6 when some divisor is 0). -8 for a null pointer, -6 for a count below 1.
// The integer rule (variants 0 and 1): ties to even on the exact 16.16 quotient.
kernel_status vec_reciprocal_16(const uint16_t* source, uint16_t value, uint16_t* destination, int32_t count);
// The single-precision rule (variants 2 to 5): IEEE single division rounded to nearest even and
// saturated to signed 16 bits; a divisor of 1 gives the value itself when it exceeds 32767. It may differ
// from the integer rule by one at or near halves, never for 32768 / (1..255).
kernel_status vec_reciprocal_16_float(const uint16_t* source, uint16_t value, uint16_t* destination,
                                      int32_t count);

// The cache descriptors of CPUID leaf 2 with their sizes, largest first, ended by descriptor 0. A size
// byte with high four bits h and low four bits l means h x 2^(18 + l) bytes.
extern const cpu_cache_descriptor vec_cache_descriptors[29];
// The largest cache the processor reports through leaf 2, in bytes, or 0 when unknown (another vendor,
// no match, a leaf that needs several calls).
int64_t vec_largest_cache_bytes(const cpuid_source& source = cpu_machine_source());

}  // namespace zot

// Memory primitives of the JPEG kernels.
#include "lib/qvjpeg/kernels/decode/vecmemory.h"

#include <cmath>
#include <cstring>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zot {
namespace {

// Blocks at least this large are considered for streaming stores.
constexpr int64_t kStreamFrom = int64_t{1} << 20;

// The function-local static runs the detection once, on first use, with thread-safe
// initialisation. A result of 0 means the size is unknown and keeps the copy and zero functions on
// their ordinary path.
int64_t largest_cache() {
  static const int64_t bytes = vec_largest_cache_bytes();
  return bytes;
}

// Forms the quotient with 16 fraction bits, then rounds it; a fraction of exactly 0x8000 goes to
// the even neighbour. For 5 / 2, q is 0x28000, its integer part 2 is even, and adding 0x7FFF gives
// 2. For 7 / 2, q is 0x38000, the odd 3 adds one more, and the result is 4. The dividend is
// widened first because value << 16 can overflow an int.
uint16_t reciprocal_integer(uint16_t value, uint16_t divisor) {
  const uint32_t q = static_cast<uint32_t>((uint64_t{value} << 16) / divisor);
  return static_cast<uint16_t>((uint64_t{q} + 0x7FFF + ((q >> 16) & 1)) >> 16);
}

// Rounds in floating point and limits the result to 32767, so it can differ from the integer rule:
// 65535 / 2 is 32767.5, which rounds to 32768 in the default rounding mode and is cut to 32767,
// while reciprocal_integer returns 32768. Divisor 1 is handled first so that large values pass
// through uncut.
uint16_t reciprocal_float(uint16_t value, uint16_t divisor) {
  if (divisor == 1 && value > 32767) return value;
  const float q = std::nearbyint(static_cast<float>(value) / static_cast<float>(divisor));
  return static_cast<uint16_t>(static_cast<int16_t>(q > 32767.0f ? 32767.0f : q));
}

// The shared loop behind both public reciprocal functions; Rule is called only with a nonzero
// value and a nonzero divisor.
template <uint16_t (*Rule)(uint16_t, uint16_t)>
kernel_status reciprocal(const uint16_t* source, uint16_t value, uint16_t* destination, int32_t count) {
  if (source == nullptr || destination == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  kernel_status status = kernel_ok;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t d = source[i];
    // A zero divisor does not stop the loop. Its element becomes 0xFFFF, or 0 when value is 0, the
    // remaining elements are still computed, and the status reports the zero at the end.
    if (d == 0) status = kernel_zero_divisor;
    destination[i] = value == 0 ? 0 : d == 0 ? 0xFFFF : Rule(value, d);
  }
  return status;
}

}  // namespace

const cpu_cache_descriptor vec_cache_descriptors[29] = {
    {0x4D, 0x16}, {0x4C, 0x34}, {0x4B, 0x15}, {0x47, 0x15}, {0x4E, 0x33}, {0x4A, 0x33},
    {0x49, 0x14}, {0x29, 0x14}, {0x46, 0x14}, {0x48, 0x32}, {0x25, 0x13}, {0x7D, 0x13},
    {0x85, 0x13}, {0x45, 0x13}, {0x23, 0x12}, {0x87, 0x12}, {0x7C, 0x12}, {0x78, 0x12},
    {0x84, 0x12}, {0x44, 0x12}, {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11},
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11}, {0x00, 0}};

// Returns 0 when the processor is not a genuine Intel one or the lookup yields a negative code,
// and callers take 0 as "do not stream".
int64_t vec_largest_cache_bytes(const cpuid_source& source) {
  if (!cpu_is_genuine_intel(source)) return 0;
  const int32_t code = cpu_cache_size(vec_cache_descriptors, source);
  if (code < 0) return 0;
  // The high part of the code is a multiplier and the low four bits a power of two on top of 256
  // KiB: 0x34 gives 3 << 22, or 12 MiB. Widening before the shift keeps large sizes from
  // overflowing.
  return int64_t{code >> 4} << (18 + (code & 0xF));
}

uint8_t* vec_copy_8u(const uint8_t* source, uint8_t* destination, int32_t count) {
  if (count < 1) return destination;
  // Blocks below kStreamFrom skip the cache query altogether and go straight to memcpy.
  const int64_t cache = count >= kStreamFrom ? largest_cache() : 0;
  // A copy touches source and destination, hence the factor of two: with an 8 MiB cache, streaming
  // starts at 4 MiB. The product is 64-bit because doubling count could overflow.
  if (cache > 0 && 2 * int64_t{count} >= cache) return vec_copy_large_8u(source, destination, count);
  std::memcpy(destination, source, static_cast<size_t>(count));
  return destination;
}

uint8_t* vec_zero_8u(uint8_t* destination, int32_t count) {
  if (count < 1) return destination;
  const int64_t cache = count >= kStreamFrom ? largest_cache() : 0;
  // Zeroing touches one buffer, so count is compared with the cache size directly, without the
  // doubling used for copies.
  if (cache > 0 && count >= cache) return vec_zero_nontemporal_8u(destination, count);
  std::memset(destination, 0, static_cast<size_t>(count));
  return destination;
}

// count is in 32-bit elements, not bytes. Copying each through memcpy allows a destination of any
// alignment, and a count of zero or less writes nothing.
void* vec_fill_32s(int32_t value, void* destination, int32_t count) {
  auto* d = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < count; ++i) std::memcpy(d + 4 * size_t(i), &value, 4);
  return destination;
}

kernel_status vec_copy_checked_8u(const uint8_t* source, uint8_t* destination, int32_t count) {
  if (source == nullptr || destination == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  vec_copy_8u(source, destination, count);
  return kernel_ok;
}

kernel_status vec_zero_checked_8u(uint8_t* destination, int32_t count) {
  if (destination == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  vec_zero_8u(destination, count);
  return kernel_ok;
}

kernel_status vec_zero_checked_16s(int16_t* destination, int32_t count) {
  if (destination == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  // The length handed on is in bytes and must fit int32_t, so 1073741823 elements is the largest
  // count accepted.
  if (count > INT32_MAX / 2) return kernel_bad_count;
  vec_zero_8u(reinterpret_cast<uint8_t*>(destination), 2 * count);
  return kernel_ok;
}

uint8_t* vec_copy_nontemporal_8u(const uint8_t* source, uint8_t* destination, int32_t count) {
  if (count < 1) return destination;
  size_t n = static_cast<size_t>(count);
#if ZOT_JPEG_X86
  // Bytes up to the next 16-byte boundary, needed because streaming stores fault on unaligned
  // addresses. An address ending in 5 gives 11; an aligned one gives 16, which the outer mask
  // turns into 0.
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(destination) & 15)) & 15;
  // Streaming is used only if at least 64 bytes remain after the head; shorter blocks take the
  // memcpy at the end.
  if (n >= head + 64) {
    std::memcpy(destination, source, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
    // Streaming stores are weakly ordered. The fence makes them visible before any later store,
    // such as a flag telling another thread that the data is ready.
    _mm_sfence();
    std::memcpy(destination + i, source + i, n - i);
    return destination;
  }
#endif
  std::memcpy(destination, source, n);
  return destination;
}

uint8_t* vec_zero_nontemporal_8u(uint8_t* destination, int32_t count) {
  if (count < 1) return destination;
  size_t n = static_cast<size_t>(count);
#if ZOT_JPEG_X86
  // Same head, streamed middle and tail split as in vec_copy_nontemporal_8u; only the stored value
  // differs.
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(destination) & 15)) & 15;
  if (n >= head + 64) {
    std::memset(destination, 0, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i), _mm_setzero_si128());
    _mm_sfence();
    std::memset(destination + i, 0, n - i);
    return destination;
  }
#endif
  std::memset(destination, 0, n);
  return destination;
}

void vec_prefetch_pages(const uint8_t* source, int32_t count) {
  if (source == nullptr || count < 1) return;
  uint8_t touched = 0;
  for (int32_t page = 0; page < count; page += 4096) {
    const int32_t end = count - page < 4096 ? count : page + 4096;
    // Real reads, kept by volatile, bring in the address translation, whereas a prefetch is only a
    // hint. Stretches are counted from source, which need not be page aligned, so one can straddle
    // two 4 KiB pages; reading its first and last byte reaches both.
    touched ^= *static_cast<const volatile uint8_t*>(source + page);
    touched ^= *static_cast<const volatile uint8_t*>(source + end - 1);
#if ZOT_JPEG_X86
    for (int32_t i = page; i < end; i += 32)
      _mm_prefetch(reinterpret_cast<const char*>(source + i), _MM_HINT_NTA);
#endif
  }
  static_cast<void>(touched);
}

uint8_t* vec_copy_large_8u(const uint8_t* source, uint8_t* destination, int32_t count) {
  if (count < 0x5000) return vec_copy_nontemporal_8u(source, destination, count);
  // Prefetching and copying alternate in 4096-byte pieces so that each piece is fetched just
  // before it is streamed out. As 4096 is a multiple of 16, every piece starts with the same
  // destination alignment.
  for (int32_t done = 0; done < count; done += 4096) {
    const int32_t n = count - done < 4096 ? count - done : 4096;
    vec_prefetch_pages(source + done, n);
    vec_copy_nontemporal_8u(source + done, destination + done, n);
  }
  return destination;
}

void vec_convert_8u16s(const uint8_t* source, int16_t* destination, int32_t count, bool streaming) {
  int32_t i = 0;
#if ZOT_JPEG_X86
  if (streaming) {
    // Single samples until the destination is 16-byte aligned. If it sits at an odd address this
    // never happens, and the loop converts the whole row itself.
    for (; i < count && (reinterpret_cast<uintptr_t>(destination + i) & 15) != 0; ++i)
      destination[i] = source[i];
    for (; i + 16 <= count; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      const __m128i zero = _mm_setzero_si128();
      // Interleaving with zero bytes widens without sign, so 200 stays 200. Sixteen source bytes
      // fill two vectors of eight samples.
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i), _mm_unpacklo_epi8(bytes, zero));
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    _mm_sfence();
  }
#else
  static_cast<void>(streaming);
#endif
  // Continues from wherever i stands: the remainder after streaming, or the whole row when
  // streaming is off or not built in.
  for (; i < count; ++i) destination[i] = source[i];
}

kernel_status vec_reciprocal_16(const uint16_t* source, uint16_t value, uint16_t* destination,
                                int32_t count) {
  return reciprocal<reciprocal_integer>(source, value, destination, count);
}

kernel_status vec_reciprocal_16_float(const uint16_t* source, uint16_t value, uint16_t* destination,
                                      int32_t count) {
  return reciprocal<reciprocal_float>(source, value, destination, count);
}

}  // namespace zot

// The inner loop of TIFF's horizontal predictor on 8-bit samples: each output byte is its input byte
// plus the output byte one pixel (`stride` bytes) before it, modulo 256, the first pixel copied. The
// vector form does sixteen bytes a round with the build's SSE2; its scalar twin is what tests hold it
// to. Input and output must not overlap.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zot {

// Running sums with each channel's last sum in a register, so that no byte waits for the one stored
// before it; any stride.
inline void difference_sums_scalar(const uint8_t* in, uint8_t* out, uint64_t bytes, uint32_t stride) {
  const uint64_t first = stride < bytes ? stride : bytes;
  std::memcpy(out, in, first);
  switch (stride) {
    case 3: {
      uint8_t r = out[0], g = first > 1 ? out[1] : 0, b = first > 2 ? out[2] : 0;
      uint64_t i = 3;
      for (; i + 3 <= bytes; i += 3) {
        out[i] = r = static_cast<uint8_t>(r + in[i]);
        out[i + 1] = g = static_cast<uint8_t>(g + in[i + 1]);
        out[i + 2] = b = static_cast<uint8_t>(b + in[i + 2]);
      }
      for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - 3]);
      return;
    }
    default:
      for (uint64_t i = first; i < bytes; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - stride]);
      return;
  }
}

#if defined(__SSE2__)
namespace difference_sums_detail {

// The sums within one vector: after shifting in copies moved by stride, 2 stride, 4 stride ... bytes,
// lane k holds in[k] + in[k - stride] + ... down to its channel's first lane.
template <uint32_t kStride>
inline __m128i local_sums(__m128i v) {
  v = _mm_add_epi8(v, _mm_slli_si128(v, kStride));
  v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * kStride));
  if constexpr (4 * kStride < 16) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * kStride));
  if constexpr (8 * kStride < 16) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * kStride));
  return v;
}

// The last whole pixel of a round (which ends at byte `kStep` - 1) repeated in every lane of its
// channel.
template <uint32_t kStride, uint32_t kStep>
inline __m128i last_pixel_everywhere(__m128i v) {
  if constexpr (kStride == 4) {
    return _mm_shuffle_epi32(v, 0xFF);
  } else if constexpr (kStride == 1) {
    __m128i t = _mm_unpackhi_epi8(v, v);
    t = _mm_unpackhi_epi16(t, t);
    return _mm_shuffle_epi32(t, 0xFF);
  } else {
    __m128i t = _mm_and_si128(_mm_srli_si128(v, kStep - 3), _mm_cvtsi32_si128(0x00FFFFFF));
    t = _mm_or_si128(t, _mm_slli_si128(t, 3));
    t = _mm_or_si128(t, _mm_slli_si128(t, 6));
    return _mm_or_si128(t, _mm_slli_si128(t, 12));
  }
}

// Rounds of kStep bytes (16, or 15 for three-byte pixels so that every round starts on a pixel); the
// bytes done. Each round stores sixteen bytes, so it stops while a whole vector still fits.
template <uint32_t kStride>
inline uint64_t rounds(const uint8_t* in, uint8_t* out, uint64_t bytes) {
  constexpr uint32_t kStep = 16 - 16 % kStride;
  __m128i carry = _mm_setzero_si128();
  uint64_t i = 0;
  for (; i + 16 <= bytes; i += kStep) {
    const __m128i local = local_sums<kStride>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(local, carry));
    carry = _mm_add_epi8(carry, last_pixel_everywhere<kStride, kStep>(local));
  }
  return i;
}

}  // namespace difference_sums_detail
#endif

// The same sums, sixteen bytes a round for pixels of 1, 3 or 4 bytes; the rest and other strides
// one byte at a time.
inline void difference_sums(const uint8_t* in, uint8_t* out, uint64_t bytes, uint32_t stride) {
#if defined(__SSE2__)
  namespace d = difference_sums_detail;
  uint64_t done = 0;
  if (stride == 1) done = d::rounds<1>(in, out, bytes);
  if (stride == 3) done = d::rounds<3>(in, out, bytes);
  if (stride == 4) done = d::rounds<4>(in, out, bytes);
  if (done != 0) {
    for (uint64_t i = done; i < bytes; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - stride]);
    return;
  }
#endif
  difference_sums_scalar(in, out, bytes, stride);
}

}  // namespace zot

// The bit readers of the Huffman decoding kernels: the generic one (32-bit buffer, byte-wise refill)
// that defines every result, and the fast one (64-bit buffer, eight bytes at a time) that the variants
// above 0 try first and that declines at anything but plain data (markers, the end of the data).
// Included only by the kernel units that build the Huffman decoders.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

namespace zot::huff {

// EXTEND of T.81 F.2.2.1: an s-bit value v (s from 1 to 16) whose top bit is 0 stands for v + 1 - 2^s.
// Without a branch: the sign of v - 2^(s-1) selects the offset.
inline int32_t extend(uint32_t v, int s) {
  const int32_t below = static_cast<int32_t>(v - (1u << (s - 1))) >> 31;
  return static_cast<int32_t>(v) + (below & static_cast<int32_t>(1u - (1u << s)));
}

// Canonical search for a code of `first`..16 bits whose first `first` bits are `code`; `next_bit` gives
// the following bits one at a time. True with the value when a code matches.
inline bool canonical_match(const huff_dec_table& t, int length, uint32_t code, uint32_t* value) {
  const int16_t maxcode = t.maxcode[length];
  if (maxcode == -1 || code > static_cast<uint16_t>(maxcode)) return false;
  *value = t.values[(t.valptr[length] + code - static_cast<uint16_t>(t.mincode[length])) & 0xFF];
  return true;
}

// ---- generic reader

struct reader {
  const uint8_t* data;
  int32_t length;
  int32_t position;
  uint32_t buffer;
  int32_t count;
  int32_t marker;

  // Takes the caller's in-out values; a bit count outside 0..32 (a state no kernel writes) reads as 32.
  ZOT_KERNEL_BODY void load(const uint8_t* d, int32_t n, const int32_t* pos, const huff_dec_state* s,
                            const int32_t* m) {
    data = d;
    length = n;
    position = *pos;
    buffer = s->bit_buffer;
    count = s->bit_count < 0 || s->bit_count > 32 ? 32 : s->bit_count;
    marker = *m;
  }
  ZOT_KERNEL_BODY void store(int32_t* pos, huff_dec_state* s, int32_t* m) const {
    *pos = position;
    s->bit_buffer = buffer;
    s->bit_count = count;
    *m = marker;
  }

  // Fills the buffer to at least 25 bits; `need` is how many the caller needs now.
  ZOT_KERNEL_BODY kernel_status refill(int need) {
    if (marker != 0) return need > count ? kernel_no_code : kernel_ok;
    while (count < 25) {
      if (position >= length) return need > count ? kernel_data_ended : kernel_ok;
      const uint32_t b = data[position++];
      if (b == 0xFF) {
        for (;;) {
          // Data that ends right after an 0xFF ends like any other data: an error only when the bits
          // are needed, so that where a damaged unit fails does not depend on how far ahead the
          // reader happened to be.
          if (position >= length) return need > count ? kernel_data_ended : kernel_ok;
          const uint32_t c = data[position++];
          if (c == 0) break;
          if (c == 0xFF) continue;  // a fill byte; the next byte is examined the same way
          marker = static_cast<int32_t>(c);
          return need > count ? kernel_no_code : kernel_ok;
        }
      }
      buffer = (buffer << 8) | b;
      count += 8;
    }
    return kernel_ok;
  }

  // The next n bits (1 to 16, all buffered).
  ZOT_KERNEL_BODY uint32_t take(int n) {
    count -= n;
    return (buffer >> count) & ((1u << n) - 1);
  }

  // n more bits (1 to 16), refilling when fewer are buffered.
  ZOT_KERNEL_BODY kernel_status bits(int n, uint32_t* v) {
    if (count < n) {
      const kernel_status s = refill(n);
      if (s != kernel_ok) return s;
    }
    *v = take(n);
    return kernel_ok;
  }

  // One Huffman value: the prefix table for codes of up to 8 bits, else the canonical search.
  ZOT_KERNEL_BODY kernel_status symbol(const huff_dec_table& t, uint32_t* value) {
    if (count < 8) {
      const kernel_status s = refill(0);
      if (s != kernel_ok) return s;
    }
    int first = 1;
    if (count >= 8) {
      const uint32_t e = t.prefix[(buffer >> (count - 8)) & 0xFF];
      if (e != 0) {
        count -= static_cast<int32_t>(e >> 16);
        *value = e & 0xFFFF;
        return kernel_ok;
      }
      first = 9;
    }
    uint32_t code;
    kernel_status s = bits(first, &code);
    if (s != kernel_ok) return s;
    for (int length = first;; ++length) {
      if (canonical_match(t, length, code, value)) return kernel_ok;
      if (length == 16) {
        *value = 0;
        return kernel_no_code;
      }
      uint32_t bit;
      s = bits(1, &bit);
      if (s != kernel_ok) return s;
      code = (code << 1) | bit;
    }
  }
};

// ---- fast reader

// Big-endian load of eight bytes.
inline uint64_t load_be64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

// True when one of the eight bytes is 0xFF (a zero byte of the complement).
inline bool has_ff(uint64_t w) {
  const uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & w & 0x8080808080808080ull) != 0;
}

struct fast_reader {
  const uint8_t* data;
  int32_t length;
  int32_t position;
  uint64_t window;  // unconsumed bits left-aligned; everything below the first `count` bits is 0
  int32_t count;

  // False (decline) on a pending marker or a state no kernel writes.
  ZOT_KERNEL_BODY bool load(const uint8_t* d, int32_t n, int32_t pos, const huff_dec_state& s,
                            int32_t marker) {
    if (marker != 0 || s.bit_count < 0 || s.bit_count > 32) return false;
    data = d;
    length = n;
    position = pos;
    count = s.bit_count;
    window = count == 0 ? 0 : uint64_t{s.bit_buffer} << (64 - count);
    return true;
  }

  // Eight bytes without 0xFF go in as a whole (as many as fit); otherwise bytes one at a time, undoing
  // FF 00 stuffing, until more than 24 bits are held. Declines with fewer than 8 bytes left or at an
  // 0xFF that is not stuffing.
  ZOT_KERNEL_BODY bool refill() {
    if (length - position < 8) return false;
    uint64_t w = load_be64(data + position);
    if (!has_ff(w)) {
      const int whole = (64 - count) >> 3;
      if (whole < 8) w &= ~uint64_t{0} << (64 - 8 * whole);
      window |= w >> count;
      count += 8 * whole;
      position += whole;
      return true;
    }
    while (count <= 24) {
      const uint64_t b = data[position];
      if (b == 0xFF) {
        if (data[position + 1] != 0) return false;
        position += 2;
      } else {
        ++position;
      }
      window |= b << (56 - count);
      count += 8;
    }
    return true;
  }

  ZOT_KERNEL_BODY uint32_t take(int n) {
    const uint32_t v = static_cast<uint32_t>(window >> (64 - n));
    window <<= n;
    count -= n;
    return v;
  }

  ZOT_KERNEL_BODY bool bits(int n, uint32_t* v) {
    if (count < n && !refill()) return false;
    *v = take(n);
    return true;
  }

  ZOT_KERNEL_BODY bool symbol(const huff_dec_table& t, uint32_t* value) {
    if (count < 16 && !refill()) return false;
    const uint32_t e = t.prefix[window >> 56];
    if (e != 0) {
      const int length = static_cast<int>(e >> 16);
      window <<= length;
      count -= length;
      *value = e & 0xFFFF;
      return true;
    }
    for (int length = 9; length <= 16; ++length) {
      if (canonical_match(t, length, static_cast<uint32_t>(window >> (64 - length)), value)) {
        window <<= length;
        count -= length;
        return true;
      }
    }
    return false;
  }

  // Ends a finished unit: gives whole unused bytes back to the input so that at most 32 bits stay held
  // (they all come from the last eight-byte load, which had no 0xFF, so one byte is one position), then
  // stores the position and bit state.
  ZOT_KERNEL_BODY void finish(int32_t* pos, huff_dec_state* s) {
    if (count > 32) {
      const int back = (count - 32 + 7) >> 3;
      position -= back;
      count -= 8 * back;
    }
    *pos = position;
    s->bit_buffer = count == 0 ? 0 : static_cast<uint32_t>(window >> (64 - count));
    s->bit_count = count;
  }
};

}  // namespace zot::huff

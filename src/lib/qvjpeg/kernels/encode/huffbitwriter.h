// The bit writers of the Huffman encoding kernels: the byte-wise one (24-bit accumulator, a byte out as
// soon as it is complete) that defines every result, and the fast one (64-bit accumulator, eight bytes
// per store) that the variants above 0 use. Both put a 0x00 after every 0xFF byte and never store at or
// beyond the buffer's length. Included only by the encoding kernel units.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"
#include "lib/qvjpeg/kernels/encode/huffenc.h"

namespace zot::huff_enc {

// The code length of a table entry; a length above 16, which no table built by huff_enc_table_init has,
// counts as no code, so that no shift below goes out of range.
inline int entry_length(uint32_t entry) {
  const uint32_t n = entry >> 16;
  return n > 16 ? 0 : static_cast<int>(n);
}

// The `size` extra bits of a value (T.81 F.1.2.1): the value itself or, when negative, the value minus one,
// which leaves the one's complement of its magnitude in the low bits.
inline uint32_t extra_bits(int32_t v, int size) {
  const uint32_t bits = static_cast<uint32_t>(v) - (v < 0 ? 1u : 0u);
  return bits & ((uint32_t{1} << size) - 1);
}

// The pending bits of a state; a count outside 0..7 (a state no kernel writes) holds none.
inline int32_t state_count(const huff_enc_state& s) {
  return s.count >= 0 && s.count <= 7 ? s.count : 0;
}
inline uint32_t state_bits(const huff_enc_state& s) {
  const int32_t n = state_count(s);
  return n == 0 ? 0 : (s.accumulator >> (24 - n)) & ((1u << n) - 1);
}

struct byte_writer {
  uint8_t* out;
  int32_t length;
  int32_t position;
  uint32_t accumulator;  // pending bits from bit 23 down
  int32_t count;
  bool emitted;

  ZOT_KERNEL_BODY void load(uint8_t* o, int32_t n, const int32_t* pos, const huff_enc_state& s) {
    out = o;
    length = n;
    position = *pos;
    count = state_count(s);
    accumulator = count == 0 ? 0 : state_bits(s) << (24 - count);
    emitted = false;
  }
  ZOT_KERNEL_BODY void store(int32_t* pos, huff_enc_state* s) const {
    *pos = position;
    s->accumulator = accumulator;
    s->count = count;
    if (emitted) s->last_emit = 0;
  }

  // The low n bits of code (n from 1 to 16). On -62 the bytes stored so far stay counted in the
  // position, while the pending bits stay as they were before this call.
  ZOT_KERNEL_BODY kernel_status put(uint32_t code, int n) {
    if (n == 0) return kernel_bad_table;
    int32_t m = count + n;
    uint32_t a = accumulator | ((code & ((1u << n) - 1)) << (24 - m));
    for (; m >= 8; m -= 8, a <<= 8) {
      const uint8_t b = static_cast<uint8_t>(a >> 16);
      if (position >= length) return kernel_data_ended;
      out[position++] = b;
      if (b == 0xFF) {
        if (position >= length) return kernel_data_ended;
        out[position++] = 0;
      }
    }
    accumulator = a & 0xFFFFFF;
    count = m;
    emitted = true;
    return kernel_ok;
  }

  ZOT_KERNEL_BODY kernel_status put_entry(const huff_enc_table& table, int symbol) {
    const uint32_t e = table.entries[symbol];
    return put(e & 0xFFFF, entry_length(e));
  }
};

// Ends a segment: the last byte is completed with 1-bits and the state cleared, whatever the emit gave.
ZOT_KERNEL_BODY kernel_status flush(uint8_t* output, int32_t length, int32_t* position,
                                    huff_enc_state* state) {
  byte_writer w;
  w.load(output, length, position, *state);
  const kernel_status s = w.put(0x7F, 7);
  w.store(position, state);
  state->accumulator = 0;
  state->last_emit = 0;
  state->count = 0;
  state->reserved[0] = state->reserved[1] = state->reserved[2] = 0;
  vec_zero_checked_8u(state->reserved_area, sizeof(state->reserved_area));
  return s;
}

// The checks every encoder makes before it looks at the flush argument.
ZOT_KERNEL_BODY kernel_status check_output(const uint8_t* output, int32_t length, const int32_t* position,
                                           const huff_enc_state* state) {
  if (output == nullptr) return kernel_null_pointer;
  if (length <= 0) return kernel_bad_count;
  if (position == nullptr || state == nullptr) return kernel_null_pointer;
  // A position outside the buffer would store outside it.
  if (*position < 0 || *position > length) return kernel_bad_value;
  return kernel_ok;
}

// ---- fast writer

inline bool has_ff(uint64_t w) {
  const uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & w & 0x8080808080808080ull) != 0;
}

struct fast_writer {
  uint8_t* out;
  int32_t length;
  int32_t position;
  uint64_t bits;  // the pending bits, right-aligned; bits above them are left-overs a full word pushes out
  int free;       // 64 less the number of pending bits

  ZOT_KERNEL_BODY void load(uint8_t* o, int32_t n, int32_t pos, const huff_enc_state& s) {
    out = o;
    length = n;
    position = pos;
    free = 64 - state_count(s);
    bits = state_bits(s);
  }

  // Stores `count` bytes from the top of w, each 0xFF followed by 0x00; false when the buffer runs out
  // (the bytes stored are those the byte-wise writer would have stored).
  ZOT_KERNEL_BODY bool store_bytes(uint64_t w, int count) {
    for (int i = 0; i < count; ++i, w <<= 8) {
      const uint8_t b = static_cast<uint8_t>(w >> 56);
      if (position >= length) return false;
      out[position++] = b;
      if (b == 0xFF) {
        if (position >= length) return false;
        out[position++] = 0;
      }
    }
    return true;
  }

  // A full 64-bit word: one 8-byte store when it holds no 0xFF and the room suffices for the worst case.
  ZOT_KERNEL_BODY bool store_word(uint64_t w) {
    if (length - position >= 16 && !has_ff(w)) {
      const uint64_t be = __builtin_bswap64(w);
      std::memcpy(out + position, &be, 8);
      position += 8;
      return true;
    }
    return store_bytes(w, 8);
  }

  // n (1 to 32) bits, code below 2^n; false when a full word finds no room.
  ZOT_KERNEL_BODY bool put(uint64_t code, int n) {
    free -= n;
    if (free >= 0) {
      bits = (bits << n) | code;
      return true;
    }
    // The word is completed with the top bits of code; its low `spill` bits start the next one.
    const int spill = -free;
    const uint64_t word = (bits << (n - spill)) | (code >> spill);
    free += 64;
    bits = code;
    return store_word(word);
  }

  // A table code followed by `size` extra bits; false for a symbol without a code or a full buffer.
  ZOT_KERNEL_BODY bool put_entry(const huff_enc_table& table, int symbol, uint32_t extra, int size) {
    const uint32_t e = table.entries[symbol];
    const uint32_t n = e >> 16;
    return n - 1 < 16 && put((uint64_t{e & ((1u << n) - 1)} << size) | extra, static_cast<int>(n) + size);
  }

  // Writes the whole pending bytes, leaving fewer than 8 bits; false when the buffer runs out.
  ZOT_KERNEL_BODY bool drain() {
    const int count = 64 - free;
    if (count < 8) return true;
    if (!store_bytes(bits << (64 - count), count >> 3)) return false;
    free = 64 - (count & 7);
    return true;
  }

  // Drains and hands the position and the fewer than 8 pending bits back in the byte-wise form; false
  // (nothing handed back) when the room runs out.
  ZOT_KERNEL_BODY bool finish(int32_t* pos, huff_enc_state* s) {
    if (!drain()) return false;
    const int count = 64 - free;
    *pos = position;
    s->accumulator = count == 0 ? 0 : static_cast<uint32_t>(bits & ((1u << count) - 1)) << (24 - count);
    s->count = count;
    s->last_emit = 0;
    return true;
  }
};

}  // namespace zot::huff_enc

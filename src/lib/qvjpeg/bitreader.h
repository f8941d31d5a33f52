// The bit reader and Huffman decoding of the generic DCT path, inline for the block decoders of the
// sequential and progressive scans. Bits wait at the bottom of a 64-bit buffer; entropy bytes come from
// the read-ahead buffer, 0xFF 0x00 giving a data byte 0xFF and any other code after 0xFF becoming the
// pending marker. Once no byte can be had the buffer is padded with zero bits; 16 or more padded bits
// fail the block being decoded.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/context.h"

namespace zot {

// Takes bytes until more than 56 bits are held or the input stops; pads to 16 bits when fewer are
// held then. The decode status.
jdl_result jdl_fill_bit_buffer(jdl_context* c);
// Adds zero bits so that exactly 16 are available and fails the decode status once 16 or more have
// been added since the last reset.
jdl_result jdl_pad_bits(jdl_context* c);

// The bit state of a block decoder, held in locals while the block is decoded (stores into the block
// could otherwise alias the context's fields and keep them out of registers) and put back with store().
class jdl_bits {
 public:
  explicit jdl_bits(jdl_context* c)
      : c_(c), buffer_(c->entropy.bit_buffer), available_(c->entropy.bits_available) {}
  void store() {
    c_->entropy.bit_buffer = buffer_;
    c_->entropy.bits_available = available_;
  }

  // At least n (up to 16) bits available, or false with the decode status failed.
  bool need(int n) {
    if (available_ >= n) return true;
    store();
    const bool ok = jdl_fill_bit_buffer(c_) > 0;
    buffer_ = c_->entropy.bit_buffer;
    available_ = c_->entropy.bits_available;
    return ok;
  }

  // The next n bits (n <= 16) as an unsigned number; need(n) must hold.
  int take(int n) {
    available_ -= n;
    return static_cast<int>((buffer_ >> available_) & ((1u << n) - 1));
  }

  // One value decoded with the table, or -1 with the decode status failed (-3 for a code the table
  // does not hold).
  int decode(const jdl_huff_table* t) {
    if (!need(16)) return -1;
    const int peek = static_cast<int>((buffer_ >> (available_ - 8)) & 0xFF);
    const jdl_lookahead_entry e = t->lookahead[peek];
    if (e.length > 0 && e.length <= 8) {
      available_ -= e.length;
      return e.value;
    }
    if (e.length > 8) {
      const int code16 = static_cast<int>((buffer_ >> (available_ - 16)) & 0xFFFF);
      for (int l = 9; l <= 16; ++l) {
        const int code = code16 >> (16 - l);
        if (code <= t->max_code[l]) {
          const int pos = t->value_index[l] - t->min_code[l] + code;
          if (pos < 0 || pos >= t->total) break;
          available_ -= l;
          return t->huffval[pos];
        }
      }
    }
    // No code starts with these bits: corrupt data, never a silent value 0.
    if (c_->entropy.decode_status > 0) c_->entropy.decode_status = jdl_error_corrupt;
    return -1;
  }

  // The T.81 EXTEND of an s-bit magnitude read next; need(s) must hold.
  int value(int s) {
    const int v = take(s);
    return s != 0 && v < (1 << (s - 1)) ? v - ((1 << s) - 1) : v;
  }

 private:
  jdl_context* c_;
  uint64_t buffer_;
  int available_;
};

}  // namespace zot

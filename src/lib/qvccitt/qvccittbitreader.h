// The bit reader a CCITT decoder shares with its line decoders. Bits wait in a 64-bit buffer, the
// first bit of the stream at the top; bytes are taken eight at a time from the piece the stream lends
// whenever eight are there, so the stream is asked only once per piece. The decoding loops work on a
// local copy and store it back when the line ends, so the buffer stays in registers.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/qvccitt/qvccittdatainstream.h"

namespace zot {

class QVCCITTBitReader {
 public:
  explicit QVCCITTBitReader(QVCCITTDataInStream* stream) : stream_(stream) {}

  // Makes at least n bits valid (n <= 57) unless the data ends first; the bits now valid.
  int fill(int n) {
    if (count_ < n) {
      if (end_ - next_ >= 8) {
        load_eight();
      } else {
        *this = refilled(*this);
      }
    }
    return static_cast<int>(count_);
  }
  // The next n bits (1 <= n <= 32), zeros past the valid ones.
  uint32_t peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  // Drops n of the valid bits (n <= 32).
  void consume(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  // The next bit, or -1 when the data has ended.
  int bit() {
    if (fill(1) < 1) return -1;
    int b = static_cast<int>(bits_ >> 63);
    consume(1);
    return b;
  }
  // Drops the bits up to the next byte boundary: bits enter in whole bytes, so the valid bits past
  // the boundary are a multiple of 8.
  void align() { consume(static_cast<int>(count_ & 7)); }
  // Forgets every bit taken from the stream and the rest of the piece in hand.
  void drop() {
    bits_ = 0;
    count_ = 0;
    next_ = end_ = nullptr;
  }
  int count() const { return static_cast<int>(count_); }

 private:
  // Takes as many whole bytes as fit from eight readable ones.
  void load_eight() {
    uint64_t word;
    std::memcpy(&word, next_, 8);
    word = __builtin_bswap64(word) >> count_;
    const int64_t take = (64 - count_) >> 3;
    const int64_t valid = count_ + take * 8;
    if (valid < 64) word &= ~0ull << (64 - valid);
    bits_ |= word;
    next_ += take;
    count_ = valid;
  }
  // The slow refill near the end of a piece: byte by byte, asking the stream for the next piece. It
  // takes and returns the reader by value so that a caller's local reader never has its address taken.
  static QVCCITTBitReader refilled(QVCCITTBitReader r);

  uint64_t bits_ = 0;  // valid bits at the top, zeros below them
  // Not an int: the decoders' stores into int arrays then cannot alias it.
  int64_t count_ = 0;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  QVCCITTDataInStream* stream_;
};

}  // namespace zot

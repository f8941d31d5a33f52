// Table-driven decoding of one code, or one run of make-up and terminating codes, in a single lookup:
// a table of 2^n entries indexed by the next n bits gives each code's length and value.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/qvccitt/qvccittbitreader.h"
#include "lib/qvccitt/qvhuffmantable.h"

namespace zot {

// The first-stage lookup: 2^width entries, each one 32-bit word holding value * 32 + length, so that
// a lookup reads one word. Length 0 marks an index that no code begins.
class QVHuffmanLUT4Decoder : public QVCCITTBase {
 public:
  // Builds the lookup from the table's codes; status -2 for a width outside 1 to 16, -1 without memory.
  QVHuffmanLUT4Decoder(const QVHuffmanTable& table, int width, int invalid_value);
  QVHuffmanLUT4Decoder(const QVHuffmanLUT4Decoder&) = delete;
  QVHuffmanLUT4Decoder& operator=(const QVHuffmanLUT4Decoder&) = delete;
  ~QVHuffmanLUT4Decoder() override;

  static int32_t pack(int length, int value) { return static_cast<int32_t>(value * 32 + length); }
  static int length_of(int32_t entry) { return entry & 31; }
  static int value_of(int32_t entry) { return entry >> 5; }

  int width() const { return width_; }
  const int32_t* entries() const { return entries_; }

 private:
  int width_ = 0;
  QVCCITTAllocator* allocator_;
  int32_t* entries_ = nullptr;
};

struct QVCCITTHuffmanMinMaxCode {
  int32_t min_code;
  int32_t max_code;  // -1 when no code has this length
};

// The second stage for codes longer than the lookup width: the smallest and largest code of every
// further length. The library's tables resolve every code in the first stage, so theirs is empty.
class QVCCITTHuffmanMinMaxCodeTable
    : public std::vector<QVCCITTHuffmanMinMaxCode, QVCCITTSTDAllocator<QVCCITTHuffmanMinMaxCode>>,
      public QVCCITTBase {
 public:
  explicit QVCCITTHuffmanMinMaxCodeTable(QVCCITTAllocator* allocator)
      : std::vector<QVCCITTHuffmanMinMaxCode, QVCCITTSTDAllocator<QVCCITTHuffmanMinMaxCode>>(
            QVCCITTSTDAllocator<QVCCITTHuffmanMinMaxCode>(allocator)),
        QVCCITTBase(allocator) {}
};

// A table ready for decoding: a copy of the source table, its lookup, its second stage, and a count of
// the decoders holding it.
class QVHuffmanTable4Decoder : public QVHuffmanTable {
 public:
  QVHuffmanTable4Decoder(const QVHuffmanTable& table, int width, int invalid_value);
  ~QVHuffmanTable4Decoder() override;

  const QVHuffmanLUT4Decoder* lut() const { return lut_; }
  const QVCCITTHuffmanMinMaxCodeTable& min_max() const { return min_max_; }
  void hold() { ++holders_; }
  // Lets one holder go; the last one destroys the table decoder.
  static void let_go(QVHuffmanTable4Decoder* decoder);

 private:
  QVHuffmanLUT4Decoder* lut_ = nullptr;
  bool borrowed_ = false;
  QVCCITTHuffmanMinMaxCodeTable min_max_;
  int holders_ = 0;
};

// Decodes one code per lookup from the bit reader of its line decoder.
class QVHuffmanDecoder : public QVCCITTBase {
 public:
  // Without a table decoder the status is -1 and the decoder must not be used.
  QVHuffmanDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, QVHuffmanTable4Decoder* table,
                   int ended_value, int not_found_value);
  QVHuffmanDecoder(const QVHuffmanDecoder&) = delete;
  QVHuffmanDecoder& operator=(const QVHuffmanDecoder&) = delete;
  ~QVHuffmanDecoder() override;

  // One code: its value (consumed), the invalid value for an index no code begins (nothing consumed),
  // the not-found value for a code cut by the end of the data, the ended value with no bit left.
  int lookup() { return lookup_bits(*reader_, width_); }
  // The same on a caller's reader, for a decoder known to be kWidth bits wide: the decoding loops
  // keep the reader and the width in registers.
  template <int kWidth>
  int lookup(QVCCITTBitReader& r) const {
    return lookup_bits(r, kWidth);
  }
  // The next `width` bits as looked at by a lookup that consumed nothing.
  uint32_t peek_bits() const { return peek_bits(*reader_); }
  uint32_t peek_bits(QVCCITTBitReader& r) const {
    r.fill(width_);
    return r.peek(width_);
  }
  int lookup_any(QVCCITTBitReader& r) const { return lookup_bits(r, width_); }
  int width() const { return width_; }
  int ended_value() const { return ended_value_; }
  int not_found_value() const { return not_found_value_; }

 protected:
  QVCCITTBitReader* reader_;

 private:
  int lookup_bits(QVCCITTBitReader& r, const int n) const {
    if (r.fill(n) >= n) {
      const int32_t entry = entries_[r.peek(n)];
      const int length = QVHuffmanLUT4Decoder::length_of(entry);
      if (static_cast<unsigned>(length - 1) < static_cast<unsigned>(n)) {
        r.consume(length);
        return QVHuffmanLUT4Decoder::value_of(entry);
      }
      if (length == 0) return QVHuffmanLUT4Decoder::value_of(entry);
      // A code longer than the lookup goes on in the second stage, which is empty for every table of
      // the library (each lookup is as wide as its longest code).
      r.consume(n);
      return not_found_value_;
    }
    // The data has ended: the bits left, padded with zeros.
    const int left = r.count();
    if (left == 0) return ended_value_;
    const int32_t entry = entries_[r.peek(n)];
    const int length = QVHuffmanLUT4Decoder::length_of(entry);
    if (length == 0) return QVHuffmanLUT4Decoder::value_of(entry);
    if (length > left) return not_found_value_;
    r.consume(length);
    return QVHuffmanLUT4Decoder::value_of(entry);
  }

  int ended_value_;
  int not_found_value_;
  int width_ = 0;
  const int32_t* entries_ = nullptr;
  QVHuffmanTable4Decoder* table_ = nullptr;
};

// Reads a run: any number of make-up codes, then a terminating code. The decoding loops name the
// lookup width of the colour: 12 bits white, 13 black.
class QVMHRunDecoder : public QVHuffmanDecoder {
 public:
  QVMHRunDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader, QVHuffmanTable4Decoder* table)
      : QVHuffmanDecoder(allocator, reader, table, -1, -1) {}

  // The run length, or the negative value of the code that stopped it: -1 when the data ended (or
  // cut a code), the EOL value -1000 (consumed), -9999 for an invalid code (not consumed). Once the
  // make-up codes pass `limit` the sum so far is returned, so a hostile string of make-up codes can
  // neither overflow the sum nor keep the line going.
  int read_run(int limit) { return read_run<0>(*reader_, limit); }
  // On a caller's reader with the lookup width as a constant (0: the decoder's own).
  template <int kWidth>
  int read_run(QVCCITTBitReader& r, int limit) const {
    int value = kWidth != 0 ? lookup<kWidth>(r) : lookup_any(r);
    if (value <= 63) return value;
    int sum = value;
    for (;;) {
      if (sum > limit) return sum;
      value = kWidth != 0 ? lookup<kWidth>(r) : lookup_any(r);
      if (value < 0) return value;
      sum += value;
      if (value <= 63) return sum;
    }
  }
};

}  // namespace zot

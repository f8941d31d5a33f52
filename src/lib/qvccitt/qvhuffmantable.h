// Code tables of the CCITT library: a table is the list of a code set's (code, length, value) entries
// in registration order, shared between copies; the three subclasses register the T.4 white and black
// run codes and the two-dimensional mode codes.
#pragma once

#include <cstdint>

#include "lib/qvccitt/qvccittbase.h"

namespace zot {

// One code as stored in the constant data: its bits right-aligned, the first bit of the stream the
// most significant of `length` bits.
struct QVCCITTCode {
  uint16_t code;
  uint16_t length;
};

// The values the run tables give the EOL and the mode table gives its codes.
inline constexpr int kQVCCITTEolValue = -1000;
// Lookup widths: each is the length of the longest code of its table.
inline constexpr int kQVCCITTWhiteWidth = 12;
inline constexpr int kQVCCITTBlackWidth = 13;
inline constexpr int kQVCCITTModeWidth = 7;
enum QVCCITTMode : int { kModeV0 = 0, kModeHorizontal = 4, kModePass = 5 };

class QVHuffmanTable4Decoder;

class QVHuffmanTable : public QVCCITTBase {
 public:
  struct Entry {
    uint32_t code;
    uint32_t length;
    int32_t value;
  };

  explicit QVHuffmanTable(QVCCITTAllocator* allocator);
  // A copy shares the code list of the table it copies.
  QVHuffmanTable(const QVHuffmanTable& other);
  QVHuffmanTable& operator=(const QVHuffmanTable&) = delete;
  ~QVHuffmanTable() override;

  // Registers one code; status -1 when the list or the value index cannot grow.
  bool add_code(int value, uint32_t code, uint32_t length);

  const Entry* entries() const { return list_ != nullptr ? list_->entries : nullptr; }
  uint32_t entry_count() const { return list_ != nullptr ? list_->size : 0; }
  // Position in the list of the entry registered for a value of 0 or more, or -1.
  int64_t position_of(int value) const;
  QVCCITTAllocator* allocator() const { return allocator_; }

 protected:
  QVCCITTAllocator* allocator_;

 private:
  struct CodeList {
    int refs;
    Entry* entries;
    uint32_t size;
    uint32_t capacity;
  };
  void release_list();

  CodeList* list_ = nullptr;
  uint32_t* value_index_ = nullptr;
  uint32_t indexed_ = 0;
};

// White run codes: terminating 0-63, make-up 64-1728, extended make-up 1792-2560, then the EOL.
class QVMHWhiteTable : public QVHuffmanTable {
 public:
  explicit QVMHWhiteTable(QVCCITTAllocator* allocator);
  // The table ready for decoding: 12-bit lookup, -9999 for an invalid prefix.
  static QVHuffmanTable4Decoder* create_decoder(QVCCITTAllocator* allocator);
};

// Black run codes, registered in the same order.
class QVMHBlackTable : public QVHuffmanTable {
 public:
  explicit QVMHBlackTable(QVCCITTAllocator* allocator);
  // 13-bit lookup, -9999 for an invalid prefix.
  static QVHuffmanTable4Decoder* create_decoder(QVCCITTAllocator* allocator);
};

// Mode codes V-3, V-2, V-1, V0, V+1, V+2, V+3, H, P with the values -3 to 5.
class QVMRModeTable : public QVHuffmanTable {
 public:
  explicit QVMRModeTable(QVCCITTAllocator* allocator);
  // 7-bit lookup, -9999 for an invalid prefix.
  static QVHuffmanTable4Decoder* create_decoder(QVCCITTAllocator* allocator);
};

}  // namespace zot

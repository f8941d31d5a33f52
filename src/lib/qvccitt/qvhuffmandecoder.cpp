// Building the single-step lookup from a code table, and the lookups' unusual paths.
#include "lib/qvccitt/qvhuffmandecoder.h"

namespace zot {

// Turns a code list into a flat array that answers a lookup with one read, and manages who owns
// that array. The lookup constructor puts each code at the index made of its bits followed by
// zeros, then spreads short codes over the indexes that share their prefix. A table decoder owns
// one lookup, and each QVHuffmanDecoder holds the table decoder from construction to destruction;
// the release that brings the count to zero deletes both. Failures are left in the status, so it
// has to be checked before decoding.
QVHuffmanLUT4Decoder::QVHuffmanLUT4Decoder(const QVHuffmanTable& table, int width, int invalid_value)
    : QVCCITTBase(table.allocator()), allocator_(table.allocator()) {
  if (width < 1 || width > 16) {
    status_.code = kBadArgument;
    return;
  }
  const uint32_t size = 1u << width;
  entries_ = static_cast<int32_t*>(qvccitt_allocate(allocator_, sizeof(int32_t) * size));
  if (entries_ == nullptr) {
    status_.code = kNoMemory;
    return;
  }
  width_ = width;
  // With -9999 the entry is -319968: its low five bits are 0, the mark for no code, and the shift
  // by 5 gives -9999 back.
  const int32_t unset = pack(0, invalid_value);
  for (uint32_t i = 0; i < size; ++i) entries_[i] = unset;
  const QVHuffmanTable::Entry* codes = table.entries();
  for (uint32_t k = 0; k < table.entry_count(); ++k) {
    const QVHuffmanTable::Entry& c = codes[k];
    int length = static_cast<int>(c.length);
    // An entry has five bits for the length, so 31 is the largest it can hold.
    if (length > 31) continue;
    // The code's bits become the top bits of the index: at width 12, code 0x007 of length 4 lands
    // at 0x700.
    uint32_t index = length > width ? c.code >> (length - width) : c.code << (width - length);
    if (index >= size) continue;
    entries_[index] = length == 0 ? unset : pack(length, c.value);
  }
  // Every index that begins with a short code maps to that code.
  uint32_t remembered = 0;
  int remembered_length = 0;
  int32_t remembered_entry = unset;
  // Going upwards works because a code's zero-padded index is the lowest of its range, so it is
  // met before the gaps it must fill.
  for (uint32_t i = 0; i < size; ++i) {
    int length = length_of(entries_[i]);
    if (length != 0) {
      if (length < width) {
        remembered = i;
        remembered_length = length;
        remembered_entry = entries_[i];
      }
      continue;
    }
    if (remembered_length == 0) continue;
    uint32_t low = (1u << (width - remembered_length)) - 1;
    // The mask keeps the copy within the code's own range: for 0x700 with length 4, low is 0xFF,
    // so 0x701 to 0x7FF are filled and 0x800 is not.
    if ((i & ~low) == remembered) entries_[i] = remembered_entry;
  }
}

QVHuffmanLUT4Decoder::~QVHuffmanLUT4Decoder() {
  qvccitt_free(allocator_, entries_);
}

QVHuffmanTable4Decoder::QVHuffmanTable4Decoder(const QVHuffmanTable& table, int width, int invalid_value)
    : QVHuffmanTable(table), min_max_(table.allocator()) {
  if (status_.code != kGood) return;
  lut_ = qvccitt_new<QVHuffmanLUT4Decoder>(allocator_, table, width, invalid_value);
  if (lut_ == nullptr) {
    status_.code = kNoMemory;
    return;
  }
  if (lut_->status_code() != kGood) status_.code = lut_->status_code();
}

QVHuffmanTable4Decoder::~QVHuffmanTable4Decoder() {
  if (!borrowed_) qvccitt_delete(allocator_, lut_);
}

void QVHuffmanTable4Decoder::let_go(QVHuffmanTable4Decoder* decoder) {
  // The count starts at 0, so a table decoder that was never held is destroyed here too.
  if (decoder != nullptr && --decoder->holders_ <= 0) qvccitt_delete(decoder->allocator(), decoder);
}

QVHuffmanDecoder::QVHuffmanDecoder(QVCCITTAllocator* allocator, QVCCITTBitReader* reader,
                                   QVHuffmanTable4Decoder* table, int ended_value, int not_found_value)
    : QVCCITTBase(allocator),
      reader_(reader),
      ended_value_(ended_value),
      not_found_value_(not_found_value),
      table_(table) {
  if (table == nullptr) {
    status_.code = kNoMemory;
    return;
  }
  // The hold comes before the checks because the destructor lets go even when construction stopped
  // early.
  table->hold();
  if (table->lut() == nullptr || table->status_code() != kGood) {
    status_.code = kNoMemory;
    return;
  }
  width_ = table->lut()->width();
  entries_ = table->lut()->entries();
}

QVHuffmanDecoder::~QVHuffmanDecoder() {
  QVHuffmanTable4Decoder::let_go(table_);
}

}  // namespace zot

// The T.4 code data and the tables built from it.
#include "lib/qvccitt/qvhuffmantable.h"

#include <cstring>

#include "lib/qvccitt/qvhuffmandecoder.h"

namespace zot {
namespace {

// Holds the run and mode codes as constant arrays and turns them into reference-counted code lists
// that decoders are built from. In the terminating arrays the index is the run length itself; the
// make-up arrays count in steps of 64. Each create_decoder builds a temporary table, whose
// constructor registers its codes through add_code, and wraps it in a QVHuffmanTable4Decoder that
// shares the list. An allocation failure is kept in the status, which make_decoder checks at both
// stages, so callers get either a usable decoder or null.
const QVCCITTCode kWhiteTerminating[64] = {
    {0x035, 8}, {0x007, 6}, {0x007, 4}, {0x008, 4}, {0x00B, 4}, {0x00C, 4}, {0x00E, 4}, {0x00F, 4},
    {0x013, 5}, {0x014, 5}, {0x007, 5}, {0x008, 5}, {0x008, 6}, {0x003, 6}, {0x034, 6}, {0x035, 6},
    {0x02A, 6}, {0x02B, 6}, {0x027, 7}, {0x00C, 7}, {0x008, 7}, {0x017, 7}, {0x003, 7}, {0x004, 7},
    {0x028, 7}, {0x02B, 7}, {0x013, 7}, {0x024, 7}, {0x018, 7}, {0x002, 8}, {0x003, 8}, {0x01A, 8},
    {0x01B, 8}, {0x012, 8}, {0x013, 8}, {0x014, 8}, {0x015, 8}, {0x016, 8}, {0x017, 8}, {0x028, 8},
    {0x029, 8}, {0x02A, 8}, {0x02B, 8}, {0x02C, 8}, {0x02D, 8}, {0x004, 8}, {0x005, 8}, {0x00A, 8},
    {0x00B, 8}, {0x052, 8}, {0x053, 8}, {0x054, 8}, {0x055, 8}, {0x024, 8}, {0x025, 8}, {0x058, 8},
    {0x059, 8}, {0x05A, 8}, {0x05B, 8}, {0x04A, 8}, {0x04B, 8}, {0x032, 8}, {0x033, 8}, {0x034, 8},
};
// The shortest black codes belong to runs of 2 and 3 pixels, with two bits each: 11 and 10.
const QVCCITTCode kBlackTerminating[64] = {
    {0x037, 10}, {0x002, 3},  {0x003, 2},  {0x002, 2},  {0x003, 3},  {0x003, 4},  {0x002, 4},  {0x003, 5},
    {0x005, 6},  {0x004, 6},  {0x004, 7},  {0x005, 7},  {0x007, 7},  {0x004, 8},  {0x007, 8},  {0x018, 9},
    {0x017, 10}, {0x018, 10}, {0x008, 10}, {0x067, 11}, {0x068, 11}, {0x06C, 11}, {0x037, 11}, {0x028, 11},
    {0x017, 11}, {0x018, 11}, {0x0CA, 12}, {0x0CB, 12}, {0x0CC, 12}, {0x0CD, 12}, {0x068, 12}, {0x069, 12},
    {0x06A, 12}, {0x06B, 12}, {0x0D2, 12}, {0x0D3, 12}, {0x0D4, 12}, {0x0D5, 12}, {0x0D6, 12}, {0x0D7, 12},
    {0x06C, 12}, {0x06D, 12}, {0x0DA, 12}, {0x0DB, 12}, {0x054, 12}, {0x055, 12}, {0x056, 12}, {0x057, 12},
    {0x064, 12}, {0x065, 12}, {0x052, 12}, {0x053, 12}, {0x024, 12}, {0x037, 12}, {0x038, 12}, {0x027, 12},
    {0x028, 12}, {0x058, 12}, {0x059, 12}, {0x02B, 12}, {0x02C, 12}, {0x05A, 12}, {0x066, 12}, {0x067, 12},
};
// Entry i stands for a run of (i + 1) * 64, from 64 at index 0 to 1728 at index 26.
const QVCCITTCode kWhiteMakeUp[27] = {
    {0x01B, 5}, {0x012, 5}, {0x017, 6}, {0x037, 7}, {0x036, 8}, {0x037, 8}, {0x064, 8},
    {0x065, 8}, {0x068, 8}, {0x067, 8}, {0x0CC, 9}, {0x0CD, 9}, {0x0D2, 9}, {0x0D3, 9},
    {0x0D4, 9}, {0x0D5, 9}, {0x0D6, 9}, {0x0D7, 9}, {0x0D8, 9}, {0x0D9, 9}, {0x0DA, 9},
    {0x0DB, 9}, {0x098, 9}, {0x099, 9}, {0x09A, 9}, {0x018, 6}, {0x09B, 9},
};
// The 13-bit codes here are the longest of the black set and fix kQVCCITTBlackWidth; a longer code
// would need a wider lookup.
const QVCCITTCode kBlackMakeUp[27] = {
    {0x00F, 10}, {0x0C8, 12}, {0x0C9, 12}, {0x05B, 12}, {0x033, 12}, {0x034, 12}, {0x035, 12},
    {0x06C, 13}, {0x06D, 13}, {0x04A, 13}, {0x04B, 13}, {0x04C, 13}, {0x04D, 13}, {0x072, 13},
    {0x073, 13}, {0x074, 13}, {0x075, 13}, {0x076, 13}, {0x077, 13}, {0x052, 13}, {0x053, 13},
    {0x054, 13}, {0x055, 13}, {0x05A, 13}, {0x05B, 13}, {0x064, 13}, {0x065, 13},
};
// Both colours share these codes. Entry i stands for 1792 + i * 64, so the last one is 2560.
const QVCCITTCode kExtendedMakeUp[13] = {
    {0x008, 11}, {0x00C, 11}, {0x00D, 11}, {0x012, 12}, {0x013, 12}, {0x014, 12}, {0x015, 12},
    {0x016, 12}, {0x017, 12}, {0x01C, 12}, {0x01D, 12}, {0x01E, 12}, {0x01F, 12},
};
// Runs parallel to kModeValues: the code at an index has the value at the same index, so both
// arrays must change together.
const QVCCITTCode kModeCodes[9] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x01, 1}, {0x03, 3},
                                   {0x03, 6}, {0x03, 7}, {0x01, 3}, {0x01, 4}};
const int32_t kModeValues[9] = {-3, -2, -1, 0, 1, 2, 3, kModeHorizontal, kModePass};
// Eleven zeros and a one.
const QVCCITTCode kEol = {0x001, 12};

// Registers the codes of one colour: terminating, make-up, extended make-up, EOL.
void register_run_codes(QVHuffmanTable& table, const QVCCITTCode (&terminating)[64],
                        const QVCCITTCode (&make_up)[27]) {
  // The values add up when a run is read: 70 pixels are the make-up code for 64 followed by the
  // terminating code for 6.
  for (int i = 0; i < 64; ++i) table.add_code(i, terminating[i].code, terminating[i].length);
  for (int i = 0; i < 27; ++i) table.add_code((i + 1) * 64, make_up[i].code, make_up[i].length);
  for (int i = 0; i < 13; ++i)
    table.add_code(1792 + i * 64, kExtendedMakeUp[i].code, kExtendedMakeUp[i].length);
  // The negative value makes read_run stop and return it, as it does for every value up to 63,
  // instead of adding it to a run.
  table.add_code(kQVCCITTEolValue, kEol.code, kEol.length);
}

// Builds a table, wraps it in a table decoder and lets the temporary table go; the code list lives on
// in the decoder's copy.
template <class Table>
QVHuffmanTable4Decoder* make_decoder(QVCCITTAllocator* allocator, int width) {
  // The first allocator provides the memory, the second is the argument of the table's
  // constructor.
  Table* table = qvccitt_new<Table>(allocator, allocator);
  if (table == nullptr) return nullptr;
  QVHuffmanTable4Decoder* decoder = nullptr;
  if (table->status_code() == QVCCITTBase::kGood) {
    decoder = qvccitt_new<QVHuffmanTable4Decoder>(allocator, *table, width, -9999);
  }
  // This drops one of two references to the code list; the decoder's copy keeps the entries alive.
  qvccitt_delete(allocator, table);
  // The decoder can exist and still have failed, for instance when its lookup got no memory.
  if (decoder != nullptr && decoder->status_code() != QVCCITTBase::kGood) {
    qvccitt_delete(allocator, decoder);
    decoder = nullptr;
  }
  return decoder;
}

}  // namespace

QVHuffmanTable::QVHuffmanTable(QVCCITTAllocator* allocator) : QVCCITTBase(allocator), allocator_(allocator) {}

// The code list is shared by raising its count, while the value index is duplicated because each
// table frees its own. The source's status is copied as well, so a copy of a failed table counts
// as failed.
QVHuffmanTable::QVHuffmanTable(const QVHuffmanTable& other)
    : QVCCITTBase(other.allocator_), allocator_(other.allocator_), list_(other.list_) {
  status_.code = other.status_.code;
  if (list_ != nullptr) ++list_->refs;
  if (other.indexed_ != 0) {
    value_index_ = static_cast<uint32_t*>(qvccitt_allocate(allocator_, sizeof(uint32_t) * other.indexed_));
    if (value_index_ == nullptr) {
      status_.code = kNoMemory;
      return;
    }
    std::memcpy(value_index_, other.value_index_, sizeof(uint32_t) * other.indexed_);
    // Set only once the index is filled, so that after a failed allocation position_of finds
    // nothing to read.
    indexed_ = other.indexed_;
  }
}

QVHuffmanTable::~QVHuffmanTable() {
  release_list();
  qvccitt_free(allocator_, value_index_);
}

void QVHuffmanTable::release_list() {
  if (list_ == nullptr) return;
  // The entries go before the header, which holds the only pointer to them.
  if (--list_->refs == 0) {
    qvccitt_free(allocator_, list_->entries);
    qvccitt_free(allocator_, list_);
  }
  list_ = nullptr;
}

// Appends the code to the list, creating or growing it first, and then records its position under
// its value. The list is shared, so copies see the new entry too, but only this table's value
// index learns of it.
bool QVHuffmanTable::add_code(int value, uint32_t code, uint32_t length) {
  if (list_ == nullptr) {
    list_ = static_cast<CodeList*>(qvccitt_allocate(allocator_, sizeof(CodeList)));
    if (list_ == nullptr) {
      status_.code = kNoMemory;
      return false;
    }
    *list_ = CodeList{1, nullptr, 0, 0};
  }
  if (list_->size == list_->capacity) {
    // A run table registers 64 + 27 + 13 + 1 = 105 codes, so the first 128 places are enough for
    // it.
    uint32_t capacity = list_->capacity == 0 ? 128 : list_->capacity * 2;
    auto* grown = static_cast<Entry*>(qvccitt_allocate(allocator_, sizeof(Entry) * capacity));
    if (grown == nullptr) {
      status_.code = kNoMemory;
      return false;
    }
    if (list_->size != 0) std::memcpy(grown, list_->entries, sizeof(Entry) * list_->size);
    qvccitt_free(allocator_, list_->entries);
    list_->entries = grown;
    list_->capacity = capacity;
  }
  uint32_t position = list_->size;
  list_->entries[list_->size++] = Entry{code, length, value};
  // Negative values, such as the EOL and the modes -3 to -1, are in the list but cannot index an
  // array.
  if (value < 0) return true;
  // The index is addressed by the value itself, so the value 2560 needs 2561 slots.
  uint32_t needed = static_cast<uint32_t>(value) + 1;
  if (needed > indexed_) {
    auto* grown = static_cast<uint32_t*>(qvccitt_allocate(allocator_, sizeof(uint32_t) * needed));
    if (grown == nullptr) {
      status_.code = kNoMemory;
      return false;
    }
    if (indexed_ != 0) std::memcpy(grown, value_index_, sizeof(uint32_t) * indexed_);
    // A zeroed slot looks like position 0, which is why position_of compares the entry's value as
    // well.
    std::memset(grown + indexed_, 0, sizeof(uint32_t) * (needed - indexed_));
    qvccitt_free(allocator_, value_index_);
    value_index_ = grown;
    indexed_ = needed;
  }
  // If a value is registered twice, the later entry is the one found.
  value_index_[value] = position;
  return true;
}

// Checks the entry behind the slot before trusting the position. In the white table the slot for
// 65 is 0 and entry 0 has the value 0, so the result is -1.
int64_t QVHuffmanTable::position_of(int value) const {
  if (value < 0 || static_cast<uint32_t>(value) >= indexed_) return -1;
  uint32_t p = value_index_[value];
  return p < entry_count() && entries()[p].value == value ? int64_t{p} : -1;
}

QVMHWhiteTable::QVMHWhiteTable(QVCCITTAllocator* allocator) : QVHuffmanTable(allocator) {
  register_run_codes(*this, kWhiteTerminating, kWhiteMakeUp);
}

// The decoder comes back with no holder yet; a QVHuffmanDecoder built on it adds the first.
QVHuffmanTable4Decoder* QVMHWhiteTable::create_decoder(QVCCITTAllocator* allocator) {
  return make_decoder<QVMHWhiteTable>(allocator, kQVCCITTWhiteWidth);
}

QVMHBlackTable::QVMHBlackTable(QVCCITTAllocator* allocator) : QVHuffmanTable(allocator) {
  register_run_codes(*this, kBlackTerminating, kBlackMakeUp);
}

QVHuffmanTable4Decoder* QVMHBlackTable::create_decoder(QVCCITTAllocator* allocator) {
  return make_decoder<QVMHBlackTable>(allocator, kQVCCITTBlackWidth);
}

QVMRModeTable::QVMRModeTable(QVCCITTAllocator* allocator) : QVHuffmanTable(allocator) {
  // Only the values 0 to 5 can be found by position_of afterwards.
  for (int i = 0; i < 9; ++i) add_code(kModeValues[i], kModeCodes[i].code, kModeCodes[i].length);
}

QVHuffmanTable4Decoder* QVMRModeTable::create_decoder(QVCCITTAllocator* allocator) {
  // At 7 bits the one-bit code of V0 fills 64 of the 128 entries, and only 0000000 and 0000001
  // begin no code.
  return make_decoder<QVMRModeTable>(allocator, kQVCCITTModeWidth);
}

}  // namespace zot

// Entry and value input/output of the in-house TIFF tags. Every count comes from a file, so a value
// block is checked against the storage before any buffer is made for it.
#include "lib/qvtiff/tag.h"

#include <cstring>

#include "framework/utility/checkedsize.h"
#include "lib/qvtiff/valuestorage.h"

namespace zot {

QVTIFF_TagInternal::QVTIFF_TagInternal(QVTIFF_Allocator* allocator, uint16_t tag_number, uint16_t type)
    : QVTIFF_Tag(allocator), tag_number_(tag_number), type_(type) {}

QVTIFF_TagInternal::~QVTIFF_TagInternal() {
  free_buffer();
}

void QVTIFF_TagInternal::release() {
  QVTIFF_Allocator& owner = allocator();
  this->~QVTIFF_TagInternal();
  qvtiff_free(owner, this);
}

void QVTIFF_TagInternal::free_buffer() {
  if (values_ != inline_value_) qvtiff_free(allocator(), values_);
  values_ = inline_value_;
  held_ = 0;
  referred_ = false;
}

void QVTIFF_TagInternal::refer(uint32_t count, uint32_t offset) {
  free_buffer();
  count_ = count;
  value_offset_ = offset;
  referred_ = true;
}

bool QVTIFF_TagInternal::resize(uint32_t n) {
  free_buffer();
  std::memset(inline_value_, 0, sizeof inline_value_);
  uint64_t bytes = 0;
  if (!checked_mul(n, element_size(), &bytes)) return false;
  if (bytes > sizeof inline_value_) {
    void* memory = qvtiff_allocate(allocator(), bytes);
    if (memory == nullptr) return false;
    values_ = memory;
  }
  held_ = n;
  return true;
}

void QVTIFF_TagInternal::take_entry(uint32_t position, uint32_t count, const uint8_t* field,
                                    const QVTIFF_ValueInputStorage& order) {
  free_buffer();
  entry_position_ = position;
  count_ = count;
  if (is_out_of_line()) {
    std::memcpy(&value_offset_, field, 4);
    order.machine_order(&value_offset_, 1, 4);
    return;
  }
  // Values of at most four bytes (so 8-byte elements never) fit the inline buffer: nothing is allocated.
  resize(count);
  std::memcpy(inline_value_, field, sizeof inline_value_);
  order.machine_order(inline_value_, count, element_size());
}

QVTIFF_Status QVTIFF_TagInternal::load_values(QVTIFF_ValueInputStorage& storage, uint32_t most) {
  uint64_t bytes = 0;
  if (!checked_mul(count_, element_size(), &bytes)) return QVTIFF_Status::too_large;
  // The storage must hold at least this many bytes in all.
  if (bytes > INT32_MAX) return QVTIFF_Status::out_of_range;
  uint32_t back = storage.position();
  if (storage.seek(static_cast<uint32_t>(bytes)) != bytes) return QVTIFF_Status::out_of_range;
  storage.seek(back);

  uint32_t at = entry_position_ + 8;
  if (is_out_of_line()) {
    if (value_offset_ > INT32_MAX) return QVTIFF_Status::out_of_range;
    at = value_offset_;
  }
  if (storage.seek(at) != at) return QVTIFF_Status::io_failure;
  // The whole block must lie in the storage before a buffer is made for it.
  uint64_t end = 0;
  if (!checked_add(at, bytes, &end) || storage.seek(static_cast<uint32_t>(end)) != end) {
    return QVTIFF_Status::io_failure;
  }
  if (storage.seek(at) != at) return QVTIFF_Status::io_failure;

  const uint32_t n = most < count_ ? most : count_;
  if (!resize(n)) return QVTIFF_Status::no_memory;
  uint32_t got = read_elements(storage);
  if (got / element_size() != n) {
    free_buffer();
    return QVTIFF_Status::io_failure;
  }
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_TagInternal::save_entry(QVTIFF_ValueOutputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  entry_position_ = storage.position();
  bool written = storage.write(uint16_t{tag_number_}) && storage.write(uint16_t{type_}) &&
                 storage.write(uint32_t{count_}) && storage.write(uint32_t{0});
  return written ? QVTIFF_Status::success : QVTIFF_Status::io_failure;
}

QVTIFF_Status QVTIFF_TagInternal::save_values(QVTIFF_ValueOutputStorage& storage) {
  // Referred values are the owner's to write; the entry keeps its placeholder until then.
  if (referred_) return QVTIFF_Status::success;
  uint32_t after = storage.position();
  uint32_t field = entry_position_ + 8;
  uint32_t at = field;
  bool out_of_line = is_out_of_line();
  if (out_of_line) {
    // Out-of-line blocks start at even offsets.
    if ((after & 1) != 0) {
      if (!storage.put(static_cast<unsigned char>(0))) return QVTIFF_Status::io_failure;
      ++after;
    }
    if (storage.seek(field) != field || !storage.write(uint32_t{after})) return QVTIFF_Status::io_failure;
    value_offset_ = after;
    at = after;
  }
  if (storage.seek(at) != at) return QVTIFF_Status::io_failure;
  if (write_elements(storage) < count_) return QVTIFF_Status::io_failure;
  if (!out_of_line && storage.seek(after) != after) return QVTIFF_Status::io_failure;
  return QVTIFF_Status::success;
}

template <class V>
uint32_t QVTIFF_Tag_T<V>::read_elements(QVTIFF_ValueInputStorage& storage) {
  // A rational is two 32-bit numbers, each put in byte order on its own.
  if constexpr (qvtiff_is_rational<V>) return storage.read_values(buffer(), 2 * value_count(), 4);
  return storage.read_values(buffer(), value_count(), sizeof(V));
}

template <class V>
uint32_t QVTIFF_Tag_T<V>::write_elements(QVTIFF_ValueOutputStorage& storage) {
  const uint32_t n = value_count();
  if constexpr (sizeof(V) == 1) {
    return storage.put_bytes(buffer(), n) ? n : 0;
  } else if constexpr (qvtiff_is_rational<V>) {
    // A rational is two 32-bit numbers, each put in byte order on its own.
    return storage.write_values(buffer(), 2 * n, 4) / 2;
  } else {
    return storage.write_values(buffer(), n, sizeof(V));
  }
}

template class QVTIFF_Tag_T<unsigned char>;
template class QVTIFF_Tag_T<unsigned short>;
template class QVTIFF_Tag_T<unsigned int>;
template class QVTIFF_Tag_T<QVTIFF_Rational_T<unsigned int>>;
template class QVTIFF_Tag_T<QVTIFF_Rational_T<int>>;
template class QVTIFF_Tag_T<double>;

}  // namespace zot

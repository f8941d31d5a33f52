// Loading, skipping, saving and patching image file directories.
#include "lib/qvtiff/imagefiledirectory.h"

#include <cstring>

#include "lib/qvtiff/tagfactory.h"
#include "lib/qvtiff/valuestorage.h"

namespace zot {

QVTIFF_ImageFileDirectory::QVTIFF_ImageFileDirectory(QVTIFF_Allocator* allocator, uint32_t growth)
    : QVTIFF_Base(allocator), growth_(growth == 0 ? 1 : growth) {}

QVTIFF_ImageFileDirectory::~QVTIFF_ImageFileDirectory() {
  clear();
}

void QVTIFF_ImageFileDirectory::clear() {
  for (uint32_t i = 0; i < used_; ++i) tags_[i]->release();
  qvtiff_free(allocator(), tags_);
  tags_ = nullptr;
  entry_count_ = 0;
  used_ = 0;
  tag_capacity_ = 0;
}

QVTIFF_Tag* QVTIFF_ImageFileDirectory::find(uint16_t tag_number) const {
  for (uint32_t i = 0; i < used_; ++i) {
    if (tags_[i]->tag_number() == tag_number) return tags_[i];
  }
  return nullptr;
}

bool QVTIFF_ImageFileDirectory::add(QVTIFF_Tag* tag) {
  if (tag == nullptr) return false;
  if (used_ == tag_capacity_) {
    uint32_t capacity = tag_capacity_ + growth_;
    auto** grown =
        static_cast<QVTIFF_Tag**>(qvtiff_allocate_zeroed(allocator(), sizeof(QVTIFF_Tag*) * capacity));
    if (grown == nullptr) return false;
    if (used_ != 0) std::memcpy(grown, tags_, sizeof(QVTIFF_Tag*) * used_);
    qvtiff_free(allocator(), tags_);
    tags_ = grown;
    tag_capacity_ = capacity;
  }
  if (find(tag->tag_number()) != nullptr) tag->status().code = QVTIFF_Status::bad_entry;
  tags_[used_++] = tag;
  entry_count_ = static_cast<uint16_t>(used_);
  return true;
}

void QVTIFF_ImageFileDirectory::sort() {
  for (uint32_t i = 1; i < used_; ++i) {
    QVTIFF_Tag* tag = tags_[i];
    uint32_t j = i;
    for (; j > 0 && tags_[j - 1]->tag_number() > tag->tag_number(); --j) tags_[j] = tags_[j - 1];
    tags_[j] = tag;
  }
}

QVTIFF_Status QVTIFF_ImageFileDirectory::read_entry_count(QVTIFF_ValueInputStorage& storage,
                                                          uint16_t* count) {
  if (!storage.read(*count)) return QVTIFF_Status::io_failure;
  if (*count > entry_limit_) return QVTIFF_Status::too_many_entries;
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::load(QVTIFF_ValueInputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  clear();
  next_ifd_offset_ = 0;
  uint16_t count = 0;
  QVTIFF_Status status = read_entry_count(storage, &count);
  if (!status.succeeded()) return status;

  QVTIFF_TagFactory factory(&allocator());
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t number = 0, type = 0;
    if (!storage.read(number) || !storage.read(type)) return QVTIFF_Status::io_failure;
    if (type > QVTIFF_TYPE_IFD) type = QVTIFF_TYPE_UNKNOWN;
    QVTIFF_Tag* tag = factory.create(number, type);
    if (tag == nullptr) return QVTIFF_Status::no_memory;
    if (!add(tag)) {
      tag->release();
      return QVTIFF_Status::no_memory;
    }
    status = tag->load_entry(storage);
    if (!status.succeeded()) return status;
    if (type == QVTIFF_TYPE_UNKNOWN) tag->status().code = QVTIFF_Status::bad_entry;
  }

  next_offset_position_ = storage.position();
  if (!storage.read(next_ifd_offset_)) return QVTIFF_Status::io_failure;

  uint64_t budget = value_budget_;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Tag* tag = tags_[i];
    if (tag->is_out_of_line() && tag->byte_size() > budget) {
      tag->status().code = QVTIFF_Status::too_large;
      continue;
    }
    QVTIFF_Status loaded = tag->load_values(storage);
    if (!loaded.succeeded()) {
      tag->status().code = loaded.code;
    } else if (tag->is_out_of_line()) {
      budget -= tag->byte_size();
    }
  }
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::skip(QVTIFF_ValueInputStorage& storage, uint32_t n) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  clear();
  next_ifd_offset_ = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t count = 0;
    QVTIFF_Status status = read_entry_count(storage, &count);
    if (!status.succeeded()) return status;
    uint64_t after = uint64_t{storage.position()} + uint64_t{count} * 12;
    if (after > UINT32_MAX || storage.seek(static_cast<uint32_t>(after)) != after) {
      return QVTIFF_Status::io_failure;
    }
    next_offset_position_ = static_cast<uint32_t>(after);
    if (!storage.read(next_ifd_offset_)) return QVTIFF_Status::io_failure;
    if (next_ifd_offset_ == 0) return QVTIFF_Status::not_available;
    if (storage.seek(next_ifd_offset_) != next_ifd_offset_) return QVTIFF_Status::io_failure;
  }
  return QVTIFF_Status::success;
}

QVTIFF_Status QVTIFF_ImageFileDirectory::save(QVTIFF_ValueOutputStorage& storage) {
  if (!storage.is_open()) return QVTIFF_Status::not_available;
  if (!storage.write(uint16_t{entry_count_})) return QVTIFF_Status::io_failure;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Status status = tags_[i]->save_entry(storage);
    if (!status.succeeded()) return status;
  }
  next_offset_position_ = storage.position();
  if (!storage.write(uint32_t{next_ifd_offset_})) return QVTIFF_Status::io_failure;
  for (uint32_t i = 0; i < used_; ++i) {
    QVTIFF_Status status = tags_[i]->save_values(storage);
    if (!status.succeeded()) return status;
  }
  if ((storage.position() & 1) != 0 && !storage.put(static_cast<unsigned char>(0))) {
    return QVTIFF_Status::io_failure;
  }
  return QVTIFF_Status::success;
}

bool QVTIFF_ImageFileDirectory::patch(QVTIFF_ValueOutputStorage& storage, uint32_t position, uint32_t value) {
  uint32_t back = storage.position();
  bool done = storage.seek(position) == position && storage.write(value);
  return storage.seek(back) == back && done;
}

bool QVTIFF_ImageFileDirectory::put_value(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number,
                                          uint32_t index, uint32_t value) {
  return put_values(storage, tag_number, index, &value, 1);
}

bool QVTIFF_ImageFileDirectory::put_values(QVTIFF_ValueOutputStorage& storage, uint16_t tag_number,
                                           uint32_t index, const uint32_t* values, uint32_t n) {
  if (next_offset_position_ == 0) {
    status().code = QVTIFF_Status::not_written;
    return false;
  }
  if (!storage.is_open()) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  QVTIFF_Tag* tag = find(tag_number);
  // Only 32-bit values can be patched: a wider write would run into the neighbouring data.
  if (tag == nullptr || n == 0 || index >= tag->count() || n > tag->count() - index ||
      tag->element_size() != 4) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  uint64_t base = tag->is_out_of_line() ? tag->value_offset() : uint64_t{tag->entry_position()} + 8;
  uint64_t position = base + uint64_t{index} * 4;
  if (position + uint64_t{n} * 4 > uint64_t{UINT32_MAX} + 1) {
    status().code = QVTIFF_Status::not_available;
    return false;
  }
  const uint32_t back = storage.position();
  const bool done =
      storage.seek(static_cast<uint32_t>(position)) == position && storage.write_values(values, n, 4) == n;
  return storage.seek(back) == back && done;
}

bool QVTIFF_ImageFileDirectory::put_next_ifd_offset(QVTIFF_ValueOutputStorage& storage, uint32_t offset) {
  if (next_offset_position_ == 0) {
    status().code = QVTIFF_Status::not_written;
    return false;
  }
  if (!patch(storage, next_offset_position_, offset)) return false;
  next_ifd_offset_ = offset;
  return true;
}

}  // namespace zot

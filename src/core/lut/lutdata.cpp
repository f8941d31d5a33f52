// The look-up table record.
#include "core/lut/lutdata.h"

#include <cstring>

#include "framework/manager/manager.h"

namespace zot {

// Owns a single manager-allocated table, which value() replaces and the destructor gives back. The
// public fields have to be set before value() is called, because the size is checked against them.
// is_valid() looks at the fields and the presence of a table, not at the byte count.
ZOT_LutData::~ZOT_LutData() {
  if (table_ != nullptr) manager()->deallocate(table_);
}

bool ZOT_LutData::value(const uint8_t* table, uint64_t size) {
  // A table and a non-zero size go together, and the fields must agree: 3 channels x 16 bits x 256
  // entries take exactly 1536 bytes.
  bool consistent = (table != nullptr) == (size != 0);
  if (!consistent || size != expected_bytes()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_LutData::value()");
    return false;
  }
  if (table_ != nullptr) {
    manager()->deallocate(table_);
    table_ = nullptr;
    table_bytes_ = 0;
  }
  if (table == nullptr) return true;
  void* memory = manager()->allocate(size);
  if (memory == nullptr) return false;
  std::memcpy(memory, table, size);
  table_ = static_cast<uint8_t*>(memory);
  table_bytes_ = size;
  return true;
}

bool ZOT_LutData::is_valid() const {
  if (bits == 0 && channels == 0 && entries == 0 && table_ == nullptr) return true;
  bool width = bits == 8 || bits == 16 || bits == 32 || bits == 64;
  return width && channels != 0 && entries >= 1 && entries <= 65536 && table_ != nullptr &&
         data_type != nullptr && data_type->accepts_bits(bits);
}

}  // namespace zot

// Reading the in-house TIFF structures from a library input storage.
#include "core/tiff/qvtiffinputstorage.h"

#include "framework/io/inputstorage.h"

namespace zot {

uint32_t ZOT_QVTIFFInputStorage::seek(uint32_t position) {
  storage_->seek(static_cast<int32_t>(position));
  return this->position();
}

uint32_t ZOT_QVTIFFInputStorage::position() {
  return static_cast<uint32_t>(storage_->position());
}

bool ZOT_QVTIFFInputStorage::is_open() {
  return storage_ != nullptr && !storage_->is_closed();
}

uint32_t ZOT_QVTIFFInputStorage::read(void* buffer, uint32_t n) {
  int64_t got = storage_->read(buffer, n);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

bool ZOT_QVTIFFInputStorage::get(char& byte) {
  int c = storage_->get();
  if (c < 0) return false;
  byte = static_cast<char>(c);
  return true;
}

}  // namespace zot

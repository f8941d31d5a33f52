// Reading the in-house TIFF structures from a library input storage.
#include "core/tiff/qvtiffinputstorage.h"

#include "framework/io/inputstorage.h"

namespace zot {

uint32_t ZOT_QVTIFFInputStorage::seek(uint32_t position) {
  // An offset with bit 31 set stands for a negative one: it is never sought (storages report negative
  // positions), and the position answered, below 2^31 in every file the library reads, differs from it.
  if (static_cast<int32_t>(position) >= 0) storage_->seek(position);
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
  // Through read, which answers the end of the data quietly on every storage.
  return read(&byte, 1) == 1;
}

}  // namespace zot

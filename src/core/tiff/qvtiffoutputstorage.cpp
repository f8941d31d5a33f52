// Writing the in-house TIFF structures into a library output storage.
#include "core/tiff/qvtiffoutputstorage.h"

#include "framework/io/outputstorage.h"

namespace zot {

uint32_t ZOT_QVTIFFOutputStorage::seek(uint32_t position) {
  return storage_->seek(position) ? position : 0;
}

uint32_t ZOT_QVTIFFOutputStorage::position() {
  return static_cast<uint32_t>(storage_->position());
}

bool ZOT_QVTIFFOutputStorage::is_open() {
  return storage_ != nullptr && !storage_->is_closed();
}

bool ZOT_QVTIFFOutputStorage::put(char byte) {
  // The cast makes a byte of 0xFF go out as 255, not as -1 where char is signed; -1 coming back is
  // the failure mark.
  return storage_->put(static_cast<unsigned char>(byte)) != -1;
}

bool ZOT_QVTIFFOutputStorage::put_bytes(const void* bytes, uint32_t n) {
  // A short write counts as a failure, even if some bytes went out.
  return storage_->write(bytes, n) == n;
}

}  // namespace zot

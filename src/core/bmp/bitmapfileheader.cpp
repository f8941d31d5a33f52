// Writing the BMP file header through a little-endian data output.
#include "core/bmp/bitmapfileheader.h"

#include "framework/io/dataoutput.h"
#include "framework/manager/manager.h"

namespace zot {

// Writes each field by its own size instead of copying the object whole, so padding between
// members never reaches the storage; the writes add up to 2 + 4 + 2 + 2 + 4 = 14 bytes.
bool ZOT_BitmapFileHeader::write(ZOT_OutputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_BitmapFileHeader::write()");
    return false;
  }
  auto* out = ZOT_DataOutput<ZOT_OutputStorage>::create(manager(), storage, 1);
  if (out == nullptr) return false;
  uint16_t type = type_, reserved1 = reserved1_, reserved2 = reserved2_;
  uint32_t file_size = file_size_, offset = offset_;
  // The chain stops at the first failed write, so a false result can leave part of the header in
  // the storage.
  bool ok = out->write_binary(&type, 2) && out->write_binary(&file_size, 4) &&
            out->write_binary(&reserved1, 2) && out->write_binary(&reserved2, 2) &&
            out->write_binary(&offset, 4);
  out->release();
  if (!ok) ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_BitmapFileHeader::write()");
  return ok;
}

}  // namespace zot

// Loading and sharing the tables of a tables-only JPEG stream.
#include "core/jpeg/jpegtableinfo.h"

#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

bool ZOT_JPEGTableInfo::load(ZOT_InputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGTableInfo::load()");
    return false;
  }
  const int64_t start = storage->position();
  // The old share is replaced before the outcome is known, so a failed load also drops tables held
  // from an earlier one.
  handle_ = ZOT_SharedHandle<ZOT_JPEGTableInfoInternal>(create_jpeg_table_info_internal(manager(), storage));
  if (handle_.empty()) {
    storage->seek(start);
    return false;
  }
  return true;
}

bool ZOT_JPEGTableInfo::assign(const ZOT_JPEGTableInfo& other) {
  // Copying the handle shares one context: no table is read again, and an empty `other` leaves
  // this one empty too.
  handle_ = other.handle_;
  return true;
}

}  // namespace zot

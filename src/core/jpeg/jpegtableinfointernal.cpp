// The tables-only context: read once, then lent to the strip contexts of its page.
#include "core/jpeg/jpegtableinfointernal.h"

#include <cstdio>

#include "core/jpeg/jpegregiststatus.h"
#include "framework/base/create.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

bool ZOT_JPEGTableInfoInternal::initiate(ZOT_InputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGTableInfoInternal::initiate()");
    return false;
  }
  storage_ = storage;
  attach();
  int error = jdl_ok;
  if (create_context(false, &error) == nullptr) {
    regist_status(error, "initiate()");
    return false;
  }
  // A tables-only stream has no frame and no scan: the header read ends in an error once the tables
  // are stored, and the tables are all that is wanted. Only a stream that is no JPEG at all, or memory
  // that ran out, fails.
  const jdl_result r = jdl_read_header(context_, jdl_color_ycbcr, 0, nullptr);
  if (r == jdl_error_not_jpeg) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_JPEGTableInfoInternal::initiate()");
    return false;
  }
  return r != jdl_error_memory;
}

void ZOT_JPEGTableInfoInternal::regist_status(jdl_result result, const char* method) {
  if (result == jdl_error_read) {
    result = jdl_error_corrupt;
  } else if (result == jdl_error_corrupt) {
    result = jdl_error_marker;
  }
  char text[96];
  std::snprintf(text, sizeof text, "ZOT_JPEGTableInfoInternal::%s", method);
  zot_jpegregiststatus(manager(), result, text);
}

ZOT_JPEGTableInfoInternal* create_jpeg_table_info_internal(ZOT_Manager* manager, ZOT_InputStorage* storage) {
  return create<ZOT_JPEGTableInfoInternal>(manager, storage);
}

}  // namespace zot

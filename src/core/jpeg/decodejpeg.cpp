// The JPEG services without the codec: information holders and an engine that refuses.
#include "core/jpeg/decodejpeg.h"

#include "framework/base/create.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Checks arguments and records what the caller says about a page, without reading a byte of the
// stream. Both loads look only at whether the storage is null or closed, and the engine's initiate
// reports and returns false on either path.
bool ZOT_JPEGTableInfo::load(ZOT_InputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGTableInfo::load()");
    return false;
  }
  return true;
}

bool ZOT_JPEGInfo::load(ZOT_InputStorage* storage, const ZOT_ColorType* colour, const ZOT_JPEGTableInfo*,
                        uint32_t strip_rows) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGInfo::load()");
    return false;
  }
  // A null colour leaves the colour type as it was. A colour the setter refuses ends the load
  // before the strip rows, encode type and loaded mark are touched.
  if (colour != nullptr && !color_type(colour)) return false;
  strip_rows_ = strip_rows;
  encode_type(ZOT_EncodeType::jpeg());
  loaded(true);
  return true;
}

bool ZOT_DecodeJPEGEngine::initiate(ZOT_InputStorage*, const ZOT_JPEGInfo*, ZOT_DstBuffer*, uint32_t, bool) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodeJPEGEngine::initiate()");
    return false;
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJPEGEngine::initiate()");
  return false;
}

}  // namespace zot

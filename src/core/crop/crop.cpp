// Raw images are cut by lines, then by columns; run-length images in one engine.
#include "core/crop/crop.h"

#include "core/crop/cropheight.h"
#include "core/crop/cropqvrle.h"
#include "core/crop/cropwidth.h"
#include "core/operation/appendengine.h"

namespace zot {

ZOT_Engine* ZOT_Crop::engine(ZOT_Engine* source, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Crop::engine()");
    return nullptr;
  }
  if (source->header()->encode_type() == ZOT_EncodeType::qv_rle()) {
    ZOT_CropQVRLE runs(manager());
    return runs.engine(source, x, y, width, height);
  }
  ZOT_CropHeight rows(manager());
  ZOT_Engine* cut = rows.engine(source, y, height);
  ZOT_CropWidth columns(manager());
  return columns.engine(cut, x, width);
}

}  // namespace zot

// Whole-byte samples, raw bilevel lines and run-length lines each have their own rotation.
#include "core/rotate/rotate90.h"

#include "core/operation/appendengine.h"
#include "core/rotate/rotate90_1.h"
#include "core/rotate/rotate90_8xn.h"
#include "core/rotate/rotate90qvrle.h"

namespace zot {

namespace {
// Source lines per band: 200 x 200 tiles for whole-byte samples, 64-line bands for bilevel lines.
constexpr uint32_t kBlockLines8xN = 200;
constexpr uint32_t kBlockLines1 = 64;
}  // namespace

ZOT_Engine* ZOT_Rotate90::engine(ZOT_Engine* source, int32_t angle) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Rotate90::engine()");
    return nullptr;
  }
  const ZOT_Header* h = source->header();
  // Every raster that is not 1-bit goes to the whole-byte rotation, which refuses what it cannot turn.
  if (h->bits_per_sample() != 1) {
    ZOT_Rotate90_8xN bytes(manager());
    return bytes.engine(source, angle, kBlockLines8xN);
  }
  if (h->encode_type() == ZOT_EncodeType::raw()) {
    ZOT_Rotate90_1 bilevel(manager());
    return bilevel.engine(source, angle, kBlockLines1);
  }
  if (h->encode_type() == ZOT_EncodeType::qv_rle()) {
    ZOT_Rotate90QVRLE runs(manager());
    return runs.engine(source, angle);
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_Rotate90::engine()");
  return nullptr;
}

}  // namespace zot

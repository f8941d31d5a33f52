// The input check shared by the joining engines.
#include "core/align/alignengine.h"

#include "framework/manager/manager.h"

namespace zot {

bool ZOT_AlignEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                               ZOT_DstBuffer* dst) {
  // The base class check runs first, and its failure is passed on without a further report from
  // here.
  if (!ZOT_MultiInputProcessEngine::initiate(headers, srcs, dst)) return false;
  const ZOT_Header* first = headers[0];
  // Only the first input is tested against the accepted formats: 1 bit with 3 samples fails, while
  // 8 bits passes with any sample count.
  bool fits =
      first->is_raw() &&
      (first->data_type() == ZOT_DataType::u_integer || first->data_type() == ZOT_DataType::s_integer) &&
      ((first->bits_per_sample() == 1 && first->samples_per_pixel() == 1) || first->bits_per_sample() == 8 ||
       first->bits_per_sample() == 16);
  // Comparing neighbours carries the first input's format through to the last. Widths and heights
  // are not compared here, so a derived engine must add its own size rules.
  for (std::size_t i = 1; fits && i < headers.size(); ++i) {
    const ZOT_Header* a = headers[i - 1];
    const ZOT_Header* b = headers[i];
    fits = b->is_raw() && b->data_type() == a->data_type() && b->bits_per_sample() == a->bits_per_sample() &&
           b->samples_per_pixel() == a->samples_per_pixel() && b->color_type() == a->color_type() &&
           b->palette() == a->palette();
  }
  if (!fits) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_AlignEngine::initiate()");
    return false;
  }
  return true;
}

}  // namespace zot

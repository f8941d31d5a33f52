// The JBIG page check for the TIFF-FX information.
#include "qvextension/jbig/validatejbigstrip.h"

#include "framework/io/bitreverseinput.h"
#include "framework/manager/manager.h"
#include "qvextension/jbig/jbiginfo.h"

namespace zot {

bool validate_jbig_strip(ZOT_Manager* manager, ZOT_InputStorage* file, uint32_t strip_offset, bool fill_order_2,
                         uint32_t image_width, uint32_t image_length) {
  if (file == nullptr) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, "ZOT_TIFFFXInfo::validate_jbig()");
    return false;
  }
  const int64_t position = file->position();
  if (!file->seek(strip_offset) || file->position() != strip_offset) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_io,
               "ZOT_TIFFFXInfo::validate_jbig() - couldn't move to strip_offsets position.");
    file->seek(position);
    return false;
  }
  ZOT_InputStorage* input = file;
  ZOT_BitReverseInput* reversed = nullptr;
  if (fill_order_2) {
    reversed = ZOT_BitReverseInput::create(manager, file);
    if (reversed == nullptr) {
      ZOT_REPORT(manager, ZOT_StatusCode::error_io,
                 "ZOT_TIFFFXInfo::validate_jbig() - couldn't create BitReverseInputStorage.");
      file->seek(position);
      return false;
    }
    input = reversed;
  }
  ZOT_JBIGInfo info(manager);
  bool ok = info.load(input);
  if (reversed != nullptr) reversed->release();
  if (ok && (info.p() != 1 || info.width() != image_width)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_attribute,
               "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image does not fit the page.");
    ok = false;
  } else if (ok && info.height() != image_length) {
    ZOT_REPORT(manager, ZOT_StatusCode::warning_invalid_attribute,
               "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image and the page differ in height.");
  }
  if (!file->seek(position)) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_io,
               "ZOT_TIFFFXInfo::validate_jbig() - couldn't move back to original position.");
    return false;
  }
  return ok;
}

}  // namespace zot

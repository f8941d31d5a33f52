// The JPEG strip parameters and their share of the page's tables.
#include "core/jpeg/decodejpegoption.h"

#include "framework/base/create.h"

namespace zot {

ZOT_DecodeJPEGOption::ZOT_DecodeJPEGOption(ZOT_Manager* manager, const ZOT_JPEGTableInfo* tables,
                                           int32_t strip_rows, int32_t scale)
    : ZOT_DecodeOption(manager), strip_rows_(strip_rows), scale_(scale) {
  if (tables == nullptr) return;
  tables_ = construct<ZOT_JPEGTableInfo>(manager);
  if (tables_ != nullptr) tables_->assign(*tables);
}

ZOT_DecodeJPEGOption::~ZOT_DecodeJPEGOption() {
  if (tables_ != nullptr) tables_->release();
}

}  // namespace zot

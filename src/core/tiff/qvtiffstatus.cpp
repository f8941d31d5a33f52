// In-house TIFF codes to status words.
#include "core/tiff/qvtiffstatus.h"

#include "framework/manager/manager.h"

namespace zot {

void ZOT_QVTIFFStatus::report(const char* text) const {
  // Stands for each code the switch does not list: nothing here tests for success, so a call with
  // such a code still reports a general error.
  ZOT_StatusCode word = ZOT_StatusCode::error;
  switch (code) {
    case QVTIFF_Status::too_large:
    case QVTIFF_Status::too_many_entries:
      word = ZOT_StatusCode::error_unsupported;
      break;
    case QVTIFF_Status::bad_byte_order:
    case QVTIFF_Status::no_memory:
      // Returns instead of breaking, since a break would go on to the report below and add a
      // second one to the caller's.
      return;
    case QVTIFF_Status::bad_entry:
      word = ZOT_StatusCode::error_invalid_attribute;
      break;
    case QVTIFF_Status::out_of_range:
    case QVTIFF_Status::io_failure:
      word = ZOT_StatusCode::error_corrupt_data;
      break;
    case QVTIFF_Status::not_available:
      word = ZOT_StatusCode::error_invalid_argument;
      break;
    default:
      break;
  }
  ZOT_REPORT(manager_, word, text);
}

}  // namespace zot

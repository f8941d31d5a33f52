// The result codes of the exported interface: the mapping of library status words, and the guard that
// turns anything thrown inside an export into a code so that no exception crosses the C boundary.
#pragma once

#include <cstdint>
#include <new>

#include "framework/base/status.h"
#include "zot_interface.h"

namespace zot {

// Exact equality on the status word; warnings other than damaged data and unlisted errors give 3.
constexpr ZOTIFResult status_result(uint32_t status) {
  switch (status) {
    case 0x00000000u:
      return ZOTIF_OK;
    case 0x80400000u:
      return ZOTIF_BAD_ATTRIBUTES;
    case 0x40800000u:
      return ZOTIF_DAMAGED_DATA;
    case 0x80020000u:
      return ZOTIF_CANNOT_OPEN;
    case 0x80100000u:
      return ZOTIF_UNKNOWN_FORMAT;
    case 0x80200000u:
      return ZOTIF_BAD_VALUE;
    default:
      return ZOTIF_ERROR;
  }
}

// The result of a step that failed after its report: the mapped first error, never 0.
inline ZOTIFResult failure_result(uint32_t status) {
  ZOTIFResult r = status_result(status);
  return r == ZOTIF_OK ? ZOTIF_ERROR : r;
}

constexpr uint32_t status_word(ZOT_StatusCode code) {
  return static_cast<uint32_t>(code.value());
}

// The code of a page that could not be read or rendered. Where the first status names the cause, the
// caller hears it: damaged data 9 (also when damaged data was passed over with a warning and the page
// then fell short), a page the library does not handle 10, a memory shortage 25. Other words keep their
// own codes (an input/output failure 5, an invalid attribute 8), and 3 stays for failures that name
// nothing.
inline ZOTIFResult page_failure_result(uint32_t status) {
  switch (status) {
    case status_word(ZOT_StatusCode::error_no_memory):
      return ZOTIF_NO_MEMORY;
    case status_word(ZOT_StatusCode::error_corrupt_data):
    case status_word(ZOT_StatusCode::warning_corrupt_data):
      return ZOTIF_DAMAGED_DATA;
    case status_word(ZOT_StatusCode::error_unknown_format):
    case status_word(ZOT_StatusCode::error_unsupported):
      return ZOTIF_UNKNOWN_FORMAT;
    default:
      return failure_result(status);
  }
}

// The code of a page whose directory cannot be loaded: 10, or 25 when memory ran out on the way.
inline ZOTIFResult page_load_result(uint32_t status) {
  return status == status_word(ZOT_StatusCode::error_no_memory) ? ZOTIF_NO_MEMORY : ZOTIF_UNKNOWN_FORMAT;
}

// Runs an export's body: a status record thrown into it answers its mapped code, anything else
// `otherwise` (3, or 25 for image creation, whose body frees its own bytes on the way out).
template <class Body>
ZOTIFResult guarded_export(ZOTIFResult otherwise, Body body) noexcept {
  try {
    return body();
  } catch (const ZOT_Status& status) {
    return status_result(static_cast<uint32_t>(status.code().value()));
  } catch (...) {
    return otherwise;
  }
}

}  // namespace zot

// The first-error rule, under the handler's own lock so reports from other threads are ordered.
#include "framework/manager/firsterrorhandler.h"

#include <mutex>

namespace zot {

void ZOT_FirstErrorHandler::error(ZOT_StatusCode code, const char* function, const char* file, int32_t line) {
  if (code.is_success()) return;
  std::lock_guard<sys::PlainMutex> hold(mutex_);
  ZOT_StatusCode held = held_.code();
  if (held.is_error()) return;
  if (held.is_success() || (held.is_warning() && code.is_error())) {
    held_ = ZOT_Status(manager_, code, function, file, line);
  }
}

void ZOT_FirstErrorHandler::reset() {
  std::lock_guard<sys::PlainMutex> hold(mutex_);
  held_ = ZOT_Status(manager_);
}

}  // namespace zot

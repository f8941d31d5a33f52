// The interface version gate that every engine's initiate passes first, reporting with its own text.
#pragma once

#include "framework/base/statuscode.h"
#include "framework/manager/manager.h"

namespace zot {

inline bool version_gate(ZOT_Manager* manager, const char* text, const char* file, int line) {
  if (is_compatible_version(ZOT_INTERFACE_VERSION)) return true;
  manager->error(ZOT_StatusCode::error_version, text, file, line);
  return false;
}

}  // namespace zot

// True when the library's interface version is the one this engine was built for; otherwise reports
// 0x80040000 with `text` and the calling file and line.
#define ZOT_VERSION_GATE(manager, text) ::zot::version_gate((manager), (text), __FILE__, __LINE__)

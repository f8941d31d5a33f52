// Status records keep at most 255 characters of each text and only the file name of the source path.
#include "framework/base/status.h"

#include <cstring>

namespace zot {
namespace {

// Fills status records, cutting each text to fit its fixed array. The constructors and the
// assignment pass their texts through this helper, which turns null into an empty string and
// always writes the terminator, so a record keeps no pointer to its caller's strings.
void copy_text(char* dst, const char* src) {
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  std::size_t n = strnlen(src, ZOT_Status::kTextSize - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

const char* last_component(const char* path) {
  if (path == nullptr) return nullptr;
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  // The later separator wins, so dir/sub\x.cpp gives x.cpp; a path with neither is returned whole.
  const char* sep = slash > back ? slash : back;
  return sep != nullptr ? sep + 1 : path;
}

}  // namespace

ZOT_Status::ZOT_Status(ZOT_Manager* manager) : ZOT_Utility(manager) {}

ZOT_Status::ZOT_Status(ZOT_Manager* manager, ZOT_StatusCode code, const char* function, const char* file,
                       int32_t line)
    : ZOT_Utility(manager), code_(code), line_(line) {
  copy_text(function_, function);
  copy_text(file_, last_component(file));
}

// The base copy takes over the manager; the assignment then fills in the rest and leaves the
// manager alone.
ZOT_Status::ZOT_Status(const ZOT_Status& other) : ZOT_Utility(other) { *this = other; }

ZOT_Status& ZOT_Status::operator=(const ZOT_Status& other) {
  if (this == &other) return *this;
  code_ = other.code_;
  copy_text(function_, other.function_);
  copy_text(file_, other.file_);
  line_ = other.line_;
  return *this;
}

}  // namespace zot

// Status records with texts owned through the library's allocator.
#include "lib/qvccitt/qvccittbase.h"

#include <cstring>

namespace zot {

QVCCITTBase::Status::Status(const Status& other)
    : code(other.code), position(other.position), allocator_(other.allocator_) {
  // text_ is still null from its member initialiser, so text() has nothing to free and simply
  // makes a separate copy.
  text(other.text_);
}

QVCCITTBase::Status& QVCCITTBase::Status::operator=(const Status& other) {
  // text() frees the old buffer before reading its argument, so self-assignment would copy from
  // freed memory. allocator_ stays unchanged, because it owns the current text.
  if (&other == this) return *this;
  code = other.code;
  position = other.position;
  text(other.text_);
  return *this;
}

QVCCITTBase::Status::~Status() {
  qvccitt_free(allocator_, text_);
}

void QVCCITTBase::Status::text(const char* value) {
  qvccitt_free(allocator_, text_);
  text_ = nullptr;
  if (value == nullptr) return;
  std::size_t n = std::strlen(value) + 1;
  text_ = static_cast<char*>(qvccitt_allocate(allocator_, n));
  if (text_ != nullptr) std::memcpy(text_, value, n);
}

}  // namespace zot

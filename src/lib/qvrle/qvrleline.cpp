// Copying run-length lines within the capacity of the receiving storage.
#include "lib/qvrle/qvrleline.h"

#include <cstring>

namespace zot {

bool QVRLELine::assign(const QVRLELine& other) {
  if (&other == this) return true;
  if (other.size_ < 0 || other.size_ > capacity_) {
    size_ = 0;
    status_ = -1;
    return false;
  }
  if (other.size_ > 0)
    std::memcpy(boundaries_, other.boundaries_, sizeof(int) * static_cast<size_t>(other.size_));
  size_ = other.size_;
  status_ = 1;
  return true;
}

}  // namespace zot

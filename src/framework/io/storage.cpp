// Default positioning of input and output storages in terms of move, size and the two ends.
#include <algorithm>

#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"

namespace zot {

bool ZOT_InputStorage::at_end() {
  int64_t s = size();
  return s == 0 || position() == s;
}

bool ZOT_InputStorage::seek(int64_t pos) {
  int64_t p = std::min(pos, size());
  if (!to_begin()) return false;
  if (p < 0) return false;
  return move(p) == p;
}

bool ZOT_InputStorage::seek_from_end(int64_t offset) {
  int64_t o = std::max(offset, -size());
  if (!to_end()) return false;
  return move(o) == o;
}

int64_t ZOT_InputStorage::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0) return 0;
  int64_t saved = position();
  if (saved < 0) return 0;
  int64_t got = 0;
  if (seek(pos) && position() == pos) got = read(data, n);
  seek(saved);
  return got;
}

// An output seek succeeds only when it lands on the target: a seek past the end stops at the size
// and answers false, so a caller that needs the target pads with move_filling.
bool ZOT_OutputStorage::seek(int64_t pos) {
  if (!to_begin()) return false;
  if (pos <= 0) return pos == 0;
  return move(pos) == pos;
}

bool ZOT_OutputStorage::seek_from_end(int64_t offset) {
  if (!to_end()) return false;
  if (offset >= 0) return offset == 0;
  return move(offset) == offset;
}

}  // namespace zot

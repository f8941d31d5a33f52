// One run-length line as an int array of run boundaries: start, end, start, end, ..., -1, -1, both
// ends inclusive. The storage is lent by the owner, with its capacity, and never freed by the line.
#pragma once

#include <cstdint>

#include "lib/qvrle/qvrle.h"

namespace zot {

class QVRLELine : public QVRLE {
 public:
  QVRLELine() = default;
  QVRLELine(int* boundaries, int capacity) : boundaries_(boundaries), capacity_(capacity) {}
  QVRLELine(const QVRLELine&) = delete;
  QVRLELine& operator=(const QVRLELine&) = delete;

  virtual void clear() {
    size_ = 0;
    status_ = 1;
  }
  ~QVRLELine() override = default;
  // Copies the other line's ints into this line's storage; a line that does not fit is refused
  // (status -1) and this line is left empty.
  virtual bool assign(const QVRLELine& other);

  // Lends new storage; the line becomes empty.
  void storage(int* boundaries, int capacity) {
    boundaries_ = boundaries;
    capacity_ = capacity;
    size_ = 0;
  }
  // Appends one pair; false (nothing written) when the storage is full.
  bool append(int start, int end) {
    if (size_ + 2 > capacity_) return false;
    boundaries_[size_] = start;
    boundaries_[size_ + 1] = end;
    size_ += 2;
    return true;
  }
  bool close() { return append(-1, -1); }

  int* boundaries() const { return boundaries_; }
  int size() const { return size_; }
  int capacity() const { return capacity_; }
  void size(int n) { size_ = n; }

 protected:
  int* boundaries_ = nullptr;
  int capacity_ = 0;
  int size_ = 0;
};

}  // namespace zot

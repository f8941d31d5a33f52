// The band worker of the right-angle rotations: turns one band of source lines, either into a tile
// (whole-byte samples) or straight into the output image (bilevel lines).
#pragma once

#include <cstdint>
#include <new>

#include "framework/manager/manager.h"

namespace zot {

template <class T>
class Rotate90Block {
 public:
  virtual ~Rotate90Block() = default;
  // Whole-byte workers: (source, source stride, tile, tile stride, columns, rows, channels), strides in
  // samples. Bilevel workers: (band, source stride, output position, output stride, width, lines, bit
  // offset), strides in bytes.
  virtual void rotate(const T* source, uint32_t source_stride, T* target, uint32_t target_stride,
                      uint32_t columns, uint32_t rows, uint32_t extra) = 0;

  // Only the bilevel clockwise worker reads it: its first band also clears the bytes it ORs into.
  bool first_band = true;
};

// A worker in the manager's memory, or null after the manager's report.
template <class W>
W* make_worker(ZOT_Manager* manager) {
  void* memory = manager->allocate(sizeof(W));
  return memory != nullptr ? ::new (memory) W() : nullptr;
}

template <class T>
void drop_worker(ZOT_Manager* manager, Rotate90Block<T>*& worker) {
  if (worker == nullptr) return;
  void* memory = dynamic_cast<void*>(worker);
  worker->~Rotate90Block();
  manager->deallocate(memory);
  worker = nullptr;
}

}  // namespace zot

// The in-house TIFF library's allocator over the request's manager.
#pragma once

#include <cstddef>

#include "lib/qvtiff/allocator.h"

namespace zot {

class ZOT_Manager;

class ZOT_QVTIFFAllocator final : public QVTIFF_Allocator {
 public:
  explicit ZOT_QVTIFFAllocator(ZOT_Manager* manager) : manager_(manager) {}

  void* allocate(std::size_t bytes) override;
  void free(void* memory) override;

 private:
  ZOT_Manager* manager_;
};

}  // namespace zot

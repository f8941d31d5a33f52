// A dense matrix of coefficients in manager memory, row-major; reading outside it yields 0.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/manager/manager.h"

namespace zot {

template <class T>
class ZOT_Matrix : public ZOT_Utility {
 public:
  explicit ZOT_Matrix(ZOT_Manager* manager) : ZOT_Utility(manager) {}
  ZOT_Matrix(const ZOT_Matrix&) = delete;
  ZOT_Matrix& operator=(const ZOT_Matrix&) = delete;
  ~ZOT_Matrix() override {
    if (data_ != nullptr) manager()->deallocate(data_);
  }

  // rows x columns elements, all 0. On allocation failure the matrix becomes 0 x 0 and the manager has
  // reported.
  bool resize(uint32_t rows, uint32_t columns) {
    const uint64_t count = uint64_t{rows} * columns;
    if (count != uint64_t{rows_} * columns_ || data_ == nullptr) {
      if (data_ != nullptr) manager()->deallocate(data_);
      data_ = count != 0 ? static_cast<T*>(manager()->allocate(count * sizeof(T))) : nullptr;
      if (data_ == nullptr) {
        rows_ = columns_ = 0;
        return count == 0;
      }
    }
    rows_ = rows;
    columns_ = columns;
    for (uint64_t i = 0; i < count; ++i) data_[i] = T();
    return true;
  }

  T at(uint32_t i, uint32_t j) const {
    return i < rows_ && j < columns_ && data_ != nullptr ? data_[uint64_t{i} * columns_ + j] : T();
  }
  void set(uint32_t i, uint32_t j, T value) {
    if (i < rows_ && j < columns_ && data_ != nullptr) data_[uint64_t{i} * columns_ + j] = value;
  }

  uint32_t rows() const { return rows_; }
  uint32_t columns() const { return columns_; }
  const T* data() const { return data_; }

 private:
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  T* data_ = nullptr;
};

}  // namespace zot

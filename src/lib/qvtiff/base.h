// Base of every in-house TIFF object that allocates: the allocator it uses and its own status.
#pragma once

#include "lib/qvtiff/allocator.h"
#include "lib/qvtiff/basictypes.h"

namespace zot {

class QVTIFF_Base : public QVTIFF_BasicTypes {
 public:
  // Without an allocator the object uses the shared default allocator.
  explicit QVTIFF_Base(QVTIFF_Allocator* allocator = nullptr)
      : allocator_(allocator != nullptr ? allocator : &QVTIFF_DefaultAllocator::shared()) {}
  QVTIFF_Base(const QVTIFF_Base&) = delete;
  QVTIFF_Base& operator=(const QVTIFF_Base&) = delete;

  QVTIFF_Allocator& allocator() const { return *allocator_; }
  QVTIFF_Status& status() { return status_; }
  const QVTIFF_Status& status() const { return status_; }

 private:
  QVTIFF_Allocator* allocator_;
  QVTIFF_Status status_;
};

}  // namespace zot

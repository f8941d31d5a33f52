// Makes the tag object that stores the values of a TIFF field type.
#pragma once

#include <cstdint>

#include "lib/qvtiff/base.h"
#include "lib/qvtiff/tag.h"

namespace zot {

class QVTIFF_TagFactory : public QVTIFF_Base {
 public:
  using QVTIFF_Base::QVTIFF_Base;

  // A new tag in the factory allocator's memory; null when it cannot be allocated or the type is
  // above 13. Type 0 (unknown) gets a byte tag.
  QVTIFF_Tag* create(uint16_t tag_number, uint16_t type);
};

}  // namespace zot

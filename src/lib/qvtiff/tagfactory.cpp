// Field type to tag class: bytes, 16-bit, 32-bit, both rationals and doubles.
#include "lib/qvtiff/tagfactory.h"

#include <new>

namespace zot {
namespace {

// Allocation and construction are separate steps: the tag is built by placement new in memory from
// the allocator, so it must end through release(), not delete. A failed allocation returns before
// any constructor runs.
template <class V>
QVTIFF_Tag* make(QVTIFF_Allocator& allocator, uint16_t tag_number, uint16_t type) {
  void* memory = qvtiff_allocate(allocator, sizeof(QVTIFF_Tag_T<V>));
  if (memory == nullptr) return nullptr;
  return ::new (memory) QVTIFF_Tag_T<V>(&allocator, tag_number, type);
}

}  // namespace

QVTIFF_Tag* QVTIFF_TagFactory::create(uint16_t tag_number, uint16_t type) {
  switch (type) {
    // The class is picked by element width, and the type number goes along so that tags sharing a
    // class still differ in type(). One-byte elements let up to four values fit in the entry
    // itself.
    case QVTIFF_TYPE_UNKNOWN:
    case QVTIFF_TYPE_BYTE:
    case QVTIFF_TYPE_ASCII:
    case QVTIFF_TYPE_SBYTE:
    case QVTIFF_TYPE_UNDEFINED:
      return make<unsigned char>(allocator(), tag_number, type);
    case QVTIFF_TYPE_SHORT:
    case QVTIFF_TYPE_SSHORT:
      return make<unsigned short>(allocator(), tag_number, type);
    case QVTIFF_TYPE_LONG:
    case QVTIFF_TYPE_SLONG:
    case QVTIFF_TYPE_FLOAT:
    case QVTIFF_TYPE_IFD:
      return make<unsigned int>(allocator(), tag_number, type);
    // One rational already takes 8 bytes, so its values lie outside the 4-byte entry field.
    case QVTIFF_TYPE_RATIONAL:
      return make<QVTIFF_Rational_T<unsigned int>>(allocator(), tag_number, type);
    case QVTIFF_TYPE_SRATIONAL:
      return make<QVTIFF_Rational_T<int>>(allocator(), tag_number, type);
    case QVTIFF_TYPE_DOUBLE:
      return make<double>(allocator(), tag_number, type);
    default:
      return nullptr;
  }
}

}  // namespace zot

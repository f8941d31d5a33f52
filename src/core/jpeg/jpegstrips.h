// The separately coded strips after the first of an old-style TIFF JPEG stream, each read from a storage
// of its own that is made when the decoder reaches it.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_InputStorage;

class ZOT_JPEGStrips : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  // The strips after the first.
  virtual uint32_t count() const = 0;
  // The bytes of strip `strip` (1 for the second strip of the page, up to count()).
  virtual int64_t size(uint32_t strip) const = 0;
  // A new storage at the first byte of strip `strip`, which the caller releases; null after a report.
  virtual ZOT_InputStorage* open(uint32_t strip) = 0;
};

}  // namespace zot

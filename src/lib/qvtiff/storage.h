// The in-house TIFF library's abstract byte storages with 32-bit positions; adapters bind them to the
// library's storages.
#pragma once

#include <cstdint>

#include "lib/qvtiff/base.h"

namespace zot {

class QVTIFF_Storage : public QVTIFF_Base {
 public:
  using QVTIFF_Base::QVTIFF_Base;

  // The position reached, which a caller compares with the one it asked for.
  virtual uint32_t seek(uint32_t position) = 0;
  virtual uint32_t position() = 0;
  virtual bool is_open() = 0;
};

class QVTIFF_InputStorage : public QVTIFF_Storage {
 public:
  using QVTIFF_Storage::QVTIFF_Storage;

  // The number of bytes read.
  virtual uint32_t read(void* buffer, uint32_t n) = 0;
  virtual bool get(unsigned char& byte) {
    char c;
    if (!get(c)) return false;
    byte = static_cast<unsigned char>(c);
    return true;
  }
  // One byte; false at the end of the data.
  virtual bool get(char& byte) = 0;
};

class QVTIFF_OutputStorage : public QVTIFF_Storage {
 public:
  using QVTIFF_Storage::QVTIFF_Storage;

  virtual bool put(unsigned char byte) { return put(static_cast<char>(byte)); }
  // One byte; false when it cannot be written.
  virtual bool put(char byte) = 0;
  // n bytes, in one write where the storage can: a directory of many strips holds long arrays. False
  // unless all were written.
  virtual bool put_bytes(const void* bytes, uint32_t n) {
    const char* p = static_cast<const char*>(bytes);
    for (uint32_t i = 0; i < n; ++i) {
      if (!put(p[i])) return false;
    }
    return true;
  }
};

}  // namespace zot

// The in-house TIFF library's input storage over one of the library's input storages (held, not owned).
#pragma once

#include <cstdint>

#include "lib/qvtiff/storage.h"

namespace zot {

class ZOT_InputStorage;

class ZOT_QVTIFFInputStorage final : public QVTIFF_InputStorage {
 public:
  explicit ZOT_QVTIFFInputStorage(ZOT_InputStorage* storage) : storage_(storage) {}

  // Positions are TIFF offsets: 32 bits, those with bit 31 set standing for negative ones.
  uint32_t seek(uint32_t position) override;
  uint32_t position() override;
  bool is_open() override;
  uint32_t read(void* buffer, uint32_t n) override;
  using QVTIFF_InputStorage::get;
  bool get(char& byte) override;

 private:
  ZOT_InputStorage* storage_;
};

}  // namespace zot

// The in-house TIFF library's output storage over one of the library's output storages (held, not
// owned).
#pragma once

#include <cstdint>

#include "lib/qvtiff/storage.h"

namespace zot {

class ZOT_OutputStorage;

class ZOT_QVTIFFOutputStorage final : public QVTIFF_OutputStorage {
 public:
  explicit ZOT_QVTIFFOutputStorage(ZOT_OutputStorage* storage) : storage_(storage) {}

  // The position when the storage reached it, else 0.
  uint32_t seek(uint32_t position) override;
  uint32_t position() override;
  bool is_open() override;
  using QVTIFF_OutputStorage::put;
  bool put(char byte) override;
  bool put_bytes(const void* bytes, uint32_t n) override;

 private:
  ZOT_OutputStorage* storage_;
};

}  // namespace zot

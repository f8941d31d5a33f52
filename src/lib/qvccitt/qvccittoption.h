// Decoder options of the CCITT library: whether the data may end with RTC or EOFB, uncompressed mode
// (always refused), byte-aligned lines, and per scheme the EOL flag (MH) or the K parameter (MR).
#pragma once

#include <cstdint>

#include "lib/qvccitt/qvccittallocator.h"

namespace zot {

class QVCCITTOption : public QVCCITTBasicTypes {
 public:
  ~QVCCITTOption() override = default;
  uint8_t end_code = 1;
  uint8_t uncompressed = 0;
  uint8_t byte_aligned = 0;
};

class QVMHOption : public QVCCITTOption {
 public:
  uint8_t eol = 1;
};

class QVMROption : public QVCCITTOption {
 public:
  int32_t k = 4;
};

class QVMMROption : public QVCCITTOption {};

}  // namespace zot

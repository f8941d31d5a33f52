// Modified Huffman (T.4 one-dimensional) decoding: EOLs before lines or byte-aligned lines without
// them, resynchronisation at the next EOL after a bad line, and RTC at the end of the page.
#pragma once

#include "lib/qvccitt/qvccittdecoder.h"
#include "lib/qvccitt/qvccittoption.h"

namespace zot {

class QVMHDecoder : public QVCCITTDecoder {
 public:
  // Without an option: end_code 1, uncompressed 0, byte_aligned 0, eol 1. Uncompressed mode gives -9.
  QVMHDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMHOption* option,
              QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler);
  ~QVMHDecoder() override;

  const QVMHOption& option() const { return option_; }

 protected:
  bool decode_changes() override;

 private:
  QVMHOption option_;
  QVCCITT1DLineDecoderMH* one_d_ = nullptr;
};

}  // namespace zot

// Modified READ (T.4 two-dimensional) decoding: each line follows an EOL whose tag bit says whether it
// is coded alone or against the line above; after a bad line decoding resumes at the next EOL that
// starts a one-dimensional line.
#pragma once

#include "lib/qvccitt/qvccittdecoder.h"
#include "lib/qvccitt/qvccittoption.h"

namespace zot {

class QVMRDecoder : public QVCCITTDecoder {
 public:
  // Without an option: end_code 1, uncompressed 0, byte_aligned 0, k 4. Uncompressed mode gives -9.
  QVMRDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMROption* option,
              QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler);
  ~QVMRDecoder() override;

  const QVMROption& option() const { return option_; }

 protected:
  bool decode_changes() override;
  void reset_reference() override { reference_.clear(); }

 private:
  QVMROption option_;
  QVCCITT1DLineDecoderMR* one_d_ = nullptr;
  QVCCITT2DLineDecoder* two_d_ = nullptr;
  QVCCITTReferenceLine reference_;
};

}  // namespace zot

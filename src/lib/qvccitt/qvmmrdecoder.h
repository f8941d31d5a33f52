// Modified modified READ (T.6) decoding: every line coded against the line above, the first against an
// all-white line, and EOFB at the end of the data.
#pragma once

#include "lib/qvccitt/qvccittdecoder.h"
#include "lib/qvccitt/qvccittoption.h"

namespace zot {

class QVMMRDecoder : public QVCCITTDecoder {
 public:
  // Without an option: end_code (EOFB) 1, uncompressed 0, byte_aligned 0. Uncompressed mode gives -9.
  QVMMRDecoder(DataInStream* stream, uint32_t width, uint32_t height, const QVMMROption* option,
               QVCCITTAllocator* allocator, QVCCITTStatusHandler* handler);
  ~QVMMRDecoder() override;

  const QVMMROption& option() const { return option_; }

 protected:
  bool decode_changes() override;
  void reset_reference() override { reference_.clear(); }

 private:
  QVMMROption option_;
  QVCCITT2DLineDecoder* two_d_ = nullptr;
  QVCCITTReferenceLine reference_;
};

}  // namespace zot

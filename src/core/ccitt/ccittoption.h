// Option records of the CCITT decoders: the end-of-page code, uncompressed mode (always 0), byte-aligned
// lines, and the MH EOL flag or the MR K parameter; the records the creators hold combine them with
// the decoder option base.
#pragma once

#include <cstdint>

#include "core/ccitt/decode.h"
#include "lib/qvccitt/qvccittoption.h"

namespace zot {

class ZOT_CCITTOption {
 public:
  virtual ~ZOT_CCITTOption() = default;

  // The data may end with RTC (MH, MR) or EOFB (MMR); the decoder looks for it when a line fails.
  bool rtc() const { return rtc_ != 0; }
  bool eofb() const { return rtc_ != 0; }
  bool uncompressed() const { return uncompressed_ != 0; }
  // Every coded line begins on a byte boundary.
  bool byte_aligned() const { return byte_aligned_ != 0; }
  void rtc(bool v) { rtc_ = v ? 1 : 0; }
  void eofb(bool v) { rtc_ = v ? 1 : 0; }
  void uncompressed(bool v) { uncompressed_ = v ? 1 : 0; }
  void byte_aligned(bool v) { byte_aligned_ = v ? 1 : 0; }

 protected:
  uint8_t rtc_ = 1;
  uint8_t uncompressed_ = 0;
  uint8_t byte_aligned_ = 0;
};

class ZOT_CCITTMHOption : public ZOT_CCITTOption {
 public:
  // Lines are preceded by EOLs, and a bad line is skipped to the next EOL.
  bool eol() const { return eol_ != 0; }
  void eol(bool v) { eol_ = v ? 1 : 0; }

 protected:
  uint8_t eol_ = 1;
};

class ZOT_CCITTMROption : public ZOT_CCITTOption {
 public:
  // Carried for writers; MR decoding takes each line's coding from its tag bit.
  int32_t k() const { return k_; }
  void k(int32_t v) { k_ = v; }

 protected:
  int32_t k_ = 4;
};

class ZOT_CCITTMMROption : public ZOT_CCITTOption {};

// rtc 1, uncompressed 0, byte_aligned 0, eol 1 until set field by field.
class ZOT_DecodeMHOption : public ZOT_DecodeOption, public ZOT_CCITTMHOption {
 public:
  explicit ZOT_DecodeMHOption(ZOT_Manager* manager) : ZOT_DecodeOption(manager) {}
};

class ZOT_DecodeMROption : public ZOT_DecodeOption, public ZOT_CCITTMROption {
 public:
  ZOT_DecodeMROption(ZOT_Manager* manager, bool rtc = true, bool byte_aligned = false, int32_t k = 4)
      : ZOT_DecodeOption(manager) {
    this->rtc(rtc);
    this->byte_aligned(byte_aligned);
    this->k(k);
  }
};

class ZOT_DecodeMMROption : public ZOT_DecodeOption, public ZOT_CCITTMMROption {
 public:
  ZOT_DecodeMMROption(ZOT_Manager* manager, bool eofb = true, bool byte_aligned = false)
      : ZOT_DecodeOption(manager) {
    this->eofb(eofb);
    this->byte_aligned(byte_aligned);
  }
};

// The CCITT library's option for a creator's option record; uncompressed mode is passed on as it is
// (the library refuses it).
QVMHOption library_option(const ZOT_CCITTMHOption& option);
QVMROption library_option(const ZOT_CCITTMROption& option);
QVMMROption library_option(const ZOT_CCITTMMROption& option);

}  // namespace zot

// The options of a JPEG encoder as far as the TIFF writer reads them: the chroma sampling of the
// stream it would write (the writer turns it into YCbCrSubSampling). Nothing here encodes JPEG.
#pragma once

#include <cstdint>

#include "core/ccitt/decode.h"

namespace zot {

// The option base of encoders; it travels through the same creator interface as decoder options.
class ZOT_EncodeOption : public ZOT_DecodeOption {
 public:
  using ZOT_DecodeOption::ZOT_DecodeOption;
};

class ZOT_EncodeJPEGAttributes {
 public:
  virtual ~ZOT_EncodeJPEGAttributes() = default;
  // Keeps at most 100; the value kept.
  virtual uint32_t quality(uint32_t value) = 0;
  virtual uint32_t quality() const = 0;
  // 0x111111 4:4:4, 0x211111 4:2:2, 0x221111 4:2:0, 0x411111 4:1:1.
  virtual void sampling(uint32_t code) = 0;
  virtual uint32_t sampling() const = 0;
};

class ZOT_EncodeJPEGOption : public ZOT_EncodeOption, public ZOT_EncodeJPEGAttributes {
 public:
  ZOT_EncodeJPEGOption(ZOT_Manager* manager, uint32_t quality, uint32_t sampling, uint32_t first = 0,
                       uint32_t second = 0)
      : ZOT_EncodeOption(manager),
        quality_(quality > 100 ? 100 : quality),
        sampling_(sampling),
        first_(first),
        second_(second) {}
  uint32_t quality(uint32_t value) override { return quality_ = value > 100 ? 100 : value; }
  uint32_t quality() const override { return quality_; }
  void sampling(uint32_t code) override { sampling_ = code; }
  uint32_t sampling() const override { return sampling_; }
  uint32_t first() const { return first_; }
  uint32_t second() const { return second_; }

 private:
  uint32_t quality_;
  uint32_t sampling_;
  uint32_t first_;
  uint32_t second_;
};

}  // namespace zot

// PackBits decoding in the pipeline: the creator that appends the decoding engine, and the engine
// that turns a strip's coded bytes into one raw row per execute.
#pragma once

#include <cstdint>

#include "core/ccitt/decode.h"
#include "framework/base/types.h"
#include "framework/engine/processengine.h"
#include "lib/qvpackbits/qvpackbitsdecoder.h"

namespace zot {

class ZOT_DecodePackBits : public ZOT_Decode {
 public:
  using ZOT_Decode::ZOT_Decode;
  ZOT_Engine* engine(ZOT_Engine* source) override;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::pack_bits(); }
};

class ZOT_DecodePackBitsEngine final : public ZOT_ProcessEngine {
 public:
  // Serves the coded bytes of the source buffer, one source unit at a time.
  class DecodeStream final : public ZOT_Object, public QVPackBitsDecoder::DataInStream {
   public:
    using ZOT_Object::ZOT_Object;
    bool initiate(ZOT_SrcBuffer* src);
    bool on_end() override;
    bool read(uint8_t* bytes, uint32_t n) override;
    bool get(uint8_t& byte) override;

   private:
    bool next_unit();

    ZOT_SrcBuffer* src_ = nullptr;
    uint8_t* unit_ = nullptr;
    uint32_t position_ = 0;
    uint32_t size_ = 0;
  };

  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
  bool on_end() override;

 private:
  DecodeStream* stream_ = nullptr;
  QVPackBitsDecoder* decoder_ = nullptr;
  uint32_t height_ = 0;
  uint32_t lines_done_ = 0;
};

}  // namespace zot

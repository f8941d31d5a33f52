// The Deflate decoder creator: appends the zlib decoding engine after the engine that delivers a
// strip's coded bytes (TIFF Compression 8 and 32946).
#pragma once

#include "core/ccitt/decode.h"
#include "framework/base/types.h"

namespace zot {

class ZOT_DecodeFlate : public ZOT_Decode {
 public:
  using ZOT_Decode::ZOT_Decode;
  ZOT_Engine* engine(ZOT_Engine* source) override;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::flate(); }
};

}  // namespace zot

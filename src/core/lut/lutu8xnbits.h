// Look-up tables on unsigned 8- and 16-bit samples: the creator and its engines.
#pragma once

#include "core/lut/lut8xnbitsengine.h"
#include "core/operation/versiongate.h"

namespace zot {

template <class In, class Out>
class ZOT_LutU8xNbitsEngine final : public ZOT_Lut8xNbitsEngine<In, Out> {
 public:
  using ZOT_Lut8xNbitsEngine<In, Out>::ZOT_Lut8xNbitsEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_LutData* lut,
                const ZOT_ColorType* colour) {
    if (!ZOT_VERSION_GATE(this->manager(), "ZOT_LutU8xNbitsEngine::initiate()")) return false;
    if (!this->initiate_lut(header, src, dst, lut, colour)) return false;
    if (header->data_type() != ZOT_DataType::u_integer) {
      ZOT_REPORT(this->manager(), ZOT_StatusCode::error_unsupported, "ZOT_LutU8xNbitsEngine::initiate()");
      return false;
    }
    return true;
  }
};

class ZOT_LutU8xNbits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // Appends the look-up engine; colour null keeps the source's colour type.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour);
};

}  // namespace zot

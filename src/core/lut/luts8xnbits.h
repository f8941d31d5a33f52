// Look-up tables on signed 8- and 16-bit samples: the creator and its engines. Entry 0 of each table
// belongs to the most negative sample value.
#pragma once

#include "core/lut/lut8xnbitsengine.h"
#include "core/operation/versiongate.h"

namespace zot {

template <class In, class Out>
class ZOT_LutS8xNbitsEngine final : public ZOT_Lut8xNbitsEngine<In, Out> {
 public:
  using ZOT_Lut8xNbitsEngine<In, Out>::ZOT_Lut8xNbitsEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_LutData* lut,
                const ZOT_ColorType* colour) {
    if (!ZOT_VERSION_GATE(this->manager(), "ZOT_LutS8xNbitsEngine::initiate()")) return false;
    this->offset_ = int32_t{1} << (8 * sizeof(In) - 1);
    if (!this->initiate_lut(header, src, dst, lut, colour)) return false;
    if (header->data_type() != ZOT_DataType::s_integer) {
      ZOT_REPORT(this->manager(), ZOT_StatusCode::error_unsupported, "ZOT_LutS8xNbitsEngine::initiate()");
      return false;
    }
    return true;
  }
};

class ZOT_LutS8xNbits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour);
};

}  // namespace zot

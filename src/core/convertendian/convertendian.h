// Byte-order reversal of every 16-, 32- or 64-bit sample of raw lines, and its creator.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

// T is the sample type: unsigned short, unsigned int or double.
template <class T>
class ZOT_ConvertEndianEngine final : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, int32_t little_endian);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  bool reverse_ = false;
};

extern template class ZOT_ConvertEndianEngine<unsigned short>;
extern template class ZOT_ConvertEndianEngine<unsigned int>;
extern template class ZOT_ConvertEndianEngine<double>;

class ZOT_ConvertEndian : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The source itself for samples of 8 bits or fewer, or when little_endian is 1.
  ZOT_Engine* engine(ZOT_Engine* source, int32_t little_endian);
};

}  // namespace zot

// The pass-through engine and the header-rewriting engine, with their creators.
#pragma once

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_NopEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
};

// Passes its input unchanged under another header (another size or colour type for raw data).
class ZOT_RewriteHeaderEngine final : public ZOT_NopEngine {
 public:
  using ZOT_NopEngine::ZOT_NopEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_Header* new_header);
};

class ZOT_Nop : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // A pass-through engine over a reader the caller already has.
  ZOT_Engine* engine(const ZOT_Header* header, ZOT_SrcBuffer* reader);
};

class ZOT_RewriteHeader : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source, const ZOT_Header* new_header);
};

}  // namespace zot

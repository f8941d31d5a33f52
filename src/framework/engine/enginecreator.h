// Base of every operation's front class: puts a newly made engine into the request's pipeline.
#pragma once

#include <framework/zot_vector>

#include "framework/base/root.h"

namespace zot {

class ZOT_Engine;
class ZOT_SrcBuffer;
class ZOT_DstBuffer;

class ZOT_EngineCreator : public ZOT_Utility {
 public:
  using ZOT_Utility::ZOT_Utility;

  // Registers the engine and binds its destination; on any failure releases what it was given.
  ZOT_Engine* connect_engine(ZOT_Engine* engine, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  ZOT_Engine* connect_engines(ZOT_Engine* engine, ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst);
};

}  // namespace zot

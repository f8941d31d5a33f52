// Area enlargement along one axis: each target pixel (line) is the part of the source under its
// projection, one source sample copied or two neighbours blended.
#pragma once

#include <cstdint>

#include "core/scale/scale_pp_engine.h"

namespace zot {

class ZOT_ScaleWidthPPE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, bool use_fixed);
};

class ZOT_ScaleHeightPPE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height, bool use_fixed);
};

// Per target pixel the first source pixel it covers and that pixel's share; the rest goes to the next.
template <class T, class R>
class ZOT_ScaleWidthPPEEngine : public ZOT_ScaleWidthPPEngine<T, R> {
 public:
  using ZOT_ScaleWidthPPEngine<T, R>::ZOT_ScaleWidthPPEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool execute() override;
};

// One weight per target line, worked out as the lines go; the window holds one source line.
template <class T, class R>
class ZOT_ScaleHeightPPEEngine : public ZOT_ScaleHeightPPEngine<T, R> {
 public:
  using ZOT_ScaleHeightPPEngine<T, R>::ZOT_ScaleHeightPPEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
  bool skip() override;
};

}  // namespace zot

// The scaling operations a caller appends to a pipeline: nearest neighbour, area (pixel projection)
// and cubic convolution to a target size in pixels, and the area family's width and height choosers.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

class ZOT_Scale : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, src itself when nothing had to be done, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height) = 0;
};

// Operations with fixed-point and double instances: fixed point for samples of 8 bits or fewer.
class ZOT_ScaleUsingFixedReal : public ZOT_Scale {
 public:
  using ZOT_Scale::ZOT_Scale;
  ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height) override;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed) = 0;
};

// Area scaling in both directions; a palette page is expanded to its colours first.
class ZOT_ScalePP : public ZOT_ScaleUsingFixedReal {
 public:
  using ZOT_ScaleUsingFixedReal::engine;
  using ZOT_ScaleUsingFixedReal::ZOT_ScaleUsingFixedReal;
  ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed) override;
};

// Cubic convolution in both directions (Keys kernel, coefficient -1 unless given); a palette page is
// expanded to its colours first.
class ZOT_ScaleCC : public ZOT_ScaleUsingFixedReal {
 public:
  static constexpr double default_coefficient = -1.0;

  using ZOT_ScaleUsingFixedReal::engine;
  using ZOT_ScaleUsingFixedReal::ZOT_ScaleUsingFixedReal;
  ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed) override;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed,
                             double cubic_coefficient);
  // The coefficient form has its own name: engine(src, w, h, x) would otherwise choose between a
  // bool and a double by the argument's type alone.
  virtual ZOT_Engine* engine_with_coefficient(ZOT_Engine* src, uint32_t width, uint32_t height,
                                              double cubic_coefficient);
};

// One area pass: nearest neighbour for a one-pixel source, enlargement, reduction by a non-integer
// ratio, or integer average reduction.
class ZOT_ScaleWidthPP : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, bool use_fixed);
};

class ZOT_ScaleHeightPP : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height, bool use_fixed);
};

}  // namespace zot

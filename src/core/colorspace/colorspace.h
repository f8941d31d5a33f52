// Colour-space conversion of raw unsigned images between the twelve colour types (gray, gray_reverse,
// lstar, s_rgb, adobe_rgb, ycbcr, hsl, icc_lab, itu_lab, cmy, xyz, cmyk) at 8 and 16 bits, and among
// the one-channel types at 1 bit: a plan is made, then executed as engines.
#pragma once

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_ColorSpace : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself when it already has the target colour type, or null after
  // a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_ColorType* colour);

  // True for the twelve colour types a conversion accepts.
  static bool is_convertible(const ZOT_ColorType* colour);
};

}  // namespace zot

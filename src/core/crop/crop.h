// Cropping to a rectangle (left column x, top line y, width, height), clipped to the image: the front
// that appends a row crop and a column crop, or the run-length crop.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

// The part of [start, start + length) that lies inside [0, size), for start < size. Compared as
// length > size - start, so a length near 2^32 that would wrap start + length is clipped as well.
constexpr uint32_t clipped_length(uint32_t start, uint32_t length, uint32_t size) {
  return length > size - start ? size - start : length;
}

class ZOT_Crop : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself when the rectangle covers the image, or null after a report
  // (a rectangle starting right of or below the image, or of width or height 0, among them).
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
};

}  // namespace zot

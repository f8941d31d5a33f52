// One execute step of an engine that turns each source unit (one line) into one output line.
#pragma once

#include <cstdint>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

// Takes a source line and a destination unit, runs build(in, out), commits line_bytes and gives the
// source line back. False when the source has no more lines or a buffer step fails.
template <class Build>
bool line_step(ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t line_bytes, Build&& build) {
  const uint8_t* in = src->get();
  if (in == nullptr) return false;
  uint8_t* out = dst->get();
  if (out == nullptr) {
    src->release_unit();
    return false;
  }
  build(in, out);
  bool in_released = src->release_unit();
  return dst->release(line_bytes) && in_released;
}

}  // namespace zot

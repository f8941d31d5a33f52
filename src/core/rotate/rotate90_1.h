// Rotation by right angles of raw bilevel images (1 bit, 1 sample per pixel): bands of source lines
// written by a worker straight into the output image, which is handed on whole.
#pragma once

#include <cstdint>

#include "core/rotate/rotate90block.h"
#include "core/rotate/rotate90planeengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Rotate90_1 : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself for a multiple of 360 degrees, or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source, int32_t angle, uint32_t block_lines);
};

// Clockwise: the band fills `lines` pixels of every output line from `bit offset` bits into the byte at
// the position, its first line at the right end. The byte holding the right end is ORed into (cleared
// first for the first band), the one holding the left end is overwritten: bands run from right to left.
class Rotate90Block1_90 final : public Rotate90Block<uint8_t> {
 public:
  void rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position, uint32_t target_stride,
              uint32_t width, uint32_t lines, uint32_t bit_offset) override;
};

// Half turn: output line j of the band is band line lines - 1 - j, mirrored.
class Rotate90Block1_180 final : public Rotate90Block<uint8_t> {
 public:
  void rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position, uint32_t target_stride,
              uint32_t width, uint32_t lines, uint32_t bit_offset) override;
};

// Counter-clockwise: source column i goes to output line width - 1 - i; the band's lines become
// consecutive pixels from the (byte-aligned) position on, 0 bits after the last.
class Rotate90Block1_270 final : public Rotate90Block<uint8_t> {
 public:
  void rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position, uint32_t target_stride,
              uint32_t width, uint32_t lines, uint32_t bit_offset) override;
};

class ZOT_Rotate90_1Engine final : public ZOT_Rotate90PlaneEngine {
 public:
  using ZOT_Rotate90PlaneEngine::ZOT_Rotate90PlaneEngine;
  ~ZOT_Rotate90_1Engine() override;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, int32_t angle,
                uint32_t block_lines);
  bool on_end() override;

 private:
  void turn_band(const uint8_t* band, uint32_t first_line, uint32_t lines, uint8_t* plane) override;

  Rotate90Block<uint8_t>* worker_ = nullptr;
};

}  // namespace zot

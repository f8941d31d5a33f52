// Rotation by right angles of raw images with 8- or 16-bit samples, any number per pixel: bands of
// source lines turned tile by tile into the output image, which is handed on whole.
#pragma once

#include <cstdint>

#include "core/rotate/rotate90block.h"
#include "core/rotate/rotate90planeengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Rotate90_8xN : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself for a multiple of 360 degrees, or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source, int32_t angle, uint32_t block_lines);
};

// Tile row x, tile column rows - 1 - y <- source line y, pixel x.
template <class T>
class Rotate90Block8xN90 final : public Rotate90Block<T> {
 public:
  void rotate(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride, uint32_t columns,
              uint32_t rows, uint32_t channels) override;
};

// Tile row columns - 1 - x, tile column y <- source line y, pixel x.
template <class T>
class Rotate90Block8xN270 final : public Rotate90Block<T> {
 public:
  void rotate(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride, uint32_t columns,
              uint32_t rows, uint32_t channels) override;
};

// T is uint8_t or uint16_t: samples are moved, never interpreted, so signed samples share them. The half
// turn reads one line at a time, the quarter turns bands of block_lines lines, each turned tile by tile.
template <class T>
class ZOT_Rotate90_8xNEngine final : public ZOT_Rotate90PlaneEngine {
 public:
  using ZOT_Rotate90PlaneEngine::ZOT_Rotate90PlaneEngine;
  ~ZOT_Rotate90_8xNEngine() override;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, int32_t angle,
                uint32_t block_lines);
  bool execute() override;
  bool on_end() override;

 private:
  void turn_band(const uint8_t* band, uint32_t first_line, uint32_t lines, uint8_t* plane) override;
  void free_buffers();

  uint16_t channels_ = 0;
  uint32_t src_samples_ = 0;  // per source line
  uint32_t dst_samples_ = 0;  // per output line
  T* tile_ = nullptr;
  uint32_t tile_stride_ = 0;  // samples per tile row: block_lines x channels
  Rotate90Block<T>* transposer_ = nullptr;
};

}  // namespace zot

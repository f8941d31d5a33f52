// Undoes TIFF's horizontal predictor (Predictor 2) on decoded lines of 8- or 16-bit samples in machine
// order: each sample is the running sum, modulo 2^bits, of the differences of its channel along the line.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_ReconstructDiffEngine : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;
  bool process_line(const uint8_t* in, uint8_t* out) override {
    reconstruct(in, out);
    return true;
  }

 protected:
  // The line-to-line base over the header, lines of the image's line length out.
  bool set_lines(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  virtual void reconstruct(const uint8_t* in, uint8_t* out) const = 0;

  uint32_t width_ = 0;
  // Samples of one line, and the distance between neighbours of one channel.
  uint64_t samples_ = 0;
  uint16_t stride_ = 1;
  bool wide_ = false;
};

class ZOT_ReconstructDiffChunkyEngine final : public ZOT_ReconstructDiffEngine {
 public:
  using ZOT_ReconstructDiffEngine::ZOT_ReconstructDiffEngine;
  // Raw unsigned 8- or 16-bit samples, any number per pixel.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);

 protected:
  void reconstruct(const uint8_t* in, uint8_t* out) const override;
};

class ZOT_ReconstructDiffPlanarEngine final : public ZOT_ReconstructDiffEngine {
 public:
  using ZOT_ReconstructDiffEngine::ZOT_ReconstructDiffEngine;
  // One raw unsigned 8- or 16-bit sample.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);

 protected:
  void reconstruct(const uint8_t* in, uint8_t* out) const override;
};

class ZOT_ReconstructDiffChunky : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* source);
};

class ZOT_ReconstructDiffPlanar : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* source);
};

class ZOT_ReconstructDiff : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // Planar images and one-sample images take the planar form.
  virtual ZOT_Engine* engine(ZOT_Engine* source, bool planar);
};

}  // namespace zot

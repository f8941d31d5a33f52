// Reduction by whole factors: every run of k pixels, or k lines, replaced by its rounded mean.
#pragma once

#include <cstdint>

#include "core/scale/scale_engine.h"

namespace zot {

class ZOT_ScaleWidthIAR : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

class ZOT_ScaleHeightIAR : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

// T the sample type, A the accumulator: 32 bits where k samples of the type's extreme plus k / 2 fit,
// 64 bits otherwise. Means round halves up: (sum + k / 2) / k rounded down, signed sums included.
template <class T, class A>
class ZOT_ScaleWidthIAREngine : public ZOT_ScaleWidthEngine {
 public:
  using ZOT_ScaleWidthEngine::ZOT_ScaleWidthEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool execute() override;

 private:
  uint32_t factor_ = 0;
  uint32_t shift_ = 0;
};

template <class T, class A>
class ZOT_ScaleHeightIAREngine : public ZOT_ScaleHeightEngine {
 public:
  using ZOT_ScaleHeightEngine::ZOT_ScaleHeightEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
  bool skip() override;
  bool on_end() override;

 private:
  uint32_t samples_per_line_ = 0;
  uint32_t factor_ = 0;
  uint32_t shift_ = 0;
  A* accumulator_ = nullptr;
};

}  // namespace zot

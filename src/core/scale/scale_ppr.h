// Area reduction along one axis by a ratio that is not a whole number: each target pixel (line) is
// the mean of the source under its projection, partly covered pixels weighted by their share.
#pragma once

#include <cstdint>

#include "core/scale/area_kernels.h"
#include "core/scale/scale_pp_engine.h"

namespace zot {

class ZOT_ScaleWidthPPR : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, bool use_fixed);
};

class ZOT_ScaleHeightPPR : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height, bool use_fixed);
};

// Whether the fixed-point normaliser n (fixed 1 / step) brings a full-scale input of total weight w
// back within half a unit of full scale; where it does not, the engines divide in double instead.
template <class T>
bool is_fixed_normaliser_exact(int64_t w, int64_t n);

// index has target width + 1 entries: target pixel i covers source pixels index[i] to index[i + 1],
// the first with share first(i), the last with share last(i), the ones between whole.
template <class T, class R>
class ZOT_ScaleWidthPPREngine : public ZOT_ScaleWidthPPEngine<T, R> {
 public:
  using W = typename ZOT_ScaleWidthPPEngine<T, R>::W;
  using ZOT_ScaleWidthPPEngine<T, R>::ZOT_ScaleWidthPPEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool execute() override;
  bool on_end() override;

  W first(uint32_t i) const { return this->weight_[2 * i]; }
  W last(uint32_t i) const { return this->weight_[2 * i + 1]; }
  bool double_fallback() const { return double_fallback_; }
  int64_t heaviest_weight() const { return heaviest_; }

 private:
  // The tables as taps for the 8-bit kernels: every pixel the same number of taps, each one's weight.
  bool build_taps();

  bool double_fallback_ = false;
  bool wide_ = false;  // sums that need 64 bits
  int64_t heaviest_ = 0;
  int32_t normaliser_ = 0;
  // 8-bit samples in fixed point with 32-bit sums and a trusted normaliser go through the kernels.
  const ZOT_AreaKernels* kernels_ = nullptr;
  ZOT_AreaTaps taps_;
  uint32_t* tap_start_ = nullptr;
  int16_t* tap_weights_ = nullptr;
};

// Accumulates the lines under each target line into one line of sums, then normalises it.
template <class T, class R>
class ZOT_ScaleHeightPPREngine : public ZOT_ScaleHeightPPEngine<T, R> {
 public:
  using ZOT_ScaleHeightPPEngine<T, R>::ZOT_ScaleHeightPPEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
  bool skip() override;
  bool on_end() override;

 private:
  template <class A>
  bool accumulate(A* acc, T* out);

  // Fixed point: 32-bit sums where the heaviest line of full-scale samples fits them, else 64-bit.
  bool wide_ = false;
  void* accumulator_ = nullptr;
  // 8-bit samples in fixed point with 32-bit sums go through the kernels.
  const ZOT_AreaKernels* kernels_ = nullptr;
};

}  // namespace zot

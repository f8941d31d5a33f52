// Cubic convolution along one axis with the Keys kernel of coefficient a, on a source padded by two
// repeated edge samples on each side.
#pragma once

#include <cstdint>

#include "core/scale/scale_pp_engine.h"

namespace zot {

class ZOT_ScaleWidthCC : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, bool use_fixed, double cubic_coefficient);
};

class ZOT_ScaleHeightCC : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height, bool use_fixed, double cubic_coefficient);
};

// The four weights of the taps n - 1, n, n + 1, n + 2 for the fraction f of a position, summing to
// exactly one (4096 in fixed point).
template <class R>
void cubic_weights(double a, double f, ZOT_ScaleWeight<R> w[4]);

// Coefficients whose weights stay finite and small enough for 32-bit fixed-point weights.
bool is_cubic_coefficient_usable(double a);

template <class T, class R>
class ZOT_ScaleWidthCCEngine : public ZOT_ScaleWidthEngine {
 public:
  using W = ZOT_ScaleWeight<R>;
  struct Taps {
    uint32_t first;  // sample index of tap n - 1 in the padded line
    W weight[4];
  };

  using ZOT_ScaleWidthEngine::ZOT_ScaleWidthEngine;
  // significant_bits 0 means the header's bits per sample.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width,
                double cubic_coefficient, uint16_t significant_bits);
  bool execute() override;
  bool on_end() override;
  const Taps* taps() const { return taps_; }

 private:
  T* padded_ = nullptr;
  Taps* taps_ = nullptr;
  bool unsigned_data_ = false;
  bool wide_ = false;  // fixed-point sums that need 64 bits for this coefficient
  T maximum_{};
  T minimum_{};
};

template <class T, class R>
class ZOT_ScaleHeightCCEngine : public ZOT_ScaleHeightEngine {
 public:
  using ZOT_ScaleHeightEngine::ZOT_ScaleHeightEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height,
                double cubic_coefficient, uint16_t significant_bits);
  bool execute() override;
  bool skip() override;
  bool on_end() override;

 private:
  ZOT_RingBufferOutlineCopy* ring_ = nullptr;
  uint32_t samples_per_line_ = 0;
  bool unsigned_data_ = false;
  double coefficient_ = 0.0;
  T maximum_{};
  T minimum_{};
};

}  // namespace zot

// The scalar area-reduction kernels, and the choice between them and the AVX2 ones.
#include "core/scale/area_kernels.h"

#include <atomic>

#include "core/scale/scale_pp_engine.h"

namespace zot {

namespace {

// Overwrites acc, so a sum can start here without clearing; add_weighted then adds further lines.
void weigh(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight) {
  for (uint32_t j = 0; j < n; ++j) acc[j] = int32_t{line[j]} * weight;
}

void add_weighted(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight) {
  for (uint32_t j = 0; j < n; ++j) acc[j] += int32_t{line[j]} * weight;
}

void normalise(const int32_t* acc, uint8_t* out, uint32_t n, int32_t normaliser) {
  for (uint32_t j = 0; j < n; ++j) out[j] = static_cast<uint8_t>(normalise_split(acc[j], normaliser));
}

void normalise_double(const int32_t* acc, uint8_t* out, uint32_t n, double inverse_step) {
  for (uint32_t j = 0; j < n; ++j) {
    // The scaling by 1/4096 comes first, as in the AVX2 round4; regrouping the factors could
    // change the rounding and so the bytes.
    out[j] = static_cast<uint8_t>(round_half_away(static_cast<double>(acc[j]) * (1.0 / 4096.0) * inverse_step));
  }
}

void reduce(const uint8_t* line, const ZOT_AreaTaps& taps, int32_t normaliser, uint32_t first, uint32_t end,
            uint8_t* out) {
  const uint32_t c = taps.channels, k = taps.taps;
  for (uint32_t i = first; i < end; ++i) {
    // With 3 channels and start 5, p is line + 15; tap 2 of sample 1 then reads p[7], byte 22.
    const uint8_t* p = line + std::size_t{taps.start[i]} * c;
    const int16_t* w = taps.weights + std::size_t{i} * k;
    for (uint32_t j = 0; j < c; ++j) {
      int32_t sum = 0;
      for (uint32_t t = 0; t < k; ++t) sum += int32_t{p[t * c + j]} * w[t];
      out[std::size_t{i} * c + j] = static_cast<uint8_t>(normalise_split(sum, normaliser));
    }
  }
}

// Positional: weigh and add_weighted share a signature, so swapping them would still compile.
constexpr ZOT_AreaKernels kScalar{weigh, add_weighted, normalise, normalise_double, reduce};

std::atomic<bool> force_scalar{false};

}  // namespace

const ZOT_AreaKernels& scalar_area_kernels() { return kScalar; }

const ZOT_AreaKernels& area_kernels() {
  // Detection runs once, but the flag is read on each call, so forcing also works after the first
  // use.
  static const ZOT_AreaKernels* const best = avx2_area_kernels();
  if (best == nullptr || force_scalar.load(std::memory_order_relaxed)) return kScalar;
  return *best;
}

void force_scalar_area_kernels(bool force) { force_scalar.store(force, std::memory_order_relaxed); }

uint32_t area_tap_group(uint32_t channels) {
  switch (channels) {
    case 1:
      return 8;
    case 3:
    case 4:
      return 4;
    default:
      // No vector loop handles other channel counts, so they need no padding; one channel with 5
      // taps pads to 8.
      return 1;
  }
}

}  // namespace zot

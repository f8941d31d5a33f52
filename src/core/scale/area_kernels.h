// The inner loops of 8-bit area reduction in fixed point, each in a scalar form and an AVX2 form that
// gives the same bytes; one set is chosen once per process, and tests may force the scalar one.
#pragma once

#include <cstdint>

namespace zot {

// The width pass of one line as taps: output pixel i holds, for each of its `channels` samples, the
// sum over t < taps of weights[i x taps + t] x line[(start[i] + t) x channels + sample], weights in
// units of 1/4096. Every tap lies inside the source line of `line_pixels` pixels.
struct ZOT_AreaTaps {
  const uint32_t* start = nullptr;
  const int16_t* weights = nullptr;
  uint32_t pixels = 0;
  uint32_t taps = 0;
  uint32_t channels = 0;
  uint32_t line_pixels = 0;
};

struct ZOT_AreaKernels {
  // acc[j] = line[j] x weight for j < n.
  void (*weigh)(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight);
  // acc[j] += line[j] x weight for j < n.
  void (*add_weighted)(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight);
  // out[j] = normalise_split(acc[j], normaliser), stored as its low 8 bits.
  void (*normalise)(const int32_t* acc, uint8_t* out, uint32_t n, int32_t normaliser);
  // out[j] = acc[j] / 4096 x inverse_step in double, rounded half away from zero, stored as its low
  // 8 bits.
  void (*normalise_double)(const int32_t* acc, uint8_t* out, uint32_t n, double inverse_step);
  // Output pixels first to end - 1 of one line of the width pass, each sum normalised as by
  // `normalise`; out points at output pixel 0.
  void (*reduce)(const uint8_t* line, const ZOT_AreaTaps& taps, int32_t normaliser, uint32_t first, uint32_t end,
                 uint8_t* out);
};

// The set the engines use: AVX2 where the processor has it, unless the scalar set is forced.
const ZOT_AreaKernels& area_kernels();
const ZOT_AreaKernels& scalar_area_kernels();
// Null where the processor (or the build's target) has no AVX2.
const ZOT_AreaKernels* avx2_area_kernels();
// Makes area_kernels() give the scalar set from now on (or again the processor's best).
void force_scalar_area_kernels(bool force);

// How many taps the width pass pads each pixel to, for `channels` samples per pixel: the AVX2 form
// reads taps in groups of this many.
uint32_t area_tap_group(uint32_t channels);

}  // namespace zot

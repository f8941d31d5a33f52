// The counters the decoding benchmarks report: decoded pixels per second and the size of the coded input.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace zot::bench {

inline void report_decoding(benchmark::State& state, double pixels, size_t coded_bytes) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_MB"] = static_cast<double>(coded_bytes) / 1e6;
}

}  // namespace zot::bench

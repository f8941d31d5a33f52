// Wall-clock timing for the benchmarks with their own main: milliseconds since a moment, and the best
// of several runs of a step that answers its time (or -1 when it failed).
#pragma once

#include <algorithm>
#include <chrono>

namespace zot::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The smallest of `runs` times of f(); -1 as soon as one run fails.
template <class F>
double best_of(int runs, F f) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t = f();
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

}  // namespace zot::bench

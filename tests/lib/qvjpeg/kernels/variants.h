// The kernel variants this processor can run, for tests that compare every variant with variant 0.
#pragma once

#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"

namespace zot::test {

inline std::vector<int> runnable_variants() {
  std::vector<int> variants;
  for (int v = 0; v < 6; ++v)
    if (kernel_variant_runs(v)) variants.push_back(v);
  return variants;
}

}  // namespace zot::test

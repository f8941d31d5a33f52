// The kernel variants this processor can run, and a variant forced for a while, for tests that compare
// every variant with variant 0.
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

// Runs every kernel in slot `variant` while it lives.
class forced_variant {
 public:
  explicit forced_variant(int variant) : previous_(kernel_force_variant(variant)) {}
  ~forced_variant() {
    if (previous_ >= 0) kernel_force_variant(previous_);
  }
  forced_variant(const forced_variant&) = delete;
  forced_variant& operator=(const forced_variant&) = delete;

 private:
  int32_t previous_;
};

}  // namespace zot::test

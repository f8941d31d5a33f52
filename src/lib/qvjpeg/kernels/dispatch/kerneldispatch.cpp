// The process-wide kernel variant, its one-time choice, and the test hook that forces a variant.
#include <atomic>

#include "lib/qvjpeg/kernels/dispatch/cpuidentify.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot {
namespace {

// Set before the identification starts and never cleared.
std::atomic<int32_t> cpu_once_flag{0};

}  // namespace

std::atomic<int32_t> cpu_variant{0};

int jdl_cpu_init() {
  if (cpu_once_flag.exchange(1) != 1) cpu_dispatch_init();  // its warning 20 is not passed on
  return 1;
}

bool kernel_variant_runs(int32_t variant) {
  if (variant < 0 || variant > 5) return false;
  if (!cpu_has_cpuid()) return true;  // every slot holds the generic code
  return variant <= cpu_feature_variant(cpu_read_facts());
}

int32_t kernel_force_variant(int32_t variant) {
  if (!kernel_variant_runs(variant)) return -1;
  return cpu_variant.exchange(variant);
}

}  // namespace zot

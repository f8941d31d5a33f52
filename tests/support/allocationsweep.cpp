// Allocation fault sweeps.
#include "support/allocationsweep.h"

#include <gtest/gtest.h>

namespace zot::test {

// Counts the allocations a run makes after it calls `arm`, then repeats the run once for each of
// them with that one failing, expecting the run to report failure and give back its memory.
void sweep_allocation_failures(
    const std::function<bool(CountingManager& m, const std::function<void()>& arm)>& run) {
  uint64_t total = 0;
  {
    CountingManager m;
    uint64_t before = 0;
    EXPECT_TRUE(run(m, [&] { before = m.memory().calls(); })) << "the run without failures";
    // With 3 calls before `arm` and 10 in all, 7 are swept.
    total = m.memory().calls() - before;
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  for (uint64_t k = 1; k <= total; ++k) {
    CountingManager m;
    EXPECT_FALSE(run(m, [&] { m.memory().fail_at(k); }))
        << "allocation " << k << " of " << total << " failing";
    EXPECT_EQ(m.memory().outstanding(), 0) << "allocation " << k << " of " << total << " failing";
  }
}

}  // namespace zot::test

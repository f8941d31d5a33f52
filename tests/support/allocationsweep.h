// Allocation fault injection for a whole request: the request runs once to count its allocations,
// then once per allocation with exactly that one failing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "support/countingmanager.h"

namespace zot::test {

// `run(manager)` builds and pulls a chain, finishes the manager and answers whether everything
// succeeded. It must succeed without faults, fail with each one, and leave no memory behind.
template <class Run>
void sweep_allocation_failures(Run run) {
  uint64_t total = 0;
  {
    CountingManager m;
    ASSERT_TRUE(run(m)) << status_text(m);
    total = m.memory().calls();
  }
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total << " fails");
    CountingManager m;
    m.memory().fail_at(k);
    EXPECT_FALSE(run(m));
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

}  // namespace zot::test

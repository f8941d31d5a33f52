// Allocation fault sweeps: a request is run once as it is, then once for every allocation it makes
// with that allocation failing; each failing run must end in failure and leave no memory behind.
#pragma once

#include <functional>

#include "support/countingmanager.h"

namespace zot::test {

// run(m, arm) builds and pulls a chain on m and returns m.finish(); it calls arm() once, just before the
// part whose allocations are to fail. Locals that hold memory must end before run returns.
void sweep_allocation_failures(
    const std::function<bool(CountingManager& m, const std::function<void()>& arm)>& run);

}  // namespace zot::test

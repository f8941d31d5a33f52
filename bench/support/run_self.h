// Running this benchmark program again in a fresh process, for a figure measured on a heap of its own.
#pragma once

#include <string>
#include <vector>

namespace zot::bench {

// The first line-sized text (up to 127 bytes) the program prints when run again with `args` (argv[0]
// first), waited for; "" when it could not be started.
std::string run_self(const std::vector<std::string>& args);

}  // namespace zot::bench

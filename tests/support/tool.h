// Running independent command-line tools (fixture makers and oracles) from tests and benchmarks.
#pragma once

#include <string>
#include <vector>

namespace zot::test {

// Runs args[0] (looked up on PATH) with the remaining arguments, its standard output to
// stdout_path when given (else discarded) and its standard error discarded. Returns the exit
// status, or -1 when the program could not be started or did not exit normally.
int run_tool(const std::vector<std::string>& args, const std::string& stdout_path = "");

// True when the program is found on PATH.
bool tool_available(const std::string& name);

}  // namespace zot::test

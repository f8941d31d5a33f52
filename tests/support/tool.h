// Running independent command-line tools (fixture makers and oracles) from tests and benchmarks.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zot::test {

// Runs args[0] (looked up on PATH) with the remaining arguments, its standard output to
// stdout_path when given (else discarded) and its standard error discarded. Returns the exit
// status, or -1 when the program could not be started or did not exit normally.
int run_tool(const std::vector<std::string>& args, const std::string& stdout_path = "");

// True when the program is found on PATH.
bool tool_available(const std::string& name);

// A tool kept running to answer many requests, where starting it costs more than its work: args[0]
// (looked up on PATH) with the remaining arguments, its standard error discarded. Each request is one
// line on its standard input; its answer is the lines it prints up to a line that reads ".".
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string>& args);
  // Closes the tool's input and waits for it to end.
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  // The answer to `request` (one line, without its line end); none when the tool is not running or ends
  // before it has answered.
  std::optional<std::vector<std::string>> ask(const std::string& request);

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace zot::test

// Files for tests: paths in the tests' temporary folder, whole-file reads and writes, and the runner of
// the fixture scripts (independent tools).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

// A path in $ZOT_TEST_TMP (or the system's temporary folder), created when missing.
std::string temp_path(const std::string& name);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

// Runs a command through the shell; its exit status.
int run(const std::string& command);
// The Debian Python the fixture scripts use (it has Pillow).
inline const char* python() {
  return "/usr/bin/python3";
}

}  // namespace zot::test

// Temporary files and command runs for tests.
#include "support/files.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/file_bytes.h"

namespace zot::test {

// Gives tests their temporary paths, plain file access and shell commands. The folder is made on
// each call, so files can be created at the returned path at once.
std::string temp_path(const std::string& name) {
  const char* env = std::getenv("ZOT_TEST_TMP");
  std::filesystem::path dir =
      env != nullptr ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "zot";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file_bytes(path, bytes);
}

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened gives an empty vector, just as an empty file does;
  // read_file_bytes tells the two apart.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal gives -1; one the shell cannot find gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zot::test

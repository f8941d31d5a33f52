// Temporary folders for tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zot::test {

temp_dir::temp_dir() {
  namespace fs = std::filesystem;
  const char* root = std::getenv("ZOT_TEST_TMP");
  fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string pattern = (base / "zot-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data())) path_ = name.data();
}

temp_dir::~temp_dir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace zot::test

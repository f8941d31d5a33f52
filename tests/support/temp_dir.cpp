// Temporary folders for tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zot::test {

namespace {

// Whether the file begins as a TIFF file does (classic or BigTIFF, either byte order): only such files are
// worth keeping as fixtures.
bool starts_as_tiff(const std::string& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  const std::string_view h(head, sizeof head);
  // The signatures hold a NUL, so their length of 4 is given; a plain literal would end at the
  // NUL. A file of fewer than four bytes fails the read and leaves `in` false.
  return in && (h == std::string_view("II*\0", 4) || h == std::string_view("MM\0*", 4) ||
                h == std::string_view("II+\0", 4) || h == std::string_view("MM\0+", 4));
}

std::filesystem::path test_tmp_root() {
  const char* root = std::getenv("ZOT_TEST_TMP");
  // An empty variable counts as unset.
  return root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
}

}  // namespace

bool keep_test_files() {
  const char* keep = std::getenv("ZOT_KEEP_TEST_FILES");
  return keep != nullptr && std::string(keep) == "1";
}

void keep_earlier_version(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Nothing is kept on the first write, when no file exists at the path yet.
  if (!keep_test_files() || !fs::is_regular_file(path, ec) || !starts_as_tiff(path)) return;
  // Counts across the whole process; with the process id it keeps copies of one name apart, as in
  // 4711-1-page.tif and 4711-2-page.tif, even when test programs run side by side.
  static std::atomic<unsigned> copies = 0;
  const fs::path kept = test_tmp_root() / "kept";
  fs::create_directories(kept, ec);
  const std::string name =
      std::to_string(getpid()) + "-" + std::to_string(++copies) + "-" + fs::path(path).filename().string();
  fs::copy_file(path, kept / name, fs::copy_options::overwrite_existing, ec);
}

temp_dir::temp_dir() {
  namespace fs = std::filesystem;
  const fs::path base = test_tmp_root();
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string pattern = (base / "zot-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data())) path_ = name.data();
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // An empty path_ means mkdtemp failed and there is nothing to remove.
  if (!path_.empty() && !keep_test_files()) std::filesystem::remove_all(path_, ec);
}

}  // namespace zot::test

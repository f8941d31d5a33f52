// The shared corpus's files, found once for every corpus test.
#include "support/corpus.h"

#include <algorithm>
#include <filesystem>

namespace zot::test {

// Finds the TIFF files below the folder ZOT_CORPUS_DIR and gives them as relative names or full
// paths.
std::string corpus_path(const std::string& name) {
  return (std::filesystem::path(ZOT_CORPUS_DIR) / name).string();
}

std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty list instead of an exception.
  for (const auto& e : std::filesystem::recursive_directory_iterator(ZOT_CORPUS_DIR, ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff"))
      names.push_back(std::filesystem::relative(e.path(), ZOT_CORPUS_DIR).string());
  }
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  for (const std::string& name : corpus_names()) files.push_back(corpus_path(name));
  return files;
}

}  // namespace zot::test

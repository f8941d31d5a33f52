// The shared corpus: TIFF files from other projects' test suites, read in place by the corpus tests.
#pragma once

#include <string>
#include <vector>

namespace zot::test {

// The corpus file `name` (a path relative to the corpus folder, such as "pillow/hopper.tif").
std::string corpus_path(const std::string& name);
// Every .tif and .tiff file below the corpus folder, as names relative to it, sorted.
std::vector<std::string> corpus_names();
// The same files as full paths, sorted.
std::vector<std::string> corpus_files();

}  // namespace zot::test

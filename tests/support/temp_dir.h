// A private temporary folder for one test, removed with everything in it when the object goes (kept when
// ZOT_KEEP_TEST_FILES=1, so that the fixtures the tests made can be collected afterwards).
#pragma once

#include <string>

namespace zot::test {

class temp_dir {
 public:
  // Below $ZOT_TEST_TMP when set (ctest sets it to the build tree), else below the system's.
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whether ZOT_KEEP_TEST_FILES=1 asks that the tests' files stay where they were made.
bool keep_test_files();

// When the tests' files are kept, copies the file at `path`, about to be written over, into the folder
// "kept" below the tests' temporary folder: a table of cases written one by one under one name leaves
// every case. A copy, not a move: a test may hold the file open and expect to see it written.
void keep_earlier_version(const std::string& path);

}  // namespace zot::test

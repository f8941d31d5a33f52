// A private temporary folder for one test, removed with everything in it when the object goes.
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

}  // namespace zot::test

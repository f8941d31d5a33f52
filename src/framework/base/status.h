// A status record: code, reporting class and method, source file name and line.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/base/statuscode.h"

namespace zot {

// Holds one report entirely within itself, texts included, so it stays valid after the strings it
// was made from are gone. Copy construction takes over the source's manager, while assignment
// keeps the target's own. A record made from a manager alone reads as success.
class ZOT_Status : public ZOT_Utility {
 public:
  static constexpr int kTextSize = 256;

  explicit ZOT_Status(ZOT_Manager* manager);
  ZOT_Status(ZOT_Manager* manager, ZOT_StatusCode code, const char* function, const char* file, int32_t line);
  ZOT_Status(const ZOT_Status& other);
  ZOT_Status& operator=(const ZOT_Status& other);

  ZOT_StatusCode code() const { return code_; }
  const char* function() const { return function_; }
  const char* file() const { return file_; }
  int32_t line() const { return line_; }

 private:
  ZOT_StatusCode code_ = 0;
  char function_[kTextSize] = {};
  char file_[kTextSize] = {};
  int32_t line_ = 0;
};

}  // namespace zot

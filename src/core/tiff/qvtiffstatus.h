// An in-house TIFF status that reports itself through the request's manager as a status word.
#pragma once

#include "lib/qvtiff/basictypes.h"

namespace zot {

class ZOT_Manager;

class ZOT_QVTIFFStatus final : public QVTIFF_Status {
 public:
  ZOT_QVTIFFStatus(ZOT_Manager* manager, const QVTIFF_Status& status)
      : QVTIFF_Status(status.code), manager_(manager) {}
  ZOT_QVTIFFStatus& operator=(const QVTIFF_Status& status) {
    code = status.code;
    return *this;
  }

  // Reports the failed operation's word with the caller's text. A bad byte order and an allocation
  // failure report nothing: the caller's own report stands for them.
  void report(const char* text) const;

 private:
  ZOT_Manager* manager_;
};

}  // namespace zot

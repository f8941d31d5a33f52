// An error manager that makes libjpeg return to the caller's setjmp instead of exiting, for the
// benchmarks that run libjpeg-turbo beside the library.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zot::bench {

struct libjpeg_errors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

inline void on_libjpeg_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<libjpeg_errors*>(info->err)->jump, 1);
}

}  // namespace zot::bench

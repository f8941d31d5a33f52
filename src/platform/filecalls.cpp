// The table of replaceable file calls, initialised with the system's own.
#include "platform/filecalls.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zot::sys {

namespace {

int system_rename(const char* from, const char* to) {
  return ::rename(from, to);
}

int system_fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}

constexpr FileCalls kSystem = {&::pwrite, &::fsync, &system_rename, &::mkostemp, &::pread, &system_fstat};

}  // namespace

FileCalls& file_calls() {
  static FileCalls calls = kSystem;
  return calls;
}

const FileCalls& system_file_calls() {
  return kSystem;
}

}  // namespace zot::sys

// The system calls through which the library reads, writes and replaces files, gathered in one table so
// that tests can make a chosen call fail (a full disk, a refused rename) or count the reads a request
// makes and how often it asks the system about the file, without a special filesystem.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace zot::sys {

struct FileCalls {
  ssize_t (*pwrite)(int fd, const void* data, size_t n, off_t offset);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*mkostemp)(char* pattern, int flags);
  ssize_t (*pread)(int fd, void* data, size_t n, off_t offset);
  int (*fstat)(int fd, struct stat* st);
};

// The table in use; the system's own calls unless a test replaced them.
FileCalls& file_calls();
// The system's own calls.
const FileCalls& system_file_calls();

}  // namespace zot::sys

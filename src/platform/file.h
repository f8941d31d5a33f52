// Descriptor-level file access for the library's file storages: regular files only, opened with
// close-on-exec; whole transfers at 64-bit offsets that retry interrupted calls; close. Failures
// answer the errno.
#pragma once

#include <cstdint>

namespace zot::sys {

// Which file a descriptor or path refers to, whatever its spelling.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What changes when a file is written: its size and the times of its last change of data and of inode.
struct FileVersion {
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

class File {
 public:
  enum class Mode { read, write };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A descriptor still open is closed quietly.
  ~File();

  // Opens a regular file for reading (it must exist) or for writing (created 0644 when missing,
  // truncated). Anything else is refused at once, never waited for: a directory with EISDIR, a pipe,
  // socket or device with EINVAL (or the errno of the open). Any descriptor held is closed first. On
  // success *size is the file size (0 for writing); on failure *error holds the errno.
  bool open(const char* path, Mode mode, int64_t* size, int* error);
  // Closes the descriptor when one is open; the descriptor is gone in every case.
  bool close(int* error);
  bool is_open() const { return fd_ >= 0; }

  // The current size of the open file.
  bool size(int64_t* size, int* error) const;
  // The device and inode of the open file.
  bool identity(FileIdentity* id, int* error) const;
  // The size and change times of the open file.
  bool version(FileVersion* version, int* error) const;
  // Reads n bytes at offset; fewer only at the end of the file or on a failure (*error not 0 then).
  int64_t read_at(int64_t offset, void* data, int64_t n, int* error) const;
  // Writes n bytes at offset; fewer only on a failure or when the system writes nothing.
  int64_t write_at(int64_t offset, const void* data, int64_t n, int* error) const;

 private:
  int fd_ = -1;
};

}  // namespace zot::sys

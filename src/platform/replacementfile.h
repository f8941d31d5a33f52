// A new version of a file, written beside it under a temporary name and put in its place by one atomic
// rename, so that the file at the destination is either the old one, untouched, or the complete new one.
#pragma once

#include <limits.h>

#include <cstdint>

#include "platform/file.h"

namespace zot::sys {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // A temporary not committed is removed.
  ~ReplacementFile();

  // Resolves the destination (a symbolic link is followed, so that its target is what gets replaced)
  // and learns whether it exists and which file it is. On failure *error holds the errno
  // (ENAMETOOLONG for a path that does not fit, EISDIR for a folder).
  bool resolve(const char* destination, int* error);
  // Creates an empty temporary file "IVW" + six characters in the resolved destination's folder; on
  // failure *error holds the errno.
  bool create_temporary(int* error);
  // Both steps.
  bool create(const char* destination, int* error) {
    return resolve(destination, error) && create_temporary(error);
  }

  const char* temp_path() const { return temp_; }
  // The destination after following symbolic links: the name the rename replaces.
  const char* target_path() const { return target_; }
  // The destination existed when create ran, and which file it was.
  bool target_exists() const { return target_exists_; }
  const FileIdentity& target_identity() const { return target_id_; }
  // An existing target is read-only when none of its write permission bits is set (whoever the caller
  // is, root included), or when the calling user may not write it.
  bool target_read_only() const;

  // Gives the temporary the permission bits of the file it replaces (and its owner and group where the
  // system allows), or those a newly created file gets under the process's umask.
  bool copy_permissions(int* error);
  // Flushes the temporary's data to the device.
  bool sync(int* error);
  // Renames the temporary over the target, then flushes the folder so the new name survives a crash.
  // After a failed rename the temporary is still there (discard removes it).
  bool commit(int* error);
  // Removes the temporary now.
  void discard();

 private:
  char target_[PATH_MAX] = {};
  char temp_[PATH_MAX] = {};
  char folder_[PATH_MAX] = {};
  int fd_ = -1;
  bool target_exists_ = false;
  bool committed_ = false;
  uint32_t target_mode_ = 0;
  uint32_t target_uid_ = 0;
  uint32_t target_gid_ = 0;
  FileIdentity target_id_;
};

// The permission bits a newly created file gets: 0666 less the process's umask, read without changing it.
uint32_t new_file_mode();

}  // namespace zot::sys

// POSIX replacement of a file: mkostemp in the destination's folder, fchmod/fchown to the old file's
// permissions, fsync, rename (atomic on one filesystem) and fsync of the folder.
#include "platform/replacementfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/filecalls.h"

namespace zot::sys {

namespace {

bool copy_text(char* to, std::size_t size, const char* from) {
  std::size_t n = std::strlen(from);
  if (n >= size) return false;
  std::memcpy(to, from, n + 1);
  return true;
}

// Follows symbolic links of the destination itself (at most a few, as the system would); a missing
// destination or one whose link target is missing stays as it is spelled.
bool follow_links(const char* destination, char* out, std::size_t size) {
  char current[PATH_MAX];
  if (!copy_text(current, sizeof current, destination)) return false;
  for (int hop = 0; hop < 40; ++hop) {
    char link[PATH_MAX];
    ssize_t n = ::readlink(current, link, sizeof link - 1);
    if (n < 0) return copy_text(out, size, current);
    link[n] = '\0';
    if (link[0] == '/') {
      if (!copy_text(current, sizeof current, link)) return false;
      continue;
    }
    // A relative link is relative to the link's own folder.
    const char* slash = std::strrchr(current, '/');
    std::size_t keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - current) + 1;
    if (keep + static_cast<std::size_t>(n) + 1 > sizeof current) return false;
    std::memcpy(current + keep, link, static_cast<std::size_t>(n) + 1);
  }
  errno = ELOOP;
  return false;
}

}  // namespace

uint32_t new_file_mode() {
  uint32_t mask = 022;
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n > 0) {
      text[n] = '\0';
      if (const char* at = std::strstr(text, "\nUmask:"))
        mask = static_cast<uint32_t>(std::strtoul(at + 7, nullptr, 8));
    }
  }
  return 0666u & ~mask;
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) discard();
}

bool ReplacementFile::resolve(const char* destination, int* error) {
  *error = 0;
  if (destination == nullptr || destination[0] == '\0') {
    *error = ENOENT;
    return false;
  }
  if (!follow_links(destination, target_, sizeof target_)) {
    *error = errno != 0 ? errno : ENAMETOOLONG;
    return false;
  }
  const char* slash = std::strrchr(target_, '/');
  std::size_t keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target_) + 1;
  if (keep == 0) {
    folder_[0] = '.';
    folder_[1] = '\0';
  } else {
    std::memcpy(folder_, target_, keep);
    folder_[keep] = '\0';
  }
  struct stat st;
  if (::stat(target_, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    target_exists_ = true;
    target_mode_ = st.st_mode & 07777;
    target_uid_ = st.st_uid;
    target_gid_ = st.st_gid;
    target_id_.device = static_cast<uint64_t>(st.st_dev);
    target_id_.inode = static_cast<uint64_t>(st.st_ino);
  }
  return true;
}

bool ReplacementFile::target_read_only() const {
  if (!target_exists_) return false;
  return (target_mode_ & 0222) == 0 || ::faccessat(AT_FDCWD, target_, W_OK, AT_EACCESS) != 0;
}

bool ReplacementFile::create_temporary(int* error) {
  *error = 0;
  if (target_[0] == '\0' || fd_ >= 0) {
    *error = EINVAL;
    return false;
  }
  // A destination without a folder gets its temporary in the current folder.
  const char* folder = std::strchr(target_, '/') == nullptr ? "" : folder_;
  int written = std::snprintf(temp_, sizeof temp_, "%sIVWXXXXXX", folder);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof temp_) {
    temp_[0] = '\0';
    *error = ENAMETOOLONG;
    return false;
  }
  int fd = file_calls().mkostemp(temp_, O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    temp_[0] = '\0';
    return false;
  }
  fd_ = fd;
  return true;
}

bool ReplacementFile::copy_permissions(int* error) {
  *error = 0;
  if (fd_ < 0) {
    *error = EBADF;
    return false;
  }
  if (target_exists_) {
    // Owner and group first: changing them may clear set-id bits, which the mode then restores. Only a
    // privileged process may give a file away, so a refusal keeps the saver's ownership.
    if (::fchown(fd_, target_uid_, target_gid_) != 0 && errno != EPERM) {
      *error = errno;
      return false;
    }
    if (::fchmod(fd_, target_mode_) != 0) {
      *error = errno;
      return false;
    }
    return true;
  }
  if (::fchmod(fd_, new_file_mode()) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

bool ReplacementFile::sync(int* error) {
  *error = 0;
  if (fd_ < 0 || file_calls().fsync(fd_) != 0) {
    *error = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool ReplacementFile::commit(int* error) {
  *error = 0;
  if (fd_ < 0 || temp_[0] == '\0') {
    *error = EBADF;
    return false;
  }
  if (file_calls().rename(temp_, target_) != 0) {
    *error = errno;
    return false;
  }
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
  temp_[0] = '\0';
  // The rename is done; a folder that cannot be flushed does not undo it.
  int dir = ::open(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    file_calls().fsync(dir);
    ::close(dir);
  }
  return true;
}

void ReplacementFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (temp_[0] != '\0') {
    ::unlink(temp_);
    temp_[0] = '\0';
  }
}

}  // namespace zot::sys

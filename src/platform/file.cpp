// POSIX implementation of the file layer: pread/pwrite keep no shared descriptor offset, so a
// storage that knows its own position needs one call per transfer and none to move.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/filecalls.h"

namespace zot::sys {

static_assert(sizeof(off_t) == 8, "the file layer needs 64-bit offsets");

namespace {

// A single transfer is kept below what every kernel accepts in one call.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// What a refused path that is not a regular file answers.
int not_regular_error(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// The status of an open descriptor; *error holds the errno when it cannot be had, else 0.
bool status(int fd, struct stat* st, int* error) {
  *error = file_calls().fstat(fd, st) == 0 ? 0 : errno;
  return *error == 0;
}

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

bool File::open(const char* path, Mode mode, int64_t* size, int* error) {
  *error = 0;
  *size = 0;
  if (fd_ >= 0) {
    int ignored = 0;
    close(&ignored);
  }
  // Opened without blocking, so that a named pipe without a writer or reader answers at once; the test
  // on the descriptor then refuses everything but a regular file, and nothing can swap the path after it.
  const int flags =
      O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (mode == Mode::read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC);
  int fd;
  do {
    fd = ::open(path, flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  auto refuse = [fd, error](int code) {
    *error = code;
    ::close(fd);
    return false;
  };
  if (file_calls().fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(not_regular_error(st.st_mode));
  // Reads and writes of the open file wait as usual.
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(errno);
  fd_ = fd;
  *size = mode == Mode::read ? static_cast<int64_t>(st.st_size) : 0;
  return true;
}

bool File::close(int* error) {
  *error = 0;
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  // A close interrupted by a signal has released the descriptor on Linux; retrying could close a
  // descriptor another thread just received.
  if (::close(fd) != 0 && errno != EINTR) {
    *error = errno;
    return false;
  }
  return true;
}

bool File::size(int64_t* size, int* error) const {
  struct stat st;
  if (!status(fd_, &st, error)) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool File::identity(FileIdentity* id, int* error) const {
  struct stat st;
  if (!status(fd_, &st, error)) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool File::version(FileVersion* version, int* error) const {
  struct stat st;
  if (!status(fd_, &st, error)) return false;
  constexpr int64_t kNano = 1000000000;
  version->size = static_cast<int64_t>(st.st_size);
  version->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec;
  version->changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec;
  return true;
}

int64_t File::read_at(int64_t offset, void* data, int64_t n, int* error) const {
  *error = 0;
  int64_t done = 0;
  auto* p = static_cast<unsigned char*>(data);
  while (done < n) {
    ssize_t got = file_calls().pread(fd_, p + done, static_cast<size_t>(std::min(n - done, kMaxTransfer)),
                                     offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t File::write_at(int64_t offset, const void* data, int64_t n, int* error) const {
  *error = 0;
  int64_t done = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  while (done < n) {
    ssize_t put = file_calls().pwrite(fd_, p + done, static_cast<size_t>(std::min(n - done, kMaxTransfer)),
                                      offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      break;
    }
    if (put == 0) {
      *error = EIO;
      break;
    }
    done += put;
  }
  return done;
}

}  // namespace zot::sys

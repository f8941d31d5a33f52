// Paths that name something other than a regular file, made for one test in a folder of their own: a
// named pipe nobody writes to, a bound Unix socket, a folder, and the zero device. Opening the pipe
// for reading in the usual way blocks until a writer comes, so a caller that does must fail by time.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zot::test {

class SpecialFiles {
 public:
  struct Entry {
    std::string what;
    std::string path;
  };

  SpecialFiles() {
    // Under /tmp: a socket's path must fit in 108 bytes.
    char folder[] = "/tmp/zot-special-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string fifo = folder_ + "/pipe.tif";
    if (::mkfifo(fifo.c_str(), 0600) == 0) entries_.push_back({"named pipe", fifo});
    const std::string socket_path = folder_ + "/socket.tif";
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket_, 1) == 0)
      entries_.push_back({"socket", socket_path});
    const std::string sub = folder_ + "/folder.tif";
    if (::mkdir(sub.c_str(), 0700) == 0) entries_.push_back({"folder", sub});
    entries_.push_back({"character device", "/dev/zero"});
  }
  ~SpecialFiles() {
    if (socket_ >= 0) ::close(socket_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  // All four when the system let the test make them.
  const std::vector<Entry>& entries() const { return entries_; }
  bool complete() const { return entries_.size() == 4; }

 private:
  std::string folder_;
  int socket_ = -1;
  std::vector<Entry> entries_;
};

}  // namespace zot::test

// Output storage over a file created or truncated at open. Position and size are kept here, so every
// transfer is one positioned descriptor write.
#pragma once

#include <cstdint>

#include "framework/io/outputstorage.h"
#include "framework/io/posixstorage.h"

namespace zot {

class ZOT_FileOutputStorage final : public ZOT_OutputStorage {
 public:
  explicit ZOT_FileOutputStorage(ZOT_Manager* manager) : ZOT_OutputStorage(manager) {}
  ~ZOT_FileOutputStorage() override;

  // Opened for writing on `path`; a null path gives a closed storage. Null after a report.
  static ZOT_FileOutputStorage* create(ZOT_Manager* manager, const char* path);
  bool initiate(const char* path);

  bool open(const char* path);
  bool close() override;
  bool is_closed() const override { return !posix_.is_open(); }

  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  // Past the end the file grows by zero bytes: one zero byte is written just before the target.
  int64_t move_filling(int64_t n) override;
  // A file input storage on the same path (a second descriptor); this storage stays open.
  ZOT_InputStorage* create_input() override;
  int64_t move(int64_t offset) override;
  int64_t position() override;
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;

  const char* path() const { return posix_.path(); }
  ZOT_BasicString<char>* name() const { return posix_.name(manager()); }

 private:
  ZOT_PosixStorage posix_;
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace zot

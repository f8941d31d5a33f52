// Opening, closing and transfers of the file storages, with the failure reports of the descriptor layer.
#include "framework/io/posixstorage.h"

#include <cstdio>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Wraps a file descriptor so that each failed call is reported to the manager passed in, while the
// caller gets a plain result. Opening closes the previous file, stores the path and then opens, so
// after a failed open the name is already the new path. Transfers take explicit offsets and first
// go through usable(), which turns a closed file into a report and a count of 0. The name outlives
// close() and needs free_name().
bool ZOT_PosixStorage::set_name(ZOT_Manager* manager, const char* path) {
  std::size_t n = std::strlen(path) + 1;
  auto* copy = static_cast<char*>(manager->allocate(n));
  if (copy == nullptr) return false;
  std::memcpy(copy, path, n);
  // The old name goes only after the copy is made: a failed allocation keeps it, and the path
  // passed in may be the stored name itself.
  manager->deallocate(name_);
  name_ = copy;
  return true;
}

void ZOT_PosixStorage::free_name(ZOT_Manager* manager) {
  manager->deallocate(name_);
  name_ = nullptr;
}

bool ZOT_PosixStorage::open(ZOT_Manager* manager, const char* path, sys::File::Mode mode, int64_t* size) {
  *size = 0;
  if (path == nullptr) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, "ZOT_PosixStorage::open()");
    return false;
  }
  close(manager);
  if (!set_name(manager, path)) return false;
  int error = 0;
  if (!file_.open(path, mode, size, &error)) {
    char text[64];
    std::snprintf(text, sizeof text, "ZOT_PosixStorage::open() - errno = %d", error);
    ZOT_REPORT(manager, ZOT_StatusCode::error_io, text);
    return false;
  }
  return true;
}

bool ZOT_PosixStorage::close(ZOT_Manager* manager) {
  int error = 0;
  if (!file_.close(&error)) ZOT_REPORT(manager, ZOT_StatusCode::error_io, "ZOT_PosixLowLevelIO::close()");
  return true;
}

bool ZOT_PosixStorage::usable(ZOT_Manager* manager, const char* function) const {
  if (file_.is_open()) return true;
  ZOT_REPORT(manager, ZOT_StatusCode::error_io, function);
  return false;
}

int64_t ZOT_PosixStorage::read_at(ZOT_Manager* manager, int64_t offset, void* data, int64_t n) const {
  if (!usable(manager, "ZOT_PosixLowLevelIO::read()")) return 0;
  int error = 0;
  int64_t got = file_.read_at(offset, data, n, &error);
  // A short read without an error is not reported; the caller sees it in the returned count.
  if (error != 0) ZOT_REPORT(manager, ZOT_StatusCode::error_io, "ZOT_PosixLowLevelIO::read()");
  return got;
}

int64_t ZOT_PosixStorage::write_at(ZOT_Manager* manager, int64_t offset, const void* data, int64_t n) const {
  if (!usable(manager, "ZOT_PosixLowLevelIO::write()")) return 0;
  int error = 0;
  int64_t put = file_.write_at(offset, data, n, &error);
  // Unlike a read, a short write is a failure even when no error was set: 100 bytes asked and 60
  // written is reported, and 60 returned.
  if (put < n) ZOT_REPORT(manager, ZOT_StatusCode::error_io, "ZOT_PosixLowLevelIO::write()");
  return put;
}

bool ZOT_PosixStorage::current_size(ZOT_Manager* manager, int64_t* size) const {
  int error = 0;
  if (!usable(manager, "ZOT_PosixLowLevelIO::seek()")) return false;
  if (file_.size(size, &error)) return true;
  ZOT_REPORT(manager, ZOT_StatusCode::error_io, "ZOT_PosixLowLevelIO::seek()");
  return false;
}

ZOT_BasicString<char>* ZOT_PosixStorage::name(ZOT_Manager* manager) const {
  auto* s = construct<ZOT_BasicString<char>>(manager);
  if (s == nullptr) return nullptr;
  s->assign(path());
  // The result of assign() is checked by comparing the text, so an incomplete copy is released
  // instead of returned.
  if (std::strcmp(s->c_str(), path()) != 0) {
    s->release();
    return nullptr;
  }
  return s;
}

}  // namespace zot

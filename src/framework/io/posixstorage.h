// The descriptor part shared by the file storages: the open file, the path last opened (the storage's
// name) and the reports of failed descriptor calls.
#pragma once

#include <cstdint>

#include <framework/zot_basicstring>

#include "platform/file.h"

namespace zot {

class ZOT_Manager;

class ZOT_PosixStorage {
 public:
  ZOT_PosixStorage() = default;
  ZOT_PosixStorage(const ZOT_PosixStorage&) = delete;
  ZOT_PosixStorage& operator=(const ZOT_PosixStorage&) = delete;

  // Keeps the path as the name, then opens it. A null path reports 0x80800000; a failed open reports
  // 0x80020000 "ZOT_PosixStorage::open() - errno = N" with the system's errno. *size receives the
  // file size when reading.
  bool open(ZOT_Manager* manager, const char* path, sys::File::Mode mode, int64_t* size);
  // Closes an open descriptor (a failure reports 0x80020000); true either way.
  bool close(ZOT_Manager* manager);
  bool is_open() const { return file_.is_open(); }

  // The descriptor calls, reporting a failure (or a closed storage) with the descriptor layer's text.
  int64_t read_at(ZOT_Manager* manager, int64_t offset, void* data, int64_t n) const;
  int64_t write_at(ZOT_Manager* manager, int64_t offset, const void* data, int64_t n) const;
  bool current_size(ZOT_Manager* manager, int64_t* size) const;
  // Device and inode of the open file; false when none is open or the system cannot tell.
  bool identity(sys::FileIdentity* id) const {
    int error = 0;
    return file_.is_open() && file_.identity(id, &error);
  }
  // Size and change times of the open file; false when none is open or the system cannot tell.
  bool version(sys::FileVersion* version) const {
    int error = 0;
    return file_.is_open() && file_.version(version, &error);
  }
  // False after reporting 0x80020000 with the given text when no descriptor is open.
  bool usable(ZOT_Manager* manager, const char* function) const;

  const char* path() const { return name_ != nullptr ? name_ : ""; }
  // A copy of the path in a new string of the manager (null after a report); the caller releases it.
  ZOT_BasicString<char>* name(ZOT_Manager* manager) const;
  // Gives the name's memory back; the owner calls this from its destructor.
  void free_name(ZOT_Manager* manager);

 private:
  bool set_name(ZOT_Manager* manager, const char* path);

  sys::File file_;
  char* name_ = nullptr;
};

}  // namespace zot

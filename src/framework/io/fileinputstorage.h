// Input storage over a file. The size is read at open and again with the file's version whenever the
// page index is asked for (a request finding its page), and the position is kept here, so reads are
// single positioned descriptor reads and moving costs no system call at all.
#pragma once

#include <cstdint>

#include "framework/io/inputstorage.h"
#include "framework/io/pageindex.h"
#include "framework/io/posixstorage.h"
#include "framework/io/storageplaces.h"

namespace zot {

class ZOT_FileInputStorage final : public ZOT_InputStorage {
 public:
  explicit ZOT_FileInputStorage(ZOT_Manager* manager) : ZOT_InputStorage(manager) {}
  ~ZOT_FileInputStorage() override;

  // Opened for reading on `path`; a null path gives a closed storage to open later. Null after a report.
  static ZOT_FileInputStorage* create(ZOT_Manager* manager, const char* path);
  bool initiate(const char* path);

  // Closes what is open, keeps the path as the name and opens it for reading. A null path changes
  // nothing and answers true.
  bool open(const char* path);
  bool close() override;
  bool is_closed() const override { return !posix_.is_open(); }

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t position() override;
  int64_t move(int64_t offset) override;
  // To pos, at most the size; a negative pos is refused with 0x80020000.
  bool seek(int64_t pos) override;
  // To size + offset, kept between 0 and the size.
  bool seek_from_end(int64_t offset) override;
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;
  // Kept from the open to the close; told the file's size and change times at every use, so that pages
  // found before the file was written are checked again, and the storage's size becomes the file's size
  // as it now is. Null for a file that follows its writer.
  ZOT_PageIndex* page_index() override;
  // Kept from the open to the close and told the file's version with the page index, which every
  // request asks for first: places found in another version of the file are forgotten. Null for a file
  // that follows its writer.
  ZOT_StoragePlaces* places() override;

  const char* path() const { return posix_.path(); }
  // Which file is open, whatever the spelling of its path; false when none is.
  bool identity(sys::FileIdentity* id) const { return posix_.identity(id); }
  // A copy of the path last opened, released by the caller.
  ZOT_BasicString<char>* name() const { return posix_.name(manager()); }

  // The file is written by someone else while it is read (an input made from a file output storage):
  // the size is asked of the system each time instead of once.
  void follow_writer() { follows_writer_ = true; }

  // Access stamp: the export layer counts successful closes and reopens and keeps the processor clock
  // of the last one.
  void stamp_access(uint64_t clock) {
    ++access_count_;
    access_clock_ = clock;
  }
  uint32_t access_count() const { return access_count_; }
  uint64_t access_clock() const { return access_clock_; }

 private:
  ZOT_PosixStorage posix_;
  ZOT_PageIndex pages_;
  ZOT_StoragePlaces places_;
  // Whether the system told the file's version at the open.
  bool versioned_ = false;
  int64_t position_ = 0;
  int64_t size_ = 0;
  bool follows_writer_ = false;
  uint32_t access_count_ = 0;
  uint64_t access_clock_ = 0;
};

}  // namespace zot

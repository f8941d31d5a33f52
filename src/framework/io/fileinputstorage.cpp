// Reading a file through positioned reads at the storage's own position.
#include "framework/io/fileinputstorage.h"

#include <algorithm>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Reads a file by passing an explicit offset, position_, with each transfer, so seeking is
// arithmetic on fields after a check that the descriptor is usable. Opening resets the position,
// the size and the two caches (page index and places), then tells both caches the file's version
// if the system gives one. page_index() asks for the version again before lending the index, and
// places() relies on that call having come first. The size is remembered between calls unless the
// storage follows a writer.
ZOT_FileInputStorage::~ZOT_FileInputStorage() {
  pages_.clear(manager());
  places_.forget(manager());
  posix_.free_name(manager());
}

ZOT_FileInputStorage* ZOT_FileInputStorage::create(ZOT_Manager* manager, const char* path) {
  return zot::create<ZOT_FileInputStorage>(manager, path);
}

bool ZOT_FileInputStorage::initiate(const char* path) {
  return open(path);
}

bool ZOT_FileInputStorage::open(const char* path) {
  if (path == nullptr) return true;
  position_ = 0;
  size_ = 0;
  // Both caches describe the file open until now. They are emptied before the new open is tried,
  // so a failed open leaves nothing of the old file in them.
  pages_.clear(manager());
  places_.forget(manager());
  versioned_ = false;
  if (!posix_.open(manager(), path, sys::File::Mode::read, &size_)) return false;
  sys::FileVersion version;
  versioned_ = posix_.version(&version);
  if (versioned_) {
    pages_.note_version(version);
    places_.note_version(manager(), version);
  }
  return true;
}

bool ZOT_FileInputStorage::close() {
  position_ = 0;
  size_ = 0;
  pages_.clear(manager());
  places_.forget(manager());
  versioned_ = false;
  return posix_.close(manager());
}

ZOT_PageIndex* ZOT_FileInputStorage::page_index() {
  // Without a version, or while someone else writes the file, remembered places could not be
  // checked against the data, so callers get no index.
  if (!versioned_ || follows_writer_) return nullptr;
  sys::FileVersion now;
  if (posix_.version(&now)) {
    // The file as it is now: one written under the handle may have grown or been cut.
    size_ = now.size;
    pages_.note_version(now);
    places_.note_version(manager(), now);
  } else {
    // The version can no longer be told: the pages are marked as changed and the places dropped,
    // but the index itself is still lent.
    pages_.mark_changed();
    places_.forget(manager());
  }
  return &pages_;
}

ZOT_StoragePlaces* ZOT_FileInputStorage::places() {
  // The version was told with the request's page index: asking the system again for every strip of
  // unknown length would cost a call each.
  if (!versioned_ || follows_writer_) return nullptr;
  return &places_;
}

int ZOT_FileInputStorage::get() {
  uint8_t byte = 0;
  // The unsigned byte widens to 0 to 255, so a stored 0xFF comes back as 255 and cannot be
  // mistaken for -1.
  return read(&byte, 1) == 1 ? byte : -1;
}

int64_t ZOT_FileInputStorage::read(void* data, int64_t n) {
  if (n <= 0) return 0;
  int64_t got = posix_.read_at(manager(), position_, data, n);
  position_ += got;
  // The file may have grown since its size was taken. With size_ 100 and position 90, a read that
  // gets 20 bytes raises size_ to 110.
  size_ = std::max(size_, position_);
  return got;
}

int64_t ZOT_FileInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0) return 0;
  // Neither position_ nor size_ is touched here, so sequential readers are not disturbed.
  return posix_.read_at(manager(), pos, data, n);
}

int64_t ZOT_FileInputStorage::position() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::position()")) return -1;
  return position_;
}

int64_t ZOT_FileInputStorage::move(int64_t offset) {
  if (offset == 0) return 0;
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::position()")) return 0;
  int64_t old = position_;
  // At position 10 of 100, an offset of 200 lands on 100 and the answer is 90, the distance really
  // moved.
  position_ = clamped_position(old, offset, size());
  return position_ - old;
}

bool ZOT_FileInputStorage::seek(int64_t pos) {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  if (pos < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_PosixLowLevelIO::seek()");
    return false;
  }
  // A pos beyond the end still succeeds and lands on the end.
  position_ = std::min(pos, size());
  return true;
}

bool ZOT_FileInputStorage::seek_from_end(int64_t offset) {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  int64_t end = size();
  // With 100 bytes, -30 gives 70, -150 gives 0, and any offset of 0 or more gives 100.
  position_ = offset >= 0 ? end : (offset < -end ? 0 : end + offset);
  return true;
}

int64_t ZOT_FileInputStorage::size() {
  if (!posix_.is_open()) return 0;
  if (follows_writer_) {
    int64_t now = 0;
    // When the system does not answer, the last known size stands.
    if (posix_.current_size(manager(), &now)) size_ = now;
  }
  return size_;
}

bool ZOT_FileInputStorage::to_begin() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  position_ = 0;
  return true;
}

bool ZOT_FileInputStorage::to_end() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  position_ = size();
  return true;
}

}  // namespace zot

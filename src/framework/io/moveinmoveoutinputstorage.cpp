// Reads go to the inner storage's read_at (a positioned read on a file), under the shared lock; the
// shared position is never touched.
#include "framework/io/moveinmoveoutinputstorage.h"

#include <algorithm>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Gives each reader a private position, own_, over a shared inner storage. Reads pass own_ to the
// inner read_at while holding lock_, and moves change own_ alone. attach comes first in both forms
// of initiate, since it sets inner_ and picks the lock: the inner storage itself when it is a
// ZOT_Lockable, else the dummy member. The other methods can then lock without asking which one
// they have.
ZOT_MoveInMoveOutInputStorage* ZOT_MoveInMoveOutInputStorage::create(ZOT_Manager* manager,
                                                                     ZOT_InputStorage* inner) {
  return zot::create<ZOT_MoveInMoveOutInputStorage>(manager, inner);
}

bool ZOT_MoveInMoveOutInputStorage::attach(ZOT_InputStorage* inner) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  auto* lockable = dynamic_cast<ZOT_Lockable*>(inner);
  lock_ = lockable != nullptr ? lockable : &dummy_;
  return true;
}

bool ZOT_MoveInMoveOutInputStorage::initiate(ZOT_InputStorage* inner) {
  if (!attach(inner)) return false;
  ZOT_LockGuard<ZOT_Lockable> hold(*lock_);
  own_ = inner_->position();
  // A decorator without an inner storage reports -1 as its position, which fails the start here.
  return own_ >= 0;
}

bool ZOT_MoveInMoveOutInputStorage::initiate(ZOT_InputStorage* inner, int64_t start) {
  if (!attach(inner)) return false;
  if (start < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_MoveInMoveOutMovableInputStream::initiate()");
    return false;
  }
  own_ = start;
  return true;
}

int ZOT_MoveInMoveOutInputStorage::get() {
  uint8_t byte = 0;
  return read(&byte, 1) == 1 ? byte : -1;
}

int64_t ZOT_MoveInMoveOutInputStorage::read(void* data, int64_t n) {
  if (n <= 0 || inner_ == nullptr) return 0;
  ZOT_LockGuard<ZOT_Lockable> hold(*lock_);
  int64_t k = inner_->read_at(own_, data, n);
  // Advances by what came, so after a short read the next one continues at the first byte not
  // delivered.
  own_ += k;
  return k;
}

int64_t ZOT_MoveInMoveOutInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || inner_ == nullptr) return 0;
  ZOT_LockGuard<ZOT_Lockable> hold(*lock_);
  return inner_->read_at(pos, data, n);
}

int64_t ZOT_MoveInMoveOutInputStorage::move(int64_t offset) {
  if (offset == 0 || inner_ == nullptr) return 0;
  int64_t old = own_;
  own_ = clamped_position(old, offset, inner_->size());
  return own_ - old;
}

int64_t ZOT_MoveInMoveOutInputStorage::size() {
  return inner_ != nullptr ? inner_->size() : 0;
}

bool ZOT_MoveInMoveOutInputStorage::at_end() {
  return own_ == size();
}

bool ZOT_MoveInMoveOutInputStorage::to_begin() {
  own_ = 0;
  return true;
}

bool ZOT_MoveInMoveOutInputStorage::to_end() {
  own_ = size();
  return true;
}

bool ZOT_MoveInMoveOutInputStorage::seek(int64_t pos) {
  // size() below locks the same mutex again when the inner storage is the mutex storage; this
  // works because that mutex is recursive.
  ZOT_LockGuard<ZOT_Lockable> hold(*lock_);
  int64_t p = std::min(pos, size());
  to_begin();
  // From position 0 the distance moved is the position reached. A negative p cannot be reached, so
  // the result is false.
  return move(p) == p;
}

bool ZOT_MoveInMoveOutInputStorage::seek_from_end(int64_t offset) {
  ZOT_LockGuard<ZOT_Lockable> hold(*lock_);
  // With size 100, an offset of -30 leads to 70, and -150 is cut to -100 and leads to 0. A
  // positive offset cannot be moved, so it gives false.
  int64_t o = std::max(offset, -size());
  to_end();
  return move(o) == o;
}

}  // namespace zot

// Locked forwarding. skip, at_end and unget are forwarded without the lock: the decorators that share
// this storage never use them on it.
#include "framework/io/mutexinputstorage.h"

#include "framework/base/create.h"

namespace zot {

// Runs the base class's forwarding under one mutex, so that two threads cannot mix their changes
// to the inner position. The lock covers a single call: a seek and the read after it are one step
// only if the caller holds lock() around both. Such a caller can still use these methods, because
// the mutex is recursive.
ZOT_MutexInputStorage* ZOT_MutexInputStorage::create(ZOT_Manager* manager, ZOT_InputStorage* inner) {
  return zot::create<ZOT_MutexInputStorage>(manager, inner);
}

int ZOT_MutexInputStorage::get() {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::get();
}

int64_t ZOT_MutexInputStorage::read(void* data, int64_t n) {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::read(data, n);
}

int64_t ZOT_MutexInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  // A move-in-move-out decorator wrapping this storage already holds the mutex when it gets here,
  // so this is a second lock by the same thread.
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::read_at(pos, data, n);
}

int64_t ZOT_MutexInputStorage::position() {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::position();
}

int64_t ZOT_MutexInputStorage::move(int64_t offset) {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::move(offset);
}

bool ZOT_MutexInputStorage::seek(int64_t pos) {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::seek(pos);
}

bool ZOT_MutexInputStorage::seek_from_end(int64_t offset) {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::seek_from_end(offset);
}

int64_t ZOT_MutexInputStorage::size() {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::size();
}

bool ZOT_MutexInputStorage::to_begin() {
  // Moves the position shared by direct users of this storage; decorators with their own position
  // stay where they are.
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::to_begin();
}

bool ZOT_MutexInputStorage::to_end() {
  ZOT_LockGuard<ZOT_Mutex> hold(mutex_);
  return ZOT_InputStorageDecorator::to_end();
}

}  // namespace zot

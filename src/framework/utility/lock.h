// Lock interface of storage decorators, the do-nothing lock, and the library's recursive mutex.
#pragma once

#include "platform/mutex.h"

namespace zot {

class ZOT_Lockable {
 public:
  virtual ~ZOT_Lockable() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual bool try_lock() = 0;
};

class ZOT_DummyLock final : public ZOT_Lockable {
 public:
  void lock() override {}
  void unlock() override {}
  bool try_lock() override { return true; }
};

// Recursive, private to its object.
class ZOT_Mutex {
 public:
  ZOT_Mutex() = default;
  ZOT_Mutex(const ZOT_Mutex&) = delete;
  ZOT_Mutex& operator=(const ZOT_Mutex&) = delete;
  virtual ~ZOT_Mutex() = default;

  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  sys::RecursiveMutex m_;
};

// Scoped hold of any lockable.
template <class L>
class ZOT_LockGuard {
 public:
  explicit ZOT_LockGuard(L& l) : l_(l) { l_.lock(); }
  ~ZOT_LockGuard() { l_.unlock(); }
  ZOT_LockGuard(const ZOT_LockGuard&) = delete;
  ZOT_LockGuard& operator=(const ZOT_LockGuard&) = delete;

 private:
  L& l_;
};

}  // namespace zot

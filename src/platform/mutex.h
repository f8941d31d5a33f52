// Operating-system locks for the library: a plain mutex, a recursive one, and the two process-wide
// mutexes (the interface's copy-in/copy-out lock and the JPEG library's set-up lock).
#pragma once

#include <mutex>

namespace zot::sys {

// Recursive: the thread that holds it may lock it again and must unlock it as often.
class RecursiveMutex {
 public:
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class PlainMutex {
 public:
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::mutex m_;
};

// Serialises the exports' copies of fields out of and into a caller's request record.
PlainMutex& interface_mutex();
// Guards the JPEG library's shared set-up and tear-down.
RecursiveMutex& jpeg_mutex();

}  // namespace zot::sys

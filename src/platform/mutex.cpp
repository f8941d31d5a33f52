// The process-wide mutexes, created on first use (thread-safe initialisation of function statics).
#include "platform/mutex.h"

namespace zot::sys {

PlainMutex& interface_mutex() {
  static PlainMutex m;
  return m;
}

RecursiveMutex& jpeg_mutex() {
  static RecursiveMutex m;
  return m;
}

}  // namespace zot::sys

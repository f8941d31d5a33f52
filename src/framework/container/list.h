// ZOT_List: a doubly linked list whose nodes come from the request's manager.
#pragma once

#include <list>

#include "framework/base/root.h"
#include "framework/container/allocator.h"

namespace zot {

// Wraps std::list so that a failed allocation in push_back() becomes a reported error and a false
// result instead of an exception. The other members pass straight through, so front(), back() and
// pop_back() need a non-empty list, and erase() needs an iterator to an element of this list.
template <class T>
class ZOT_List : public ZOT_Utility {
 public:
  using storage_type = std::list<T, ZOT_Allocator<T>>;
  using iterator = typename storage_type::iterator;
  using const_iterator = typename storage_type::const_iterator;

  explicit ZOT_List(ZOT_Manager* manager) : ZOT_Utility(manager), l_(ZOT_Allocator<T>(manager)) {}
  ZOT_List(const ZOT_List&) = delete;
  ZOT_List& operator=(const ZOT_List&) = delete;

  bool push_back(const T& value) {
    std::size_t before = l_.size();
    // Catches everything because the allocator throws a plain string, not a std::exception;
    // std::list keeps its old contents when push_back() throws.
    try {
      l_.push_back(value);
    } catch (...) {
      manager()->error(ZOT_StatusCode::error, "ZOT_List<T>::push_back()", __FILE__, __LINE__);
      return false;
    }
    return l_.size() == before + 1;
  }

  iterator erase(const_iterator pos) { return l_.erase(pos); }
  void pop_back() { l_.pop_back(); }
  void clear() { l_.clear(); }
  std::size_t size() const { return l_.size(); }
  bool empty() const { return l_.empty(); }
  T& front() { return l_.front(); }
  T& back() { return l_.back(); }
  iterator begin() { return l_.begin(); }
  iterator end() { return l_.end(); }
  const_iterator begin() const { return l_.begin(); }
  const_iterator end() const { return l_.end(); }

 private:
  storage_type l_;
};

}  // namespace zot

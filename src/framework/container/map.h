// ZOT_Map: an ordered map whose nodes come from the request's manager.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "framework/base/root.h"
#include "framework/container/allocator.h"

namespace zot {

template <class Key, class T, class Compare = std::less<Key>>
class ZOT_Map : public ZOT_Utility {
 public:
  using value_type = std::pair<const Key, T>;
  using storage_type = std::map<Key, T, Compare, ZOT_Allocator<value_type>>;
  using iterator = typename storage_type::iterator;
  using const_iterator = typename storage_type::const_iterator;

  explicit ZOT_Map(ZOT_Manager* manager)
      : ZOT_Utility(manager), m_(Compare(), ZOT_Allocator<value_type>(manager)) {}
  ZOT_Map(const ZOT_Map&) = delete;
  ZOT_Map& operator=(const ZOT_Map&) = delete;

  // Inserts when the key is absent; (end, false) when the node cannot be allocated.
  std::pair<iterator, bool> insert(const Key& key, const T& value) {
    try {
      return m_.insert(value_type(key, value));
    } catch (...) {
      manager()->error(ZOT_StatusCode::error, "ZOT_Map<Key, T, Compare>::insert()", __FILE__, __LINE__);
      return {m_.end(), false};
    }
  }
  bool erase(const_iterator pos) {
    try {
      m_.erase(pos);
    } catch (...) {
      manager()->error(ZOT_StatusCode::error, "ZOT_Map<Key, T, Compare>::erase()", __FILE__, __LINE__);
      return false;
    }
    return true;
  }
  // Files the element at pos under `key`, reusing its node, so that nothing is allocated; false, with
  // the element left as it was, when `key` is taken.
  bool rekey(iterator pos, const Key& key) {
    auto node = m_.extract(pos);
    const Key old = node.key();
    node.key() = key;
    auto moved = m_.insert(std::move(node));
    if (moved.inserted) return true;
    moved.node.key() = old;
    m_.insert(std::move(moved.node));
    return false;
  }
  // The key's value, inserted as T() when absent; a scratch value (never an element) when the node
  // cannot be allocated.
  T& operator[](const Key& key) {
    try {
      return m_[key];
    } catch (...) {
      manager()->error(ZOT_StatusCode::error, "ZOT_Map<Key, T, Compare>::operator[]()", __FILE__, __LINE__);
      scratch_ = T();
      return scratch_;
    }
  }

  iterator find(const Key& key) { return m_.find(key); }
  const_iterator find(const Key& key) const { return m_.find(key); }
  iterator lower_bound(const Key& key) { return m_.lower_bound(key); }
  const_iterator lower_bound(const Key& key) const { return m_.lower_bound(key); }
  std::pair<iterator, iterator> equal_range(const Key& key) { return m_.equal_range(key); }
  bool contains(const Key& key) const { return m_.find(key) != m_.end(); }
  std::size_t size() const { return m_.size(); }
  bool empty() const { return m_.empty(); }
  void clear() { m_.clear(); }
  iterator begin() { return m_.begin(); }
  iterator end() { return m_.end(); }
  const_iterator begin() const { return m_.begin(); }
  const_iterator end() const { return m_.end(); }

 private:
  storage_type m_;
  T scratch_{};
};

}  // namespace zot

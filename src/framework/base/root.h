// Root classes of every library object. Value-like objects derive from ZOT_Utility (their maker
// releases them); pipeline objects derive from ZOT_Object (the manager's dependency map ends them).
#pragma once

#include <cstddef>

namespace zot {

class ZOT_Manager;

class ZOT_Root {
 public:
  virtual bool release() = 0;
  virtual ~ZOT_Root() = default;

  // Destroying a library object through its destructor never frees memory: memory taken from a
  // manager goes back only through that manager.
  static void operator delete(void*) noexcept {}
  static void* operator new(std::size_t) = delete;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
};

class ZOT_Utility : public ZOT_Root {
 public:
  explicit ZOT_Utility(ZOT_Manager* manager) : manager_(manager) {}
  ZOT_Utility(const ZOT_Utility&) = default;
  ZOT_Utility& operator=(const ZOT_Utility&) { return *this; }  // the manager stays the maker's

  // Runs the destructor, then gives the object's memory back to its manager.
  bool release() override;

  ZOT_Manager* manager() const { return manager_; }

 private:
  ZOT_Manager* manager_;
};

class ZOT_Object : public ZOT_Root {
 public:
  explicit ZOT_Object(ZOT_Manager* manager) : manager_(manager) {}
  ZOT_Object(const ZOT_Object&) = delete;
  ZOT_Object& operator=(const ZOT_Object&) = delete;

  // Hands the object to the relation's end: destroyed at once when nothing depends on it.
  bool release() override;
  // Run by the dependency map just before the object is destroyed.
  virtual bool on_end() = 0;

  // `other` lives at least until this object has ended.
  bool depend(ZOT_Object* other);

  ZOT_Manager* manager() const { return manager_; }
  // Moves the object to the manager of a later request: its reports and allocations go there from
  // now on. Made for an object that outlives the request that created it (the open file's storage,
  // kept between calls of the exported interface): each call rebinds it to its own manager on entry,
  // lets decorators depend on it but never releases it, and the call that finally disposes of it
  // rebinds it and releases it. All managers involved must share one heap (every ZOT_DefaultManager
  // does), because memory taken from one is given back through another. Classes that keep the
  // manager in members of their own extend this.
  virtual void rebind_manager(ZOT_Manager* manager) { manager_ = manager; }
  bool initiated() const { return initiated_; }
  void initiated(bool value) { initiated_ = value; }

 private:
  ZOT_Manager* manager_;
  bool initiated_ = false;
};

}  // namespace zot

// The places of an open file: kept as they are counted where they are few, else counted and then noted
// into memory of their exact size; sorted, under a mutex.
#include "framework/io/storageplaces.h"

#include <algorithm>
#include <mutex>

#include "framework/manager/manager.h"

namespace zot {

namespace {

// The places a file of most pages uses: kept while counting, so that one pass finds them.
constexpr std::size_t kHeldWhileCounting = std::size_t{1} << 20;

// Counts the places met and keeps them while they are few (in memory that doubles as they come, up to
// kHeldWhileCounting); past that it only counts, and a second pass keeps them.
class CountingSink final : public ZOT_StoragePlaces::Sink {
 public:
  CountingSink(ZOT_Manager* manager, std::size_t most) : manager_(manager), most_(most) {}
  ~CountingSink() override { let_go(); }
  CountingSink(const CountingSink&) = delete;
  CountingSink& operator=(const CountingSink&) = delete;

  bool note(uint32_t at) override {
    if (++count > most_) return false;
    if (count > kHeldWhileCounting || !all_held) {
      // The second pass keeps them: their memory is not held beside its.
      if (all_held) let_go();
      all_held = false;
      return true;
    }
    if (count > room_ && !grow()) return false;
    held_[count - 1] = at;
    return true;
  }
  // The places kept, when all were (all_held), handed over with their memory.
  uint32_t* release() {
    uint32_t* held = held_;
    held_ = nullptr;
    return held;
  }

  std::size_t count = 0;
  bool all_held = true;

 private:
  bool grow() {
    const std::size_t room = std::max<std::size_t>(2 * room_, 1024);
    auto* held = static_cast<uint32_t*>(manager_->allocate(sizeof(uint32_t) * room));
    // The manager has reported the shortage.
    if (held == nullptr) return false;
    std::copy(held_, held_ + room_, held);
    let_go();
    held_ = held;
    room_ = room;
    return true;
  }
  void let_go() {
    if (held_ != nullptr) manager_->deallocate(held_);
    held_ = nullptr;
    room_ = 0;
  }

  ZOT_Manager* manager_;
  std::size_t most_;
  uint32_t* held_ = nullptr;
  std::size_t room_ = 0;
};

class FillingSink final : public ZOT_StoragePlaces::Sink {
 public:
  FillingSink(uint32_t* places, std::size_t room) : places_(places), room_(room) {}
  bool note(uint32_t at) override {
    if (count == room_) return false;
    places_[count++] = at;
    return true;
  }
  std::size_t count = 0;

 private:
  uint32_t* places_;
  std::size_t room_;
};

}  // namespace

ZOT_StoragePlaces::State ZOT_StoragePlaces::find_once(ZOT_Manager* manager, Finder& finder,
                                                      std::size_t most) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  if (state_ != State::unknown) return state_;
  CountingSink counted(manager, most);
  if (!finder.find(counted)) {
    if (counted.count <= most) return State::unknown;
    state_ = State::too_many;
    return state_;
  }
  uint32_t* places = nullptr;
  std::size_t found = counted.count;
  if (counted.all_held) {
    places = counted.release();
  } else {
    places = static_cast<uint32_t*>(manager->allocate(sizeof(uint32_t) * counted.count));
    // The manager has reported the shortage.
    if (places == nullptr) return State::unknown;
    FillingSink filled(places, counted.count);
    if (!finder.find(filled)) {
      manager->deallocate(places);
      return State::unknown;
    }
    found = filled.count;
  }
  std::sort(places, places + found);
  places_ = places;
  count_ = static_cast<std::size_t>(std::unique(places, places + found) - places);
  state_ = State::held;
  return state_;
}

bool ZOT_StoragePlaces::next_after(uint64_t at, uint64_t end, uint64_t* next) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  if (state_ != State::held) return false;
  const uint32_t* after =
      std::upper_bound(places_, places_ + count_, at, [](uint64_t a, uint32_t p) { return a < p; });
  *next = after != places_ + count_ ? std::min<uint64_t>(*after, end) : end;
  return true;
}

void ZOT_StoragePlaces::note_version(ZOT_Manager* manager, const sys::FileVersion& version) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  if (has_version_ && !(version == version_)) forget_locked(manager);
  version_ = version;
  has_version_ = true;
}

void ZOT_StoragePlaces::forget(ZOT_Manager* manager) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  forget_locked(manager);
  has_version_ = false;
}

std::size_t ZOT_StoragePlaces::size() {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  return count_;
}

void ZOT_StoragePlaces::forget_locked(ZOT_Manager* manager) {
  if (places_ != nullptr) manager->deallocate(places_);
  places_ = nullptr;
  count_ = 0;
  state_ = State::unknown;
}

}  // namespace zot

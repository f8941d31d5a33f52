// The places of an open file: counted, then noted into memory of their exact size, sorted, under a mutex.
#include "framework/io/storageplaces.h"

#include <algorithm>
#include <mutex>

#include "framework/manager/manager.h"

namespace zot {

namespace {

class CountingSink final : public ZOT_StoragePlaces::Sink {
 public:
  explicit CountingSink(std::size_t most) : most_(most) {}
  bool note(uint32_t) override { return ++count <= most_; }
  void overflow() override { count = most_ + 1; }
  std::size_t count = 0;

 private:
  std::size_t most_;
};

class FillingSink final : public ZOT_StoragePlaces::Sink {
 public:
  FillingSink(uint32_t* places, std::size_t room) : places_(places), room_(room) {}
  bool note(uint32_t at) override {
    if (count == room_) return false;
    places_[count++] = at;
    return true;
  }
  // The counting pass met the same overflow and stopped the finding before this pass.
  void overflow() override {}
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
  CountingSink counted(most);
  if (!finder.find(counted)) {
    if (counted.count <= most) return State::unknown;
    state_ = State::too_many;
    return state_;
  }
  auto* places =
      static_cast<uint32_t*>(manager->allocate(sizeof(uint32_t) * std::max<std::size_t>(counted.count, 1)));
  // The manager has reported the shortage.
  if (places == nullptr) return State::unknown;
  FillingSink filled(places, counted.count);
  if (!finder.find(filled)) {
    manager->deallocate(places);
    return State::unknown;
  }
  std::sort(places, places + filled.count);
  places_ = places;
  count_ = static_cast<std::size_t>(std::unique(places, places + filled.count) - places);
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

// The one storage all strip windows of a page share: every positioning and reading call on the
// inner storage runs under a recursive mutex, which the move-in-move-out decorators above take too.
#pragma once

#include <framework/zot_inputstoragedecorator>

#include "framework/utility/lock.h"

namespace zot {

class ZOT_MutexInputStorage final : public ZOT_InputStorageDecorator, public ZOT_Lockable {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;

  static ZOT_MutexInputStorage* create(ZOT_Manager* manager, ZOT_InputStorage* inner);

  // The inner storage stays attached: the page's windows keep using it.
  bool close() override { return true; }
  bool is_closed() const override { return false; }

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t position() override;
  int64_t move(int64_t offset) override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;
  // The inner storage's: the same data, read under the lock.
  ZOT_StoragePlaces* places() override { return inner_ != nullptr ? inner_->places() : nullptr; }

  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool try_lock() override { return mutex_.try_lock(); }

 private:
  ZOT_Mutex mutex_;
};

}  // namespace zot

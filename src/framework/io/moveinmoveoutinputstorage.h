// A reader with its own position on a shared storage (one strip of a page): every read happens at
// that position without moving the shared storage, so any number of these, and the storage's owner,
// read one storage without disturbing each other.
#pragma once

#include <cstdint>

#include <framework/zot_inputstoragedecorator>

#include "framework/utility/lock.h"

namespace zot {

class ZOT_MoveInMoveOutInputStorage final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;

  // Starts where the inner storage stands.
  static ZOT_MoveInMoveOutInputStorage* create(ZOT_Manager* manager, ZOT_InputStorage* inner);
  bool initiate(ZOT_InputStorage* inner);
  // Starts at `start` (not negative).
  bool initiate(ZOT_InputStorage* inner, int64_t start);

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  // Moves the own position only, clamped to the inner storage's size.
  int64_t move(int64_t offset) override;
  int64_t skip(int64_t n) override { return move(n); }
  int64_t position() override { return own_; }
  int64_t size() override;
  bool at_end() override;
  bool to_begin() override;
  bool to_end() override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;
  bool unget() override { return move(-1) == -1; }

 private:
  bool attach(ZOT_InputStorage* inner);

  int64_t own_ = 0;
  // The inner storage itself when it is lockable (the mutex storage), else the dummy.
  ZOT_Lockable* lock_ = &dummy_;
  ZOT_DummyLock dummy_;
};

}  // namespace zot

// A window [start, end) of the inner storage (one strip): reads stop at the window's end, positions
// count from its start. The inner storage always stands at end - remain.
#pragma once

#include <cstdint>

#include <framework/zot_inputstoragedecorator>

namespace zot {

class ZOT_InputStorageBound final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;

  // `bound` bytes from where the inner storage stands.
  static ZOT_InputStorageBound* create(ZOT_Manager* manager, ZOT_InputStorage* inner, int64_t bound);
  bool initiate(ZOT_InputStorage* inner, int64_t bound);
  // From where the inner storage stands to its end.
  bool initiate(ZOT_InputStorage* inner);
  // [start, end): the inner storage is moved to start; end before start is refused.
  bool initiate(ZOT_InputStorage* inner, int64_t start, int64_t end);

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t skip(int64_t n) override;
  // Clamped to the window.
  int64_t move(int64_t offset) override;
  bool unget() override { return move(-1) == -1; }
  int64_t position() override { return (end_ - start_) - remain_; }
  int64_t size() override { return end_ - start_; }
  bool at_end() override { return size() == 0 || remain_ <= 0; }
  bool to_begin() override;
  bool to_end() override;
  // Clamped to the window; true once the window edge was reached.
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;

  // The window ends `count` bytes after the current position.
  bool set_remain(int64_t count);
  // The window keeps its start and gets `length` bytes; the inner data must reach that far.
  bool set_bound(int64_t length);
  // A new window [start, end), keeping the reading place where it lies inside it.
  bool set_remain(int64_t start, int64_t end);

  int64_t remain() const { return remain_; }
  int64_t start() const { return start_; }
  int64_t end() const { return end_; }

 private:
  int64_t remain_ = 0;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

}  // namespace zot

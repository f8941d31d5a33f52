// Input decorator that reads its inner storage in large pieces and serves small reads, single bytes
// and short moves from memory. The capacity is the caller's choice; decoders that read byte by byte
// call get_byte, which is inline and not virtual.
#pragma once

#include <cstdint>

#include <framework/zot_inputstoragedecorator>

namespace zot {

class ZOT_InputStorageBuffer final : public ZOT_InputStorageDecorator {
 public:
  explicit ZOT_InputStorageBuffer(ZOT_Manager* manager) : ZOT_InputStorageDecorator(manager) {}
  ~ZOT_InputStorageBuffer() override;

  // A buffer of `capacity` bytes over the inner storage, starting where the inner storage stands.
  static ZOT_InputStorageBuffer* create(ZOT_Manager* manager, ZOT_InputStorage* inner, int64_t capacity);
  bool initiate(ZOT_InputStorage* inner, int64_t capacity);

  // The next byte or -1: from memory while the buffer holds one, else through a refill.
  int get_byte() {
    if (cursor_ < limit_) return *cursor_++;
    return get_slow();
  }
  int get() override { return get_byte(); }
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t skip(int64_t n) override;
  int64_t position() override { return start_ + (cursor_ - buffer_); }
  int64_t move(int64_t offset) override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;
  bool at_end() override { return ZOT_InputStorage::at_end(); }
  bool to_begin() override;
  bool to_end() override;
  // Leaves the inner storage where the reader stopped, then forgets it.
  bool close() override;
  bool unget() override { return move(-1) == -1; }

  int64_t capacity() const { return capacity_; }
  // A new buffer of `capacity` bytes keeping every buffered byte; the capacity in force afterwards.
  int64_t resize(int64_t capacity);
  // Moves the unread bytes to the front and fills the rest; false when nothing more came.
  bool refill();

  // The buffered range [buffer_start, buffer_end) in inner positions.
  int64_t buffer_start() const { return start_; }
  int64_t buffer_end() const { return start_ + (limit_ - buffer_); }

 private:
  int get_slow();
  int64_t buffered_read(uint8_t* data, int64_t n);
  int64_t fill(uint8_t* data, int64_t n);
  // Drops the buffered bytes; the reader stands at pos.
  void discard_at(int64_t pos) {
    start_ = pos;
    cursor_ = limit_ = buffer_;
  }

  // buffer_[0, limit_) holds the inner bytes from start_ on; the reader stands at cursor_. The
  // reader's position therefore always lies in the buffered range (empty after a direct transfer).
  uint8_t* buffer_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint8_t* limit_ = nullptr;
  int64_t start_ = 0;
  int64_t capacity_ = 0;
};

}  // namespace zot

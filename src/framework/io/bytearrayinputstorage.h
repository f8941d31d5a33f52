// Input storage over a byte array the caller owns and keeps alive while the storage reads it.
#pragma once

#include <cstdint>

#include "framework/io/inputstorage.h"

namespace zot {

class ZOT_ByteArrayInputStorage final : public ZOT_InputStorage {
 public:
  explicit ZOT_ByteArrayInputStorage(ZOT_Manager* manager) : ZOT_InputStorage(manager) {}

  // A null array or a length of 0 or less is refused with 0x80800000. Null after a report.
  static ZOT_ByteArrayInputStorage* create(ZOT_Manager* manager, const uint8_t* data, int64_t length);
  bool initiate(const uint8_t* data, int64_t length);
  bool initiate(const uint8_t* first, const uint8_t* last) { return initiate(first, last - first); }

  // Forgets the array.
  bool close() override;
  bool is_closed() const override { return data_ == nullptr; }

  // n, but at most what is left after the position (never negative).
  int64_t available(int64_t n) const;
  // At the end: -1 with a 0x80020000 report.
  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t position() override { return position_; }
  int64_t move(int64_t offset) override;
  // A negative pos is refused; past the end goes to the end.
  bool seek(int64_t pos) override;
  // Kept between 0 and the size.
  bool seek_from_end(int64_t offset) override;
  int64_t size() override { return size_; }
  bool to_begin() override;
  bool to_end() override;

 private:
  const uint8_t* data_ = nullptr;
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace zot

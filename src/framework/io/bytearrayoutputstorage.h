// Output storage over a byte array the caller owns: a fixed size whose every byte can be written from
// the start, in any order, and in place; a file image whose size is known is assembled in it at its
// final addresses.
#pragma once

#include <cstdint>

#include "framework/io/outputstorage.h"

namespace zot {

class ZOT_ByteArrayOutputStorage final : public ZOT_OutputStorage {
 public:
  explicit ZOT_ByteArrayOutputStorage(ZOT_Manager* manager) : ZOT_OutputStorage(manager) {}

  // A null array or a length of 0 or less is refused with 0x80800000. Null after a report.
  static ZOT_ByteArrayOutputStorage* create(ZOT_Manager* manager, uint8_t* data, int64_t length);
  bool initiate(uint8_t* data, int64_t length);

  // Forgets the array; the caller keeps it.
  bool close() override;
  bool is_closed() const override { return data_ == nullptr; }

  // At the end of the array: -1.
  int put(int byte) override;
  // Short at the end of the array.
  int64_t write(const void* data, int64_t n) override;
  uint8_t* write_place(int64_t n) override;
  // The array never grows, so this only moves.
  int64_t move_filling(int64_t n) override { return move(n); }
  // A byte-array input storage over the whole array.
  ZOT_InputStorage* create_input() override;
  // Kept between 0 and the size.
  int64_t move(int64_t offset) override;
  int64_t position() override { return position_; }
  // The array's length, from the start.
  int64_t size() override { return size_; }
  bool to_begin() override;
  bool to_end() override;

 private:
  uint8_t* data_ = nullptr;
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace zot

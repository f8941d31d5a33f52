// A reader on a destination buffer, with its own position; units are got, used and released in order.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_DstBuffer;

class ZOT_SrcBuffer : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  virtual uint32_t block_bytes() const = 0;
  virtual bool block_bytes(uint32_t n) = 0;
  // Copies the next unit into memory; the length tells how much arrived.
  virtual bool get(uint8_t* memory, uint32_t* length) = 0;
  // Pointer to the next unit; a short last unit only for callers that ask for its length.
  virtual uint8_t* get(uint32_t* length = nullptr) = 0;
  virtual bool skip() = 0;
  // Gives the last unit obtained back, so the buffer can recycle what every reader has passed.
  virtual bool release_unit() = 0;
};

class ZOT_SrcBufferImpl final : public ZOT_SrcBuffer {
 public:
  using ZOT_SrcBuffer::ZOT_SrcBuffer;

  bool initiate(ZOT_DstBuffer* dst);
  bool on_end() override;

  uint32_t block_bytes() const override;
  bool block_bytes(uint32_t n) override;
  bool get(uint8_t* memory, uint32_t* length) override;
  uint8_t* get(uint32_t* length = nullptr) override;
  bool skip() override;
  bool release_unit() override;

  ZOT_DstBuffer* dst() const { return dst_; }
  uint64_t position() const { return position_; }

 private:
  uint64_t release_position() const;

  ZOT_DstBuffer* dst_ = nullptr;
  uint64_t position_ = 0;
  uint64_t gets_ = 0;
  uint64_t releases_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace zot

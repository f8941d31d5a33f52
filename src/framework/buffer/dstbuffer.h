// The buffer between two engines: the producer writes units into it, each consumer reads it through a
// source buffer of its own. Engines see a proxy that the manager binds to a real block buffer.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/base/root.h"
#include "framework/container/list.h"

namespace zot {

class ZOT_SrcBuffer;

class ZOT_DstBuffer : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;
  using ZOT_Object::release;

  // Producer side.
  virtual uint32_t block_bytes() const = 0;
  virtual bool block_bytes(uint32_t n) = 0;
  // Memory for the next unit, or null.
  virtual uint8_t* get() = 0;
  // Commits that many bytes of the unit (0 drops it).
  virtual bool release(uint32_t bytes) = 0;

  // Reader side; positions count produced bytes from the start of the output.
  virtual uint32_t src_block_bytes() const = 0;
  virtual bool src_block_bytes(uint32_t n) = 0;
  virtual bool src_get(uint8_t* memory, uint64_t position, uint32_t* length) = 0;
  virtual uint8_t* src_get(uint64_t position, uint32_t* length) = 0;
  virtual bool src_skip(ZOT_SrcBuffer* reader, uint64_t position, uint32_t* length) = 0;
  virtual bool src_release(ZOT_SrcBuffer* reader, uint64_t position) = 0;
  virtual bool src_end(ZOT_SrcBuffer* reader) = 0;
  // Number of readers still attached.
  virtual uint32_t reader_count() const = 0;

  // Readers referring to `front`; all readers of a buffer are made in one call.
  virtual ZOT_Vector<ZOT_SrcBuffer*> create_src_buffer(ZOT_DstBuffer* front, uint32_t n) = 0;
  virtual ZOT_SrcBuffer* create_src_buffer(ZOT_DstBuffer* front) = 0;
  virtual void on_producer_release() {}
  // Readers through this buffer's front.
  virtual ZOT_Vector<ZOT_SrcBuffer*> create_src_buffer(uint32_t n) = 0;
  virtual ZOT_SrcBuffer* create_src_buffer() = 0;
};

// Makes readers once per buffer.
class ZOT_DstBufferImpl : public ZOT_DstBuffer {
 public:
  using ZOT_DstBuffer::ZOT_DstBuffer;
  using ZOT_DstBuffer::create_src_buffer;

  ZOT_Vector<ZOT_SrcBuffer*> create_src_buffer(ZOT_DstBuffer* front, uint32_t n) override;
  ZOT_SrcBuffer* create_src_buffer(ZOT_DstBuffer* front) override;
  bool src_skip(ZOT_SrcBuffer* reader, uint64_t position, uint32_t* length) override;

 protected:
  // Called for each reader made; false makes the whole call fail.
  virtual bool add_reader(ZOT_SrcBuffer*) { return true; }

  bool readers_made_ = false;
};

class ZOT_DstBufferBase : public ZOT_DstBufferImpl {
 public:
  // 0 new, 1 the producer's side was released, 2 ready, 3 a unit is out in a block, 4 a unit is out
  // in the spill area.
  enum State : int32_t { kNew = 0, kProducerEnded = 1, kReady = 2, kInBlock = 3, kInSpill = 4 };

  using ZOT_DstBufferImpl::ZOT_DstBufferImpl;
  using ZOT_DstBufferImpl::create_src_buffer;
  using ZOT_DstBufferImpl::release;

  bool initiate(uint64_t capacity);
  virtual void producer_end() { state_ = kProducerEnded; }

  uint32_t block_bytes() const override { return block_bytes_; }
  bool block_bytes(uint32_t n) override;
  uint32_t src_block_bytes() const override { return src_block_bytes_; }
  bool src_block_bytes(uint32_t n) override;

  ZOT_Vector<ZOT_SrcBuffer*> create_src_buffer(uint32_t n) override;
  ZOT_SrcBuffer* create_src_buffer() override { return nullptr; }

  ZOT_DstBuffer* front() const { return front_; }
  void front(ZOT_DstBuffer* f) { front_ = f; }
  int32_t state() const { return state_; }
  uint64_t produced() const { return produced_; }

 protected:
  int32_t state_ = kNew;
  uint64_t produced_ = 0;
  uint64_t skipped_ = 0;
  ZOT_DstBuffer* front_ = nullptr;
  uint64_t capacity_ = 0;
  uint32_t block_bytes_ = 0;
  uint32_t src_block_bytes_ = 0;
};

// The single-thread block buffer: produced bytes live in blocks taken from the manager as far as they
// are needed; a block goes to a one-block cache as soon as every reader has passed it.
class ZOT_STBlockDstBuffer : public ZOT_DstBufferBase {
 public:
  struct Block {
    uint8_t* data = nullptr;
    bool owned = false;
  };

  explicit ZOT_STBlockDstBuffer(ZOT_Manager* manager);
  ~ZOT_STBlockDstBuffer() override;
  static ZOT_STBlockDstBuffer* create(ZOT_Manager* manager, uint64_t capacity);

  using ZOT_DstBufferBase::create_src_buffer;
  using ZOT_DstBufferBase::release;

  uint8_t* get() override;
  bool release(uint32_t bytes) override;
  bool src_get(uint8_t* memory, uint64_t position, uint32_t* length) override;
  uint8_t* src_get(uint64_t position, uint32_t* length) override;
  bool src_skip(ZOT_SrcBuffer* reader, uint64_t position, uint32_t* length) override;
  bool src_release(ZOT_SrcBuffer* reader, uint64_t position) override;
  bool src_end(ZOT_SrcBuffer* reader) override;
  uint32_t reader_count() const override { return static_cast<uint32_t>(readers_.size()); }
  bool on_end() override;
  void producer_end() override;

  // Block size: the smallest multiple of the readers' unit that holds a producer unit.
  uint32_t mem_block_bytes();
  // Blocks held now (for tests of bounded memory).
  uint32_t blocks_held() const { return static_cast<uint32_t>(blocks_.size() - first_); }

 protected:
  bool add_reader(ZOT_SrcBuffer* reader) override;
  virtual bool add_block();
  virtual bool recycle_block();

 private:
  struct ReaderEntry {
    ZOT_SrcBuffer* reader;
    uint64_t position;
  };
  Block& block(uint64_t index) { return blocks_[first_ + index]; }
  uint64_t block_count() const { return blocks_.size() - first_; }
  void cache_block(uint8_t* data);
  void release_producer_memory();

  uint32_t mem_block_bytes_ = 0;
  uint64_t base_ = 0;
  uint8_t* spill_ = nullptr;
  uint8_t* cache_ = nullptr;
  ZOT_Vector<Block> blocks_;
  std::size_t first_ = 0;  // blocks before first_ are recycled; compacted from time to time
  ZOT_List<ReaderEntry> readers_;
};

// What an engine writes to until the manager binds it to a real buffer; then it forwards everything.
class ZOT_DstBufferProxy : public ZOT_DstBufferImpl {
 public:
  using ZOT_DstBufferImpl::ZOT_DstBufferImpl;
  using ZOT_DstBufferImpl::create_src_buffer;

  bool initiate() { return true; }
  bool bind(ZOT_DstBufferBase* target);
  ZOT_DstBufferBase* target() const { return target_; }

  bool release() override;
  bool on_end() override;

  uint32_t block_bytes() const override { return target_ != nullptr ? target_->block_bytes() : pending_; }
  bool block_bytes(uint32_t n) override;
  uint8_t* get() override { return target_->get(); }
  bool release(uint32_t bytes) override { return target_->release(bytes); }
  uint32_t src_block_bytes() const override { return target_->src_block_bytes(); }
  bool src_block_bytes(uint32_t n) override { return target_->src_block_bytes(n); }
  bool src_get(uint8_t* memory, uint64_t position, uint32_t* length) override {
    return target_->src_get(memory, position, length);
  }
  uint8_t* src_get(uint64_t position, uint32_t* length) override { return target_->src_get(position, length); }
  bool src_skip(ZOT_SrcBuffer* reader, uint64_t position, uint32_t* length) override {
    return target_->src_skip(reader, position, length);
  }
  bool src_release(ZOT_SrcBuffer* reader, uint64_t position) override {
    return target_->src_release(reader, position);
  }
  bool src_end(ZOT_SrcBuffer* reader) override { return target_->src_end(reader); }
  uint32_t reader_count() const override { return target_ != nullptr ? target_->reader_count() : 0; }
  ZOT_Vector<ZOT_SrcBuffer*> create_src_buffer(uint32_t n) override { return target_->create_src_buffer(this, n); }
  ZOT_SrcBuffer* create_src_buffer() override { return target_->create_src_buffer(this); }

 private:
  ZOT_DstBufferBase* target_ = nullptr;
  uint32_t pending_ = 0;
};

}  // namespace zot

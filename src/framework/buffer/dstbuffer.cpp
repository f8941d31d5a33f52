// Block buffers, their proxies and the making of readers.
#include "framework/buffer/dstbuffer.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// ---- ZOT_DstBufferImpl

ZOT_SrcBuffer* ZOT_DstBufferImpl::create_src_buffer(ZOT_DstBuffer* front) {
  // Readers are made once per buffer, by either this call or the one for several readers; a later
  // attempt is reported and refused.
  if (readers_made_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_DstBufferImpl::create_src_buffer()");
    return nullptr;
  }
  ZOT_SrcBufferImpl* reader = create<ZOT_SrcBufferImpl>(manager(), front);
  if (reader == nullptr) return nullptr;
  if (!add_reader(reader)) {
    reader->release();
    return nullptr;
  }
  // Set only after success, so a failed attempt does not block another one.
  readers_made_ = true;
  return reader;
}

ZOT_Vector<ZOT_SrcBuffer*> ZOT_DstBufferImpl::create_src_buffer(ZOT_DstBuffer* front, uint32_t n) {
  ZOT_Vector<ZOT_SrcBuffer*> readers(manager());
  if (readers_made_ || n == 0) {
    ZOT_REPORT(manager(), readers_made_ ? ZOT_StatusCode::error_state : ZOT_StatusCode::error_invalid_argument,
               "ZOT_DstBufferImpl::create_src_buffer()");
    return readers;
  }
  // Reserving first means that the push_back calls below need no growth, so their results are not
  // tested.
  bool ok = readers.reserve(n);
  for (uint32_t i = 0; ok && i < n; ++i) {
    ZOT_SrcBufferImpl* reader = create<ZOT_SrcBufferImpl>(manager(), front);
    ok = reader != nullptr;
    if (ok && !add_reader(reader)) {
      reader->release();
      ok = false;
    }
    if (ok) readers.push_back(reader);
  }
  if (!ok) {
    // All or nothing: if one reader fails, those already made are released and the caller gets an
    // empty vector.
    for (ZOT_SrcBuffer* r : readers) r->release();
    readers.clear();
    return readers;
  }
  readers_made_ = true;
  return readers;
}

bool ZOT_DstBufferImpl::src_skip(ZOT_SrcBuffer*, uint64_t position, uint32_t* length) {
  // The general way to skip is to fetch the unit and ignore its bytes; length is whatever src_get
  // reports.
  return src_get(position, length) != nullptr;
}

// ---- ZOT_DstBufferBase

bool ZOT_DstBufferBase::initiate(uint64_t capacity) {
  if (capacity == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DstBufferBase::initiate()");
    return false;
  }
  capacity_ = capacity;
  return true;
}

bool ZOT_DstBufferBase::block_bytes(uint32_t n) {
  // The producer's unit size can change only before src_block_bytes() moves the buffer out of
  // kNew.
  if (state_ != kNew) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_DstBufferBase::block_bytes()");
    return false;
  }
  if (n == 0 || n > capacity_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DstBufferBase::block_bytes()");
    return false;
  }
  block_bytes_ = n;
  return true;
}

bool ZOT_DstBufferBase::src_block_bytes(uint32_t n) {
  if (n == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DstBufferBase::src_block_bytes()");
    return false;
  }
  src_block_bytes_ = n;
  // Only the first call makes the buffer ready; a later one must not disturb a producer that is in
  // the middle of a unit.
  if (state_ == kNew) state_ = kReady;
  return true;
}

ZOT_Vector<ZOT_SrcBuffer*> ZOT_DstBufferBase::create_src_buffer(uint32_t) {
  // The base supports no group of readers and answers with an empty vector, without a report.
  return ZOT_Vector<ZOT_SrcBuffer*>(manager());
}

// ---- ZOT_STBlockDstBuffer

ZOT_STBlockDstBuffer::ZOT_STBlockDstBuffer(ZOT_Manager* manager)
    : ZOT_DstBufferBase(manager), blocks_(manager), readers_(manager) {}

ZOT_STBlockDstBuffer::~ZOT_STBlockDstBuffer() {
  if (cache_ != nullptr) manager()->deallocate(cache_);
}

ZOT_STBlockDstBuffer* ZOT_STBlockDstBuffer::create(ZOT_Manager* manager, uint64_t capacity) {
  return zot::create<ZOT_STBlockDstBuffer>(manager, capacity);
}

uint32_t ZOT_STBlockDstBuffer::mem_block_bytes() {
  // Fixed after the first success, because positions are turned into block indexes with this
  // value; later changes to the unit sizes do not alter it.
  if (mem_block_bytes_ != 0) return mem_block_bytes_;
  uint64_t p = block_bytes_;
  uint64_t s = src_block_bytes_;
  // Readers' units never straddle two blocks; a producer unit may, through the spill area.
  uint64_t m = s == 0 ? 0 : (p + s - 1) / s * s;
  // The block is the producer unit rounded up to whole reader units: p = 100 and s = 64 give 163 /
  // 64 * 64 = 128. m is 0 while a unit size is not set. The sum is made in 64 bits, so the limit
  // is tested before narrowing.
  if (m == 0 || m < p || m > ZOT_SIZE_LIMIT_32) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_STBlockDstBuffer::mem_block_bytes()");
    return 0;
  }
  mem_block_bytes_ = static_cast<uint32_t>(m);
  return mem_block_bytes_;
}

// A new reader starts at position 0, so among several readers it holds back every block until its
// first src_release.
bool ZOT_STBlockDstBuffer::add_reader(ZOT_SrcBuffer* reader) { return readers_.push_back({reader, 0}); }

void ZOT_STBlockDstBuffer::cache_block(uint8_t* data) {
  // At most one spare block is kept, so an older spare goes back to the manager first.
  if (cache_ != nullptr) manager()->deallocate(cache_);
  cache_ = data;
  if (state_ == kProducerEnded) release_producer_memory();
}

// A buffer whose producer has ended never adds a block again: the spare block and the spill area go
// back at once, and every block the readers pass from then on, so that the buffers of finished strips
// hold nothing while the page goes on.
void ZOT_STBlockDstBuffer::producer_end() {
  ZOT_DstBufferBase::producer_end();
  release_producer_memory();
}

void ZOT_STBlockDstBuffer::release_producer_memory() {
  manager()->deallocate(cache_);
  cache_ = nullptr;
  manager()->deallocate(spill_);
  spill_ = nullptr;
}

bool ZOT_STBlockDstBuffer::add_block() {
  Block b;
  if (cache_ != nullptr) {
    b.data = cache_;
    cache_ = nullptr;
  } else {
    b.data = static_cast<uint8_t*>(manager()->allocate(mem_block_bytes_));
    if (b.data == nullptr) return false;
  }
  b.owned = true;
  if (!blocks_.push_back(b)) {
    // The block is not in the list yet, so it is kept as the spare rather than lost.
    cache_block(b.data);
    return false;
  }
  return true;
}

bool ZOT_STBlockDstBuffer::recycle_block() {
  if (block_count() == 0) return false;
  Block& first = block(0);
  // Memory lent by a reader is not owned and must not become the spare.
  if (first.owned) cache_block(first.data);
  first = Block{};
  ++first_;
  // base_ is the stream position of the first live block. It moves together with first_, which
  // keeps (position - base_) / m a correct index.
  base_ += mem_block_bytes_;
  // Keep the live blocks at the front now and then, so a slow reader does not make recycling costly.
  if (first_ >= 16 && first_ * 2 >= blocks_.size()) {
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  return true;
}

uint8_t* ZOT_STBlockDstBuffer::get() {
  // kReady is required, so each get() has to be closed by release() before the next one.
  if (state_ != kReady || skipped_ + produced_ > capacity_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_STBlockDstBuffer::get()");
    return nullptr;
  }
  uint32_t m = mem_block_bytes();
  if (m == 0) return nullptr;
  uint64_t off = produced_ % m;
  uint64_t k = (produced_ - base_) / m;
  // A unit that would cross the block's end is written to the spill area instead. With m = 128 and
  // units of 100, the second unit starts at 100 with only 28 bytes left.
  if (off != 0 && m - off < block_bytes_) {
    if (spill_ == nullptr) {
      spill_ = static_cast<uint8_t*>(manager()->allocate(block_bytes_));
      if (spill_ == nullptr) return nullptr;
    }
    state_ = kInSpill;
    return spill_;
  }
  if (k == block_count() && !add_block()) return nullptr;
  state_ = kInBlock;
  return block(k).data + off;
}

bool ZOT_STBlockDstBuffer::release(uint32_t bytes) {
  // A producer may deliver less than a full unit, but not more, and only after get().
  if ((state_ != kInBlock && state_ != kInSpill) || bytes > block_bytes_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_STBlockDstBuffer::release()");
    return false;
  }
  if (state_ == kInSpill && bytes > 0) {
    uint32_t m = mem_block_bytes_;
    uint64_t off = produced_ % m;
    uint64_t k = (produced_ - base_) / m;
    uint64_t room = m - off;
    // Continuing the example, 28 bytes complete the first block and 72 open the next, and
    // produced_ goes from 100 to 200.
    if (bytes > room) {
      std::memcpy(block(k).data + off, spill_, room);
      if (k + 1 == block_count() && !add_block()) {
        // produced_ has not moved, so the unit does not count as delivered.
        state_ = kReady;
        return false;
      }
      std::memcpy(block(k + 1).data, spill_ + room, bytes - room);
    } else {
      std::memcpy(block(k).data + off, spill_, bytes);
    }
  }
  produced_ += bytes;
  state_ = kReady;
  return true;
}

uint8_t* ZOT_STBlockDstBuffer::src_get(uint64_t position, uint32_t* length) {
  *length = 0;
  uint32_t m = mem_block_bytes();
  if (m == 0) return nullptr;
  uint64_t end = position + src_block_bytes_;
  // Runs the producer until the whole unit is there. If it stops early, the loop ends and the
  // reader gets a shorter unit or none.
  while (produced_ < end) {
    if (!manager()->execute_producer(front_)) break;
  }
  // A producer that has delivered everything finds its end on the next run and is released.
  if (skipped_ + produced_ >= capacity_) manager()->execute_producer(front_);
  // Nothing to return: the position is past the delivered data or in a block already recycled.
  // length stays 0.
  if (position >= produced_ || position < base_) {
    // A lone reader at the end of what a finished producer delivered has passed every block, the one
    // it ended in too: a page's strips copied one after another keep no block each until the page ends.
    if (state_ == kProducerEnded && readers_.size() < 2 && position >= produced_) {
      while (block_count() > 0) recycle_block();
    }
    return nullptr;
  }
  uint64_t len = std::min<uint64_t>(produced_ - position, src_block_bytes_);
  // The first cut is at the end of the data, this one at the end of the block, so the returned
  // bytes are contiguous. With 200 produced, position 192 and units of 64 give 8 bytes.
  len = std::min<uint64_t>(len, m - position % m);
  *length = static_cast<uint32_t>(len);
  return block((position - base_) / m).data + position % m;
}

bool ZOT_STBlockDstBuffer::src_get(uint8_t* memory, uint64_t position, uint32_t* length) {
  uint32_t m = mem_block_bytes();
  if (m == 0) {
    *length = 0;
    return false;
  }
  // One reader whose unit is a whole block: lend the reader's memory to the buffer so the producer
  // writes the unit straight into it.
  if (readers_.size() < 2 && src_block_bytes_ == m && position % m == 0 && position >= base_ &&
      position + m > produced_ && state_ == kReady) {
    uint64_t k = (position - base_) / m;
    bool lent = false;
    if (k < block_count()) {
      Block& b = block(k);
      // The part of the unit already produced has to move over before the old block is replaced.
      if (position < produced_) std::memcpy(memory, b.data, produced_ - position);
      if (b.owned) cache_block(b.data);
      // Marked as not owned, so neither recycling nor on_end frees the reader's memory. It stays
      // in the list until src_release passes it.
      b = Block{memory, false};
      lent = true;
    } else if (k == block_count()) {
      lent = blocks_.push_back(Block{memory, false});
    }
    if (lent) {
      uint8_t* unit = src_get(position, length);
      if (unit == nullptr) return false;
      // Copying is needed only if the unit did not end up in the lent memory.
      if (unit != memory) std::memcpy(memory, unit, *length);
      return true;
    }
  }
  uint8_t* unit = src_get(position, length);
  if (unit == nullptr) return false;
  std::memcpy(memory, unit, *length);
  return true;
}

bool ZOT_STBlockDstBuffer::src_skip(ZOT_SrcBuffer*, uint64_t position, uint32_t* length) {
  *length = 0;
  uint32_t m = mem_block_bytes();
  if (m == 0) return false;
  uint64_t target = position + src_block_bytes_;
  if (produced_ >= target) {
    *length = src_block_bytes_;
    return true;
  }
  uint64_t before = produced_;
  uint64_t d = target - produced_;
  // Whole producer units are skipped; a remainder is covered by one ordinary run. With 200 bytes
  // to go and units of 100, two are skipped and none is run.
  uint64_t n = d / block_bytes_;
  for (uint64_t i = 0; i < n; ++i) {
    if (!manager()->skip_producer(front_)) return false;
  }
  if (d % block_bytes_ != 0 && !manager()->execute_producer(front_)) return false;
  if (produced_ > before) {
    // The producer skipped by producing: pass over what now lies before the target, never beyond
    // what was produced, so the reader stays on unit boundaries.
    *length = static_cast<uint32_t>(std::min(produced_, target) - position);
  } else {
    // Nothing was produced, so the bytes count only towards capacity; produced_ and the reader's
    // length do not move.
    skipped_ += n * block_bytes_;
  }
  if (skipped_ + produced_ >= capacity_) manager()->execute_producer(front_);
  return !(produced_ > before && produced_ < target);
}

bool ZOT_STBlockDstBuffer::src_release(ZOT_SrcBuffer* reader, uint64_t position) {
  uint64_t lowest = position;
  // A lone reader's position is used directly; otherwise the slowest reader decides what can go.
  if (readers_.size() != 1) {
    bool found = false;
    for (ReaderEntry& e : readers_) {
      if (e.reader == reader) {
        e.position = position;
        found = true;
      }
    }
    if (!found) return false;
    for (const ReaderEntry& e : readers_) lowest = std::min(lowest, e.position);
  }
  uint32_t m = mem_block_bytes_;
  if (m == 0) return true;
  // With m = 128 and readers at 200 and 130, the block at 0 goes and the one at 128 stays.
  while (block_count() > 0 && lowest >= base_ + m) {
    if (!recycle_block()) return false;
  }
  return true;
}

bool ZOT_STBlockDstBuffer::src_end(ZOT_SrcBuffer* reader) {
  for (auto it = readers_.begin(); it != readers_.end(); ++it) {
    if (it->reader == reader) {
      // Only the entry goes; blocks this reader held back are freed by another reader's next
      // src_release or by on_end.
      readers_.erase(it);
      return true;
    }
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_STBlockDstBuffer::src_end()");
  return false;
}

bool ZOT_STBlockDstBuffer::on_end() {
  if (spill_ != nullptr) {
    manager()->deallocate(spill_);
    spill_ = nullptr;
  }
  // Starts at first_, since earlier entries have already been given up. The spare block is left to
  // the destructor.
  for (std::size_t i = first_; i < blocks_.size(); ++i) {
    if (blocks_[i].owned) manager()->deallocate(blocks_[i].data);
  }
  blocks_.clear();
  first_ = 0;
  return true;
}

// ---- ZOT_DstBufferProxy

bool ZOT_DstBufferProxy::block_bytes(uint32_t n) {
  if (target_ != nullptr) return target_->block_bytes(n);
  if (n == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DstBufferProxy::block_bytes()");
    return false;
  }
  // Before binding, the size is only remembered; bind() passes it to the target, which then checks
  // it against its own capacity.
  pending_ = n;
  return true;
}

bool ZOT_DstBufferProxy::bind(ZOT_DstBufferBase* target) {
  // The size is applied before target_ is set, so a refusal leaves the proxy unbound.
  if (target == nullptr || !target->block_bytes(pending_)) return false;
  target->front(this);
  target_ = target;
  return true;
}

bool ZOT_DstBufferProxy::release() {
  // Tells the target that no more data will come, so it can drop its producer memory while readers
  // go on.
  if (target_ != nullptr) target_->producer_end();
  return ZOT_Object::release();
}

// The target is released only when the proxy itself ends, not when the producer lets go of it.
bool ZOT_DstBufferProxy::on_end() { return target_ != nullptr ? target_->release() : true; }

}  // namespace zot

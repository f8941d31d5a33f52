// Readers: positions, unit counts and the release positions that let a buffer recycle its blocks.
#include "framework/buffer/srcbuffer.h"

#include <algorithm>

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Ties the reader to its buffer and takes the producer's block size as the first unit size. dst_
// is set first because block_bytes(n) forwards through it; a zero block size is refused there.
// Each failure puts dst_ back to null, so on_end() then makes no src_end() call.
bool ZOT_SrcBufferImpl::initiate(ZOT_DstBuffer* dst) {
  if (dst == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_SrcBufferImpl::initiate()");
    return false;
  }
  dst_ = dst;
  if (!block_bytes(dst->block_bytes())) {
    dst_ = nullptr;
    return false;
  }
  if (!depend(dst)) {
    dst_ = nullptr;
    return false;
  }
  return true;
}

bool ZOT_SrcBufferImpl::on_end() { return dst_ != nullptr ? dst_->src_end(this) : true; }

uint32_t ZOT_SrcBufferImpl::block_bytes() const { return dst_->src_block_bytes(); }

bool ZOT_SrcBufferImpl::block_bytes(uint32_t n) {
  // The unit size is fixed once a unit has been counted in gets_, because release_position()
  // multiplies the number of releases by it; a later change would shift positions already given
  // back.
  if (gets_ != 0 || n == 0) {
    ZOT_REPORT(manager(), gets_ != 0 ? ZOT_StatusCode::error_state : ZOT_StatusCode::error_invalid_argument,
               "ZOT_SrcBufferImpl::block_bytes()");
    return false;
  }
  return dst_->src_block_bytes(n);
}

uint8_t* ZOT_SrcBufferImpl::get(uint32_t* length) {
  if (length != nullptr) *length = 0;
  uint32_t len = 0;
  uint8_t* unit = dst_->src_get(position_, &len);
  if (unit == nullptr) return nullptr;
  position_ += len;
  // Without a length pointer the caller cannot learn of a short last unit, so the tail is
  // consumed, given back and answered with null, and gets_ does not count it.
  if (length != nullptr) {
    *length = len;
  } else if (len < dst_->src_block_bytes()) {
    dst_->src_release(this, position_);
    return nullptr;
  }
  ++gets_;
  return unit;
}

bool ZOT_SrcBufferImpl::get(uint8_t* memory, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (memory == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_SrcBufferImpl::get()");
    return false;
  }
  uint32_t len = 0;
  if (!dst_->src_get(memory, position_, &len)) return false;
  position_ += len;
  if (length != nullptr) {
    *length = len;
  } else if (len < dst_->src_block_bytes()) {
    dst_->src_release(this, position_);
    return false;
  }
  ++gets_;
  return true;
}

// Everything before this position has been given back; never ahead of what was obtained.
uint64_t ZOT_SrcBufferImpl::release_position() const {
  // With units of 16 bytes and 20 bytes obtained, two releases give 32, and the minimum brings
  // that down to 20.
  return std::min(uint64_t{dst_->src_block_bytes()} * releases_ + skipped_, position_);
}

bool ZOT_SrcBufferImpl::release_unit() {
  if (releases_ == gets_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_SrcBufferImpl::release()");
    return false;
  }
  ++releases_;
  return dst_->src_release(this, release_position());
}

bool ZOT_SrcBufferImpl::skip() {
  uint32_t len = 0;
  if (!dst_->src_skip(this, position_, &len)) return false;
  position_ += len;
  if (len == 0) return true;
  skipped_ += len;
  return dst_->src_release(this, release_position());
}

}  // namespace zot

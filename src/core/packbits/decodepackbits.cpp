// The PackBits creator and engine; the row decoding itself is the in-house QVPackBitsDecoder.
#include "core/packbits/decodepackbits.h"

#include <cstring>
#include <new>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_Engine* ZOT_DecodePackBits::engine(ZOT_Engine* source) {
  ZOT_Engine* result = nullptr;
  if (!needs_engine(source, ZOT_EncodeType::raw(), "ZOT_DecodePackBits::engine()", result)) return result;
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  auto* e = proxy != nullptr ? create<ZOT_DecodePackBitsEngine>(manager(), source->header(), reader, proxy) : nullptr;
  return connect_engine(e, reader, proxy);
}

bool ZOT_DecodePackBitsEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodePackBitsEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  const uint16_t bits = header->bits_per_sample();
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 32) ||
      header->data_type() != ZOT_DataType::u_integer || header->encode_type() != ZOT_EncodeType::pack_bits()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodePackBitsEngine::initiate()");
    return false;
  }
  const bool unit_set = src_->block_bytes(manager()->block_size());
  stream_ = create<DecodeStream>(manager(), src_);
  if (stream_ == nullptr) return false;
  const auto row_bytes = static_cast<uint32_t>(header->line_bytes());
  void* memory = manager()->allocate(sizeof(QVPackBitsDecoder));
  if (memory == nullptr) return false;
  decoder_ = ::new (memory) QVPackBitsDecoder(stream_, row_bytes);
  height_ = header->height();
  header_.encode_type(ZOT_EncodeType::raw());
  return dst_->block_bytes(row_bytes) && unit_set;
}

bool ZOT_DecodePackBitsEngine::execute() {
  if (++lines_done_ > height_) {
    lines_done_ = height_;
    return false;
  }
  uint8_t* row = dst_->get();
  if (row == nullptr) return false;
  if (!decoder_->decode_row(row)) {
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodePackBitsEngine::execute()");
    return false;
  }
  return dst_->release(dst_->block_bytes());
}

bool ZOT_DecodePackBitsEngine::on_end() {
  if (decoder_ != nullptr) {
    decoder_->~QVPackBitsDecoder();
    manager()->deallocate(decoder_);
    decoder_ = nullptr;
  }
  bool released = true;
  if (stream_ != nullptr) {
    released = stream_->release();
    stream_ = nullptr;
  }
  return ZOT_ProcessEngine::on_end() && released;
}

// ---- the byte stream over the source buffer

bool ZOT_DecodePackBitsEngine::DecodeStream::initiate(ZOT_SrcBuffer* src) {
  src_ = src;
  size_ = position_ = src->block_bytes();
  unit_ = static_cast<uint8_t*>(manager()->allocate(size_ == 0 ? 1 : size_));
  return unit_ != nullptr;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::on_end() {
  manager()->deallocate(unit_);
  unit_ = nullptr;
  return true;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::next_unit() {
  uint32_t length = 0;
  if (!src_->get(unit_, &length)) return false;
  const bool released = src_->release_unit();
  size_ = length;
  position_ = 0;
  return released && length != 0;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::get(uint8_t& byte) {
  if (position_ >= size_ && !next_unit()) return false;
  byte = unit_[position_++];
  return true;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::read(uint8_t* bytes, uint32_t n) {
  if (n <= size_ - position_) {
    std::memcpy(bytes, unit_ + position_, n);
    position_ += n;
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!get(bytes[i])) return false;
  }
  return true;
}

}  // namespace zot

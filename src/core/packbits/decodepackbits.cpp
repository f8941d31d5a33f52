// The PackBits creator and engine; the row decoding itself is the in-house QVPackBitsDecoder.
#include "core/packbits/decodepackbits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Appends a PackBits decoding engine to a source and runs it, one raw row per execute. The
// engine's decoder pulls coded bytes from a DecodeStream, which copies source units into its own
// buffer and stops at the end of the current strip. Positions are kept as stream offsets, so
// strips and units need not line up. At a strip's first row execute resets the decoder and moves
// the stream on, in that order, before decoding. An empty list of strip sizes makes the input one
// stream without boundaries.
ZOT_Engine* ZOT_DecodePackBits::engine(ZOT_Engine* source) {
  const ZOT_Vector<unsigned int> one_stream(manager());
  return engine(source, one_stream, 0);
}

ZOT_Engine* ZOT_DecodePackBits::engine(ZOT_Engine* source, const ZOT_Vector<unsigned int>& strip_byte_counts,
                                       uint32_t rows_per_strip) {
  ZOT_Engine* result = nullptr;
  // When no engine is to be appended, result already holds what the caller gets.
  if (!needs_engine(source, ZOT_EncodeType::raw(), "ZOT_DecodePackBits::engine()", result)) return result;
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  auto* e = proxy != nullptr ? create<ZOT_DecodePackBitsEngine>(manager(), source->header(), reader, proxy,
                                                                strip_byte_counts, rows_per_strip)
                             : nullptr;
  return connect_engine(e, reader, proxy);
}

bool ZOT_DecodePackBitsEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                        const ZOT_Vector<unsigned int>& strip_byte_counts,
                                        uint32_t rows_per_strip) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodePackBitsEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  const uint16_t bits = header->bits_per_sample();
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 32) ||
      header->data_type() != ZOT_DataType::u_integer ||
      header->encode_type() != ZOT_EncodeType::pack_bits()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodePackBitsEngine::initiate()");
    return false;
  }
  // Must come before the stream is created, because the stream sizes its buffer from
  // src->block_bytes(). A failure here is returned by the last line of this method.
  const bool unit_set = src_->block_bytes(manager()->block_size());
  stream_ = create<DecodeStream>(manager(), src_, strip_byte_counts);
  if (stream_ == nullptr) return false;
  const auto row_bytes = static_cast<uint32_t>(header->line_bytes());
  void* memory = manager()->allocate(sizeof(QVPackBitsDecoder));
  if (memory == nullptr) return false;
  // The decoder is built in manager memory over stream_, so the stream has to exist first and
  // on_end has to destroy the decoder by hand.
  decoder_ = ::new (memory) QVPackBitsDecoder(stream_, row_bytes);
  height_ = header->height();
  rows_per_strip_ = rows_per_strip;
  // Changes the engine's own header, so it describes the raw rows being produced; the source
  // header was tested above.
  header_.encode_type(ZOT_EncodeType::raw());
  return dst_->block_bytes(row_bytes) && unit_set;
}

bool ZOT_DecodePackBitsEngine::execute() {
  if (++lines_done_ > height_) {
    // Holds the counter at the height, so repeated calls after the last row keep returning false
    // and it cannot wrap.
    lines_done_ = height_;
    return false;
  }
  uint8_t* row = dst_->get();
  if (row == nullptr) return false;
  // A strip's rows come from its own bytes only: what the previous strip holds beyond its rows (padding,
  // or the rest of a run longer than its last row) is dropped, and a strip whose bytes end before its
  // rows do is damaged.
  const bool strip_start =
      rows_per_strip_ != 0 && lines_done_ > 1 && (lines_done_ - 1) % rows_per_strip_ == 0;
  // lines_done_ already counts the current row: with 8 rows per strip, row 9 gives (9 - 1) % 8 ==
  // 0 and opens the second strip. The first strip needs no move, as the stream starts in it.
  if (strip_start) decoder_->reset();
  if ((strip_start && !stream_->next_strip()) || !decoder_->decode_row(row)) {
    // Gives the row's unit back with length 0 instead of a partly decoded row.
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodePackBitsEngine::execute()");
    return false;
  }
  return dst_->release(dst_->block_bytes());
}

bool ZOT_DecodePackBitsEngine::on_end() {
  // The decoder goes before the stream it was built over. The null tests let this run after an
  // initiate that stopped halfway.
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
  // The base class is called first in the expression, so its clean-up runs even when releasing the
  // stream failed.
  return ZOT_ProcessEngine::on_end() && released;
}

// ---- the byte stream over the source buffer

bool ZOT_DecodePackBitsEngine::DecodeStream::initiate(ZOT_SrcBuffer* src,
                                                      const ZOT_Vector<unsigned int>& strip_byte_counts) {
  src_ = src;
  if (!strip_sizes_.assign(strip_byte_counts.begin(), strip_byte_counts.end())) return false;
  strip_end_ = strip_sizes_.empty() ? UINT64_MAX : strip_sizes_[0];
  // No unit in hand yet: the first get fetches one.
  const uint32_t unit = src->block_bytes();
  // Asks for at least 1 byte, so that a null result means a failed allocation and not an empty
  // request.
  unit_ = static_cast<uint8_t*>(manager()->allocate(unit == 0 ? 1 : unit));
  return unit_ != nullptr;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::on_end() {
  manager()->deallocate(unit_);
  unit_ = nullptr;
  return true;
}

void ZOT_DecodePackBitsEngine::DecodeStream::limit_to_strip() {
  // A unit at offset 100 with 60 bytes and a strip ending at 130 gives a limit of 30. unit_start_
  // must not lie past strip_end_, or the unsigned difference wraps; both callers of next_unit see
  // to that.
  limit_ = static_cast<uint32_t>(std::min<uint64_t>(size_, strip_end_ - unit_start_));
}

bool ZOT_DecodePackBitsEngine::DecodeStream::next_unit() {
  uint32_t length = 0;
  if (!src_->get(unit_, &length)) return false;
  const bool released = src_->release_unit();
  // Advances by the old size before the new one is stored: units of 100 and 60 bytes start at 0
  // and 100.
  unit_start_ += size_;
  size_ = length;
  position_ = 0;
  limit_to_strip();
  return released && length != 0;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::refill() {
  // Reaching limit_ can mean the end of the unit or of the strip; at the strip's end no unit is
  // fetched, so the next strip's bytes stay unread.
  if (unit_start_ + position_ >= strip_end_) return false;
  return next_unit();
}

bool ZOT_DecodePackBitsEngine::DecodeStream::get(uint8_t& byte) {
  if (position_ >= limit_ && !refill()) return false;
  byte = unit_[position_++];
  return true;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::read(uint8_t* bytes, uint32_t n) {
  while (n > 0) {
    if (position_ >= limit_ && !refill()) return false;
    // A request may span several units. If the data ends midway, the bytes copied so far remain in
    // the caller's memory.
    const uint32_t take = std::min(n, limit_ - position_);
    std::memcpy(bytes, unit_ + position_, take);
    position_ += take;
    bytes += take;
    n -= take;
  }
  return true;
}

bool ZOT_DecodePackBitsEngine::DecodeStream::next_strip() {
  if (strip_sizes_.empty()) return true;
  if (strip_index_ + 1 >= strip_sizes_.size()) return false;
  // Skips whole units until the strip's end lies in the one in hand, possibly at its very end.
  while (unit_start_ + size_ < strip_end_) {
    if (!next_unit()) return false;
  }
  // With strips of 130 and 50 bytes and the unit at offset 100 holding 80, position_ becomes 30,
  // strip_end_ 180 and limit_ 80. The position is taken from the old strip_end_, so it must be set
  // before the next size is added.
  position_ = static_cast<uint32_t>(strip_end_ - unit_start_);
  strip_end_ += strip_sizes_[++strip_index_];
  limit_to_strip();
  return true;
}

}  // namespace zot

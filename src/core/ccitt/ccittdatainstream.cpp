// Block-wise reading of the coded bytes with strip boundaries.
#include "core/ccitt/ccittdatainstream.h"

#include <algorithm>

#include "framework/buffer/srcbuffer.h"

namespace zot {

// Serves coded bytes as pointers into the source's current block, without copying, and holds that
// block until a read needs the next one. A read must therefore be used up before the following
// call. Reads stop at the current strip's end until next_strip() moves it, and initiate() has to
// set the strip sizes before the first read.
ZOT_CCITTDataInStream::ZOT_CCITTDataInStream(ZOT_Manager* manager, ZOT_SrcBuffer* source)
    : source_(source), strip_sizes_(manager) {}

ZOT_CCITTDataInStream::~ZOT_CCITTDataInStream() {
  if (block_ != nullptr) source_->release_unit();
}

bool ZOT_CCITTDataInStream::initiate(const ZOT_Vector<unsigned int>& strip_byte_counts) {
  if (!strip_sizes_.assign(strip_byte_counts.begin(), strip_byte_counts.end())) return false;
  // Strip ends are offsets in the whole stream, not sizes: strips of 100 and 50 bytes end at 100
  // and 150.
  strip_end_ = strip_sizes_.empty() ? 0 : strip_sizes_[0];
  return true;
}

bool ZOT_CCITTDataInStream::take(uint32_t most, const uint8_t*& data, uint32_t& length) {
  dry_ = !next_bytes(most, data, length);
  return !dry_;
}

bool ZOT_CCITTDataInStream::next_bytes(uint32_t most, const uint8_t*& data, uint32_t& length) {
  for (;;) {
    // Stream offset of the next unread byte: with 300 bytes received, a current block of 100 and
    // position 20, it is 220.
    uint64_t offset = received_ - block_length_ + position_;
    if (!strip_sizes_.empty() && offset >= strip_end_) return false;
    if (block_ != nullptr && position_ < block_length_) {
      uint64_t n = std::min<uint64_t>(block_length_ - position_, most);
      if (!strip_sizes_.empty()) n = std::min(n, strip_end_ - offset);
      data = block_ + position_;
      length = static_cast<uint32_t>(n);
      position_ += length;
      return true;
    }
    if (ended_) return false;
    if (block_ != nullptr) {
      // Cleared before the release, so the destructor does not release the block again when this
      // release fails.
      block_ = nullptr;
      if (!source_->release_unit()) {
        ended_ = true;
        return false;
      }
    }
    uint32_t got = 0;
    uint8_t* next = source_->get(&got);
    if (next == nullptr || got == 0) {
      if (next != nullptr) source_->release_unit();
      ended_ = true;
      return false;
    }
    block_ = next;
    block_length_ = got;
    position_ = 0;
    received_ += got;
  }
}

bool ZOT_CCITTDataInStream::get(uint8_t& byte) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (!take(1, data, length)) return false;
  byte = *data;
  return true;
}

bool ZOT_CCITTDataInStream::get_bytes(const uint8_t*& data, uint32_t& length) {
  return take(0xFFFFFFFFu, data, length);
}

bool ZOT_CCITTDataInStream::next_strip() {
  if (strip_sizes_.empty()) return true;
  if (strip_index_ + 1 >= strip_sizes_.size()) return false;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // A strip can span several blocks, so one read may not drain it.
  while (received_ - block_length_ + position_ < strip_end_) {
    if (!take(0xFFFFFFFFu, data, length)) return false;
  }
  ++strip_index_;
  strip_end_ += strip_sizes_[strip_index_];
  // A refusal at the old boundary must not mark the new strip as run dry.
  dry_ = false;
  return true;
}

}  // namespace zot

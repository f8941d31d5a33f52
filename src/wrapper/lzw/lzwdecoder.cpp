// LZW decoding. Every table entry knows its string's length, so a string is written straight into
// the line from its last byte back to its first; only a string that crosses the line's end goes
// through the pending buffer, and its rest starts the next line.
#include "wrapper/lzw/lzwdecoder.h"

#include <algorithm>
#include <cstring>

#include "framework/manager/manager.h"

namespace zot {

bool ZOT_LZWDecoderImpl::initiate(ZOT_InputStorage* storage, int32_t code_size, int32_t bit_order,
                                  bool early_change, const ZOT_Vector<uint32_t>* strip_sizes) {
  const int32_t initial = code_size == 1 ? 3 : code_size + 1;
  if (storage == nullptr || code_size < 1 || initial > kMaxWidth) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_LZWDecoderImpl::initiate()");
    return false;
  }
  if (strip_sizes != nullptr && !strip_sizes->empty()) {
    const std::size_t n = strip_sizes->size();
    strip_sizes_ = static_cast<uint32_t*>(manager()->allocate(n * sizeof(uint32_t)));
    if (strip_sizes_ == nullptr) return false;
    std::memcpy(strip_sizes_, strip_sizes->data(), n * sizeof(uint32_t));
    strip_count_ = static_cast<uint32_t>(n);
    strip_end_ = strip_sizes_[0];
  }
  next_strip_ = 1;
  bytes_consumed_ = 0;
  storage_ = storage;
  early_change_ = early_change;
  clear_code_ = static_cast<uint16_t>(1u << code_size);
  end_code_ = static_cast<uint16_t>(clear_code_ + 1);
  initial_width_ = initial;
  reset_table();
  fill_ = position_ = 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
  pending_start_ = pending_end_ = 0;
  for (uint32_t c = 0; c <= end_code_; ++c) {
    prefix_[c] = 0;
    suffix_[c] = static_cast<uint8_t>(c);
    length_[c] = 1;
  }
  msb_first_ = bit_order != 1 && early_change;
  sub_blocks_ = !early_change;
  return true;
}

bool ZOT_LZWDecoderImpl::on_end() {
  manager()->deallocate(strip_sizes_);
  strip_sizes_ = nullptr;
  strip_count_ = 0;
  return true;
}

void ZOT_LZWDecoderImpl::reset_table() {
  previous_code_ = kNoCode;
  code_width_ = initial_width_;
  next_code_ = clear_code_ + 2;
  width_limit_ = (1 << code_width_) - (early_change_ ? 1 : 0);
}

int ZOT_LZWDecoderImpl::supply_bytes() {
  if (!sub_blocks_) {
    const int64_t got = storage_->read(input_, sizeof input_);
    fill_ = got > 0 ? static_cast<int32_t>(got) : 0;
    return got > 0 ? fill_ : kNoMoreData;
  }
  uint8_t length = 0;
  if (storage_->read(&length, 1) != 1) {
    fill_ = 0;
    return kNoMoreData;
  }
  if (length == 0) {
    // The terminator: nothing of the last sub-block may be read again.
    fill_ = 0;
    return kEndOfInput;
  }
  if (storage_->read(input_, length) != length) {
    fill_ = 0;
    return kNoMoreData;
  }
  fill_ = length;
  return length;
}

// Brings the bit buffer to at least the code width, taking as many bytes of the input buffer as fit
// while it is at it (never past the strip's end). A negative result when the bits cannot be had.
int ZOT_LZWDecoderImpl::fill_bits() {
  while (bit_count_ < code_width_) {
    int32_t end = fill_;
    if (strip_count_ != 0) {
      const uint64_t strip_left = strip_end_ - bytes_consumed_;
      if (strip_left == static_cast<uint64_t>(position_)) return kEndOfInput;
      end = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(end), strip_left));
    }
    if (position_ == fill_) {
      bytes_consumed_ += static_cast<uint64_t>(fill_);
      position_ = 0;
      const int supplied = supply_bytes();
      if (supplied < 0) return supplied;
      continue;
    }
    if (msb_first_) {
      while (bit_count_ <= 56 && position_ < end) {
        bit_buffer_ = (bit_buffer_ << 8) | input_[position_++];
        bit_count_ += 8;
      }
    } else {
      while (bit_count_ <= 56 && position_ < end) {
        bit_buffer_ |= uint64_t{input_[position_++]} << bit_count_;
        bit_count_ += 8;
      }
    }
  }
  return 0;
}

inline int ZOT_LZWDecoderImpl::read_code() {
  if (bit_count_ < code_width_) {
    const int filled = fill_bits();
    if (filled < 0) return filled;
  }
  const uint64_t mask = (uint64_t{1} << code_width_) - 1;
  bit_count_ -= code_width_;
  if (msb_first_) return static_cast<int>((bit_buffer_ >> bit_count_) & mask);
  const int code = static_cast<int>(bit_buffer_ & mask);
  bit_buffer_ >>= code_width_;
  return code;
}

inline void ZOT_LZWDecoderImpl::write_string(uint8_t* out, uint32_t code, uint32_t length) const {
  for (uint32_t i = length - 1; i > 0; --i) {
    out[i] = suffix_[code];
    code = prefix_[code];
  }
  out[0] = suffix_[code];
}

bool ZOT_LZWDecoderImpl::stop(int reason, uint32_t written, uint32_t* n) const {
  *n = written;
  // Without a strip list the storage is one stream: damage, or a sub-block terminator, ends it.
  return strip_count_ != 0 || reason == kNoMoreData;
}

bool ZOT_LZWDecoderImpl::decode(uint8_t* line, uint32_t* n) {
  const uint32_t wanted = *n;
  uint32_t written = 0;
  if (pending_start_ < pending_end_) {
    written = std::min(pending_end_ - pending_start_, wanted);
    std::memcpy(line, pending_ + pending_start_, written);
    pending_start_ += written;
  }
  constexpr int kDamaged = 0;
  while (written < wanted) {
    const int code = read_code();
    if (code < 0) return stop(code, written, n);
    if (code == clear_code_) {
      reset_table();
      continue;
    }
    if (code == end_code_) {
      previous_code_ = kNoCode;
      *n = written;
      return true;
    }
    // A full table admits only clear and end codes.
    if (next_code_ >= width_limit_ || code > next_code_) return stop(kDamaged, written, n);
    uint32_t length;
    uint8_t* out;
    if (previous_code_ == kNoCode) {
      if (code == next_code_) return stop(kDamaged, written, n);
      length = length_[code];
      out = length <= wanted - written ? line + written : pending_;
      write_string(out, static_cast<uint32_t>(code), length);
    } else {
      if (code == next_code_) {
        // The string is not in the table yet: the previous string and its own first byte.
        length = length_[previous_code_] + 1u;
        out = length <= wanted - written ? line + written : pending_;
        out[length - 1] = first_byte_;
        write_string(out, previous_code_, length - 1);
      } else {
        length = length_[code];
        out = length <= wanted - written ? line + written : pending_;
        write_string(out, static_cast<uint32_t>(code), length);
      }
      prefix_[next_code_] = previous_code_;
      suffix_[next_code_] = out[0];
      length_[next_code_] = static_cast<uint16_t>(length_[previous_code_] + 1u);
      if (++next_code_ == width_limit_ && code_width_ < kMaxWidth) {
        ++code_width_;
        width_limit_ = (1 << code_width_) - (early_change_ ? 1 : 0);
      }
    }
    first_byte_ = out[0];
    previous_code_ = static_cast<uint16_t>(code);
    if (out == pending_) {
      const uint32_t take = wanted - written;
      std::memcpy(line + written, pending_, take);
      pending_start_ = take;
      pending_end_ = length;
      written = wanted;
    } else {
      written += length;
    }
  }
  *n = written;
  return true;
}

bool ZOT_LZWDecoderImpl::next_strip() {
  if (strip_count_ == 0) return true;
  // Pass over what is left of the current strip.
  while (strip_end_ - bytes_consumed_ != static_cast<uint64_t>(position_)) {
    if (position_ == fill_) {
      bytes_consumed_ += static_cast<uint64_t>(fill_);
      position_ = 0;
      if (supply_bytes() < 0) break;
      continue;
    }
    const uint64_t left = strip_end_ - bytes_consumed_ - static_cast<uint64_t>(position_);
    position_ += static_cast<int32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(fill_ - position_)));
  }
  if (next_strip_ < strip_count_) {
    strip_end_ += strip_sizes_[next_strip_++];
    bit_count_ = 0;
    bit_buffer_ = 0;
    pending_start_ = pending_end_ = 0;
    reset_table();
  }
  return true;
}

}  // namespace zot

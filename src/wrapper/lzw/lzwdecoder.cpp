// LZW decoding. Strings are pushed in reverse onto a stack and popped into the line, so a string that
// does not fit the rest of a row continues at the start of the next one.
#include "wrapper/lzw/lzwdecoder.h"

#include <algorithm>
#include <cstring>

#include "framework/manager/manager.h"

namespace zot {

bool ZOT_LZWDecoderImpl::initiate(ZOT_InputStorage* storage, int32_t code_size, int32_t bit_order,
                                  bool early_change, const ZOT_Vector<uint32_t>* strip_sizes) {
  int32_t initial = code_size == 1 ? 3 : code_size + 1;
  if (storage == nullptr || code_size < 1 || initial > 12) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_LZWDecoderImpl::initiate()");
    return false;
  }
  if (strip_sizes != nullptr && !strip_sizes->empty()) {
    std::size_t n = strip_sizes->size();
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
  fill_ = position_ = stack_length_ = 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
  for (uint32_t c = 0; c <= end_code_; ++c) {
    prefix_[c] = 0;
    suffix_[c] = static_cast<uint8_t>(c);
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
  previous_code_ = 0xFFFF;
  code_width_ = initial_width_;
  next_code_ = clear_code_ + 2;
  width_limit_ = (1 << code_width_) - (early_change_ ? 1 : 0);
}

int ZOT_LZWDecoderImpl::supply_bytes() {
  if (!sub_blocks_) {
    int64_t got = storage_->read(input_, sizeof input_);
    if (got > 0) {
      fill_ = static_cast<int32_t>(got);
      return fill_;
    }
    fill_ = 0;
    return kNoMoreData;
  }
  uint8_t length = 0;
  if (storage_->read(&length, 1) != 1) {
    fill_ = 0;
    return kNoMoreData;
  }
  if (length == 0) return kEndOfInput;
  if (storage_->read(input_, length) != length) {
    fill_ = 0;
    return kNoMoreData;
  }
  fill_ = length;
  return length;
}

int ZOT_LZWDecoderImpl::read_code() {
  while (bit_count_ < code_width_) {
    if (strip_count_ != 0 && strip_end_ - bytes_consumed_ == static_cast<uint64_t>(position_)) return kEndOfInput;
    if (position_ == fill_) {
      bytes_consumed_ += fill_;
      position_ = 0;
      int r = supply_bytes();
      if (r < 0) return r;
    }
    uint8_t byte = input_[position_++];
    if (msb_first_) {
      bit_buffer_ = (bit_buffer_ << 8) | byte;
    } else {
      bit_buffer_ |= uint32_t{byte} << bit_count_;
    }
    bit_count_ += 8;
  }
  int code;
  if (msb_first_) {
    bit_count_ -= code_width_;
    code = static_cast<int>((bit_buffer_ >> bit_count_) & ((1u << code_width_) - 1));
    bit_buffer_ &= (1u << bit_count_) - 1;
  } else {
    code = static_cast<int>(bit_buffer_ & ((1u << code_width_) - 1));
    bit_buffer_ >>= code_width_;
    bit_count_ -= code_width_;
  }
  return code;
}

bool ZOT_LZWDecoderImpl::decode(uint8_t* line, uint32_t* n) {
  uint32_t wanted = *n;
  uint32_t written = 0;
  int code = 0;
  while (written < wanted) {
    if (stack_length_ > 0) {
      // Pop as much of the pending string as fits.
      uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(stack_length_), wanted - written);
      for (uint32_t i = 0; i < take; ++i) line[written++] = stack_[--stack_length_];
      continue;
    }
    code = read_code();
    if (code < 0) goto failed;
    while (code == clear_code_) {
      reset_table();
      code = read_code();
      if (code < 0) goto failed;
    }
    if (code == end_code_) {
      previous_code_ = end_code_;
      return true;
    }
    // A full table admits only clear and end codes.
    if (next_code_ >= width_limit_ || code > next_code_) goto failed;
    if (previous_code_ == 0xFFFF || previous_code_ == end_code_) {
      if (code >= next_code_) goto failed;
      stack_[stack_length_++] = suffix_[code];
      first_byte_ = suffix_[code];
      previous_code_ = static_cast<uint16_t>(code);
      if (code > end_code_) {
        // A table code right after a reset is not defined; treat it as damaged data.
        stack_length_ = 0;
        goto failed;
      }
      continue;
    }
    {
      int walk = code;
      if (code == next_code_) {
        stack_[stack_length_++] = first_byte_;
        walk = previous_code_;
      }
      while (walk > clear_code_) {
        stack_[stack_length_++] = suffix_[walk];
        walk = prefix_[walk];
      }
      stack_[stack_length_++] = suffix_[walk];
      first_byte_ = suffix_[walk];
      prefix_[next_code_] = previous_code_;
      suffix_[next_code_] = first_byte_;
      ++next_code_;
      if (next_code_ == width_limit_ && code_width_ < 12) {
        ++code_width_;
        width_limit_ = (1 << code_width_) - (early_change_ ? 1 : 0);
      }
      previous_code_ = static_cast<uint16_t>(code);
    }
  }
  return true;

failed:
  if (code == kNoMoreData) *n = 0;
  if (strip_count_ != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeLZWEngine::execute()");
    return true;
  }
  return false;
}

bool ZOT_LZWDecoderImpl::next_strip() {
  if (strip_count_ == 0) return true;
  // Pass over what is left of the current strip.
  while (strip_end_ - bytes_consumed_ != static_cast<uint64_t>(position_)) {
    if (position_ == fill_) {
      bytes_consumed_ += fill_;
      position_ = 0;
      if (supply_bytes() < 0) break;
      continue;
    }
    uint64_t left = strip_end_ - bytes_consumed_ - position_;
    position_ += static_cast<int32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(fill_ - position_)));
  }
  if (next_strip_ < strip_count_) {
    strip_end_ += strip_sizes_[next_strip_++];
    bit_count_ = 0;
    bit_buffer_ = 0;
    stack_length_ = 0;
    reset_table();
  }
  return true;
}

}  // namespace zot

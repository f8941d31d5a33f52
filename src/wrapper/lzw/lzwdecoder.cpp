// LZW decoding. Every table entry knows its string's length and holds a short string whole, so a
// string is written straight into the line: a short one in one store, a longer one from its last
// byte back. Only a string that crosses the line's end goes through the pending buffer; its rest
// starts the next line.
#include "wrapper/lzw/lzwdecoder.h"

#include <algorithm>
#include <bit>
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
    table_[c] = {c & 0xFF, 0, 1};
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

namespace {

inline uint64_t load_big_endian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

int32_t ZOT_LZWDecoderImpl::readable_end() const {
  if (strip_count_ == 0) return fill_;
  return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(fill_), strip_end_ - bytes_consumed_));
}

// Brings the bit buffer to at least the code width, taking as many bytes of the input buffer as fit
// while it is at it (never past the strip's end). A negative result when the bits cannot be had.
int ZOT_LZWDecoderImpl::fill_bits() {
  while (bit_count_ < code_width_) {
    if (strip_count_ != 0 && strip_end_ - bytes_consumed_ == static_cast<uint64_t>(position_)) return kEndOfInput;
    const int32_t end = readable_end();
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

inline void ZOT_LZWDecoderImpl::write_string(uint8_t* out, uint32_t code, uint32_t room) const {
  const Entry* e = &table_[code];
  uint32_t length = e->length;
  while (length > kWholeBytes) {
    out[--length] = static_cast<uint8_t>(e->bytes);
    e = &table_[e->prefix];
  }
  const uint32_t whole = e->bytes;
  if (room >= kWholeBytes) {
    out[0] = static_cast<uint8_t>(whole);
    out[1] = static_cast<uint8_t>(whole >> 8);
    out[2] = static_cast<uint8_t>(whole >> 16);
    out[3] = static_cast<uint8_t>(whole >> 24);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(whole >> (8 * i));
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
  // The decoder's state lives in locals while the line is decoded: the stores into the line could
  // otherwise alias every member and send each one back to memory after every byte.
  uint64_t bits = bit_buffer_;
  int32_t count = bit_count_;
  int32_t width = code_width_;
  int32_t next = next_code_;
  int32_t limit = width_limit_;
  uint32_t previous = previous_code_;
  uint8_t first = first_byte_;
  const bool msb_first = msb_first_;
  const int32_t growth = early_change_ ? 1 : 0;
  const uint32_t clear = clear_code_;
  const uint32_t end = end_code_;
  Entry* const table = table_;
  auto save = [&] {
    bit_buffer_ = bits;
    bit_count_ = count;
    code_width_ = width;
    next_code_ = next;
    width_limit_ = limit;
    previous_code_ = static_cast<uint16_t>(previous);
    first_byte_ = first;
  };
  uint32_t mask = (1u << width) - 1;
  int32_t position = position_;
  // The entry of the previous string followed by `byte`; the code width grows when the table
  // reaches its limit.
  auto add_entry = [&](uint8_t byte) {
    const Entry& p = table[previous];
    const uint32_t length = p.length + 1u;
    const uint32_t bytes = length <= kWholeBytes ? p.bytes | uint32_t{byte} << (8 * p.length) : byte;
    table[next] = {bytes, static_cast<uint16_t>(previous), static_cast<uint16_t>(length)};
    if (++next == limit && width < kMaxWidth) {
      ++width;
      mask = (1u << width) - 1;
      limit = (1 << width) - growth;
    }
  };
  auto damaged = [&] {
    save();
    position_ = position;
    return stop(0, written, n);
  };
  int32_t readable = readable_end();
  while (written < wanted) {
    if (count < width) {
      if (msb_first && position + 8 <= readable) {
        // As many whole bytes as the bit buffer takes, in one load.
        const uint64_t word = load_big_endian64(input_ + position);
        const int32_t take = (63 - count) >> 3;
        bits = bits << (8 * take) | word >> (64 - 8 * take);
        position += take;
        count += 8 * take;
      } else if (msb_first) {
        while (count <= 56 && position < readable) {
          bits = bits << 8 | input_[position++];
          count += 8;
        }
      } else {
        while (count <= 56 && position < readable) {
          bits |= uint64_t{input_[position++]} << count;
          count += 8;
        }
      }
      if (count < width) {
        // The end of the input buffer or of the strip.
        save();
        position_ = position;
        const int filled = fill_bits();
        bits = bit_buffer_;
        count = bit_count_;
        position = position_;
        readable = readable_end();
        if (filled < 0) return stop(filled, written, n);
      }
    }
    count -= width;
    uint32_t code;
    if (msb_first) {
      code = static_cast<uint32_t>(bits >> count) & mask;
    } else {
      code = static_cast<uint32_t>(bits) & mask;
      bits >>= width;
    }
    // A full table admits only clear and end codes.
    const bool full = next >= limit;
    if (code < clear) {
      // A literal, the commonest code in noisy data: its byte is the code itself.
      if (full) return damaged();
      if (previous != kNoCode) add_entry(static_cast<uint8_t>(code));
      line[written++] = static_cast<uint8_t>(code);
      first = static_cast<uint8_t>(code);
      previous = code;
      continue;
    }
    if (code == clear) {
      width = initial_width_;
      mask = (1u << width) - 1;
      next = static_cast<int32_t>(clear) + 2;
      limit = (1 << width) - growth;
      previous = kNoCode;
      continue;
    }
    if (code == end) {
      previous = kNoCode;
      break;
    }
    if (full || code > static_cast<uint32_t>(next) || (previous == kNoCode && code == static_cast<uint32_t>(next))) {
      return damaged();
    }
    // A code not yet in the table stands for the previous string and that string's first byte,
    // which is the entry to add anyway: it is added first and then written like any other.
    const bool unknown = code == static_cast<uint32_t>(next);
    if (unknown) add_entry(first);
    const uint32_t length = table[code].length;
    const uint32_t room = wanted - written;
    uint8_t* out = length <= room ? line + written : pending_;
    write_string(out, code, out == pending_ ? kWholeBytes : room);
    if (!unknown && previous != kNoCode) add_entry(out[0]);
    first = out[0];
    previous = code;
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
  save();
  position_ = position;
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

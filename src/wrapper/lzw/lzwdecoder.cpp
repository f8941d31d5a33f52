// LZW decoding straight into the line: a short string is stored whole from its table word, a longer
// one copied from where it was last written (this line or the history) or gathered from the table.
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
  // The wide copies may read a chunk past the end of a string.
  history_ = static_cast<uint8_t*>(manager()->allocate(kHistory + 16));
  if (history_ == nullptr) return false;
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
    word_[c] = (c & 0xFF) | uint64_t{1} << kLengthShift;
    tail_[c] = make_tail(kNoPosition, 0, static_cast<uint8_t>(c));
  }
  line_base_ = history_from_ = history_end_ = 0;
  previous_position_ = kNoPosition;
  msb_first_ = bit_order != 1 && early_change;
  sub_blocks_ = !early_change;
  return true;
}

bool ZOT_LZWDecoderImpl::on_end() {
  manager()->deallocate(strip_sizes_);
  manager()->deallocate(history_);
  strip_sizes_ = nullptr;
  history_ = nullptr;
  strip_count_ = 0;
  return true;
}

void ZOT_LZWDecoderImpl::reset_table() {
  previous_code_ = kNoCode;
  code_width_ = initial_width_;
  next_code_ = clear_code_ + 2;
  width_limit_ = width_limit(code_width_);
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
    if (strip_count_ != 0 && strip_end_ - bytes_consumed_ == static_cast<uint64_t>(position_))
      return kEndOfInput;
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
        bit_buffer_ |= uint64_t{input_[position_++]} << (56 - bit_count_);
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

namespace {

// A word stored in one go, first byte lowest: a short string's bytes and whatever follows them.
inline void store_whole(uint8_t* out, uint64_t bytes) {
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Copies `length` bytes from `from` to `to` in another buffer; with `room` to spare in chunks that may
// run past the end (and read past it: the history has a chunk of slack).
inline void copy_apart(uint8_t* to, const uint8_t* from, uint32_t length, uint32_t room) {
  if (room >= length + 15) {
    for (uint32_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else {
    std::memcpy(to, from, length);
  }
}

// Copies `length` bytes from `from` to `to`, which lies after it, front to back in chunks no longer
// than the distance: where the two overlap, the bytes just written are read again, which repeats
// the string exactly as a byte-by-byte copy would. With `room` to spare the last chunk runs past the
// end; those bytes are written again by what follows.
inline void copy_forward(uint8_t* to, const uint8_t* from, uint32_t length, uint32_t room) {
  const std::size_t distance = static_cast<std::size_t>(to - from);
  uint32_t i = 0;
  if (distance >= 16 && room >= length + 15) {
    for (; i < length; i += 16) std::memcpy(to + i, from + i, 16);
    return;
  }
  if (distance >= 8) {
    if (room >= length + 7) {
      for (; i < length; i += 8) std::memcpy(to + i, from + i, 8);
      return;
    }
    for (; i + 8 <= length; i += 8) std::memcpy(to + i, from + i, 8);
  }
  for (; i < length; ++i) to[i] = from[i];
}

}  // namespace

void ZOT_LZWDecoderImpl::write_string(uint8_t* out, uint32_t code, uint32_t room) const {
  const uint64_t word = word_[code];
  uint32_t length = static_cast<uint32_t>(word >> kLengthShift);
  if (room >= sizeof word) {
    store_whole(out, word);
  } else {
    for (uint32_t i = 0; i < std::min(length, kHeadBytes); ++i)
      out[i] = static_cast<uint8_t>(word >> (8 * i));
  }
  while (length > kHeadBytes) {
    const uint64_t tail = tail_[code];
    out[--length] = last_of(tail);
    code = prefix_of(tail);
  }
}

void ZOT_LZWDecoderImpl::place_string(uint8_t* out, uint32_t room, uint32_t code, const uint8_t* line,
                                      uint32_t base, uint32_t written) const {
  const uint32_t length = static_cast<uint32_t>(word_[code] >> kLengthShift);
  const uint32_t position = position_of(tail_[code]);
  if (length <= kHeadBytes) return write_string(out, code, room);
  const uint32_t offset = position - base;
  if (offset < written) {
    // In this line. A string added just now may end with the byte about to be written: a copy
    // front to back repeats the string's start there.
    if (out == line + written) {
      copy_forward(out, line + offset, length, room);
    } else {
      const uint32_t there = std::min(length, written - offset);
      std::memcpy(out, line + offset, there);
      for (uint32_t i = there; i < length; ++i) out[i] = out[i - there];
    }
    return;
  }
  if (position - history_from_ >= history_end_ - history_from_) return write_string(out, code, room);
  // It starts in the history; it may go on into this line when the last line was whole.
  const uint32_t at = position % kHistory;
  const uint32_t before = history_end_ - position;
  if (length <= before && length <= kHistory - at) return copy_apart(out, history_ + at, length, room);
  if (length > before && history_end_ != base) return write_string(out, code, room);
  const uint32_t old = std::min(length, before);
  const uint32_t first_part = std::min(old, kHistory - at);
  std::memcpy(out, history_ + at, first_part);
  std::memcpy(out + first_part, history_, old - first_part);
  // The rest from the line, and again front to back where the string runs into its own end.
  const uint32_t there = std::min(length - old, written);
  std::memcpy(out + old, line, there);
  for (uint32_t i = old + there; i < length; ++i) out[i] = out[i - (old + there)];
}

void ZOT_LZWDecoderImpl::remember(const uint8_t* line, uint32_t base, uint32_t written) {
  // Only the last kHistory bytes of a long line can stay.
  const uint32_t skip = written > kHistory ? written - kHistory : 0;
  uint32_t from = base + skip;
  const uint8_t* bytes = line + skip;
  uint32_t left = written - skip;
  while (left > 0) {
    const uint32_t at = from % kHistory;
    const uint32_t part = std::min(left, kHistory - at);
    std::memcpy(history_ + at, bytes, part);
    from += part;
    bytes += part;
    left -= part;
  }
  // A line that ended early leaves positions without bytes before the next line; no string lies
  // there, so they may stay inside the range.
  history_end_ = base + written;
  if (history_end_ - history_from_ > kHistory) history_from_ = history_end_ - kHistory;
}

void ZOT_LZWDecoderImpl::forget_positions() {
  for (uint64_t& tail : tail_) tail = make_tail(kNoPosition, prefix_of(tail), last_of(tail));
  line_base_ = history_from_ = history_end_ = 0;
  previous_position_ = kNoPosition;
}

bool ZOT_LZWDecoderImpl::stop(int reason, uint32_t written, uint32_t* n) const {
  *n = written;
  // Without a strip list the storage is one stream: damage, or a sub-block terminator, ends it.
  return strip_count_ != 0 || reason == kNoMoreData;
}

template <int kWidth>
void ZOT_LZWDecoderImpl::run_table_codes(Run& run) {
  // Few values live in registers through the loop; the rest are read where needed.
  uint64_t bits = run.bits;
  int32_t count = run.count;
  int32_t position = run.position;
  uint8_t* out = run.out;
  uint32_t next = run.next;
  uint64_t previous_word = run.previous_word;
  // The previous string's position and code, as the low 48 bits of the tail of the entry it starts.
  uint64_t previous_tail = make_tail(run.previous_position, run.previous, 0);
  const int32_t last_load = run.readable - 8;
  uint8_t* const out_end = run.line_end - sizeof(uint64_t);  // where a whole word still fits
  const uint32_t origin = run.base - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(run.line));
  while (position <= last_load) {
    bits |= load_big_endian64(input_ + position) >> count;
    position += (63 - count) >> 3;
    count |= 56;
    const uint32_t code = static_cast<uint32_t>(bits >> (64 - kWidth));
    if (code >= next || code - clear_code_ <= 1) break;
    const uint64_t word = word_[code];
    const uint32_t length = static_cast<uint32_t>(word >> kLengthShift);
    // The output position of this string.
    const uint32_t at = origin + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out));
    if (length <= kHeadBytes && out <= out_end) [[likely]] {
      store_whole(out, word);
    } else {
      const uint32_t room = static_cast<uint32_t>(run.line_end - out);
      if (length > room) break;
      place_string(out, room, code, run.line, run.base, static_cast<uint32_t>(out - run.line));
      // Where it is now is where it is most likely still to be found.
      if (length > kHeadBytes) tail_[code] = make_tail(at, prefix_of(tail_[code]), last_of(tail_[code]));
    }
    bits <<= kWidth;
    count -= kWidth;
    word_[next] = extended(previous_word, static_cast<uint8_t>(word));
    tail_[next] = previous_tail | (word & 0xFF) << 48;
    previous_word = word;
    previous_tail = make_tail(at, code, 0);
    out += length;
    if (++next == run.limit) break;
  }
  run.bits = bits;
  run.count = count;
  run.position = position;
  run.out = out;
  run.next = next;
  run.previous = prefix_of(previous_tail);
  run.previous_word = previous_word;
  run.previous_position = position_of(previous_tail);
}

bool ZOT_LZWDecoderImpl::decode(uint8_t* line, uint32_t* n) {
  // Positions in this line run from line_base_ to line_base_ + wanted and must not wrap: a
  // position before the line must stay distinguishable from one inside it.
  if (*n >= kNoPosition - line_base_) forget_positions();
  const uint32_t base = line_base_;
  const bool decoded = msb_first_ ? decode_codes<true>(line, n) : decode_codes<false>(line, n);
  remember(line, base, *n);
  return decoded;
}

template <bool kMsbFirst>
bool ZOT_LZWDecoderImpl::decode_codes(uint8_t* line, uint32_t* n) {
  const uint32_t wanted = *n;
  const uint32_t base = line_base_;
  line_base_ = base + wanted;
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
  const uint32_t clear = clear_code_;
  const uint32_t end = end_code_;
  uint64_t* const words = word_;
  // The previous string, for the entry that the next code adds: its word, and where it starts in
  // the output.
  uint64_t previous_word = previous != kNoCode ? words[previous] : 0;
  uint32_t previous_position = previous_position_;
  auto save = [&] {
    bit_buffer_ = bits;
    bit_count_ = count;
    code_width_ = width;
    next_code_ = next;
    width_limit_ = limit;
    previous_code_ = static_cast<uint16_t>(previous);
    previous_position_ = previous_position;
  };
  uint32_t mask = (1u << width) - 1;
  // Codes below `known` stand for strings in the table and add an entry: it is 0 while there is no
  // previous string, and while the table is full, when codes add nothing and take the slower way.
  uint32_t known = 0;
  auto update_known = [&] { known = previous != kNoCode && next < limit ? static_cast<uint32_t>(next) : 0; };
  update_known();
  // The code width grows when the table reaches its limit.
  auto after_entry = [&] {
    if (next == limit && width < kMaxWidth) {
      ++width;
      mask = (1u << width) - 1;
      limit = width_limit(width);
    }
    update_known();
  };
  int32_t position = position_;
  // The entry of the previous string followed by `byte`: in the output it is the previous string
  // and the first byte of the one after it, so it starts where the previous string does.
  auto add_entry = [&](uint8_t byte) {
    words[next] = extended(previous_word, byte);
    tail_[next] = make_tail(previous_position, previous, byte);
    ++next;
    after_entry();
  };
  auto damaged = [&] {
    save();
    position_ = position;
    return stop(0, written, n);
  };
  int32_t readable = readable_end();
  while (written < wanted) {
    if constexpr (kMsbFirst) {
      if (known != 0 && width >= 9 && position + 8 <= readable) {
        Run run{bits,
                count,
                position,
                readable,
                line,
                line + written,
                line + wanted,
                base,
                known,
                static_cast<uint32_t>(limit),
                previous,
                previous_word,
                previous_position};
        switch (width) {
          case 9:
            run_table_codes<9>(run);
            break;
          case 10:
            run_table_codes<10>(run);
            break;
          case 11:
            run_table_codes<11>(run);
            break;
          default:
            run_table_codes<12>(run);
            break;
        }
        bits = run.bits;
        count = run.count;
        position = run.position;
        written = static_cast<uint32_t>(run.out - line);
        next = static_cast<int32_t>(run.next);
        previous = run.previous;
        previous_word = run.previous_word;
        previous_position = run.previous_position;
        after_entry();
        if (written >= wanted) break;
      }
      if (position + 8 <= readable) {
        // Eight bytes behind the bits held, every time: no branch on how many codes are left.
        // The count says how many whole bytes were taken; the bits of the next byte below it
        // are the ones the next load puts there again.
        bits |= load_big_endian64(input_ + position) >> count;
        position += (63 - count) >> 3;
        count |= 56;
      } else if (count < width) {
        while (count <= 56 && position < readable) {
          bits |= uint64_t{input_[position++]} << (56 - count);
          count += 8;
        }
      }
    } else if (count < width) {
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
    count -= width;
    uint32_t code;
    if constexpr (kMsbFirst) {
      code = static_cast<uint32_t>(bits >> (64 - width));
      bits <<= width;
    } else {
      code = static_cast<uint32_t>(bits) & mask;
      bits >>= width;
    }
    bool add = false;
    if (code < known && code - clear > 1) {
      // A literal or a table code after another string: the commonest case by far, and most often
      // a short string with room for its whole word.
      const uint64_t word = words[code];
      const uint32_t length = static_cast<uint32_t>(word >> kLengthShift);
      if (length <= kHeadBytes && wanted - written >= sizeof word) {
        store_whole(line + written, word);
        add_entry(static_cast<uint8_t>(word));
        previous = code;
        previous_word = word;
        previous_position = base + written;
        written += length;
        continue;
      }
      add = true;
    } else if (code == clear) {
      width = initial_width_;
      mask = (1u << width) - 1;
      next = static_cast<int32_t>(clear) + 2;
      limit = width_limit(width);
      previous = kNoCode;
      known = 0;
      continue;
    } else if (code == end) {
      previous = kNoCode;
      known = 0;
      break;
    } else if (code < static_cast<uint32_t>(next) && (previous == kNoCode || next == kTableSize)) {
      // A string that adds nothing: the first after a clear or an end code, or any while the table
      // is full (some coders send Clear only some codes after the table has filled).
    } else if (code == static_cast<uint32_t>(next) && next < limit && previous != kNoCode) {
      // A code not yet in the table stands for the previous string and that string's first byte,
      // which is the entry to add anyway: it is added first and then written like any other.
      add_entry(static_cast<uint8_t>(previous_word));
    } else {
      return damaged();
    }
    const uint64_t word = words[code];
    const uint32_t length = static_cast<uint32_t>(word >> kLengthShift);
    const uint32_t room = wanted - written;
    uint8_t* const out = line + written;
    if (length > room) {
      // The string crosses the line's end: its rest starts the next line.
      place_string(pending_, kTableSize, code, line, base, written);
      std::memcpy(out, pending_, room);
      pending_start_ = room;
      pending_end_ = length;
    } else {
      place_string(out, room, code, line, base, written);
      // Where it is now is where it is most likely still to be found.
      if (length > kHeadBytes)
        tail_[code] = make_tail(base + written, prefix_of(tail_[code]), last_of(tail_[code]));
    }
    if (add) add_entry(static_cast<uint8_t>(word));
    previous = code;
    previous_word = word;
    previous_position = base + written;
    update_known();
    written += std::min(length, room);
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

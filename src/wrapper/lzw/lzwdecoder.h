// The LZW code decoder (TIFF's variant: most significant bit first with early change; and the
// least-significant-first variant in length-prefixed sub-blocks), filling one row per call.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/base/root.h"
#include "framework/io/inputstorage.h"

namespace zot {

class ZOT_LZWDecoder : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;
  // Fills up to *n bytes of the line and sets *n to the bytes written. A short line means the data
  // ended early: an end code, the end of the input or of the strip, or (with a strip list) damaged
  // data. False for damaged data without a strip list; nothing more can be decoded then.
  virtual bool decode(uint8_t* line, uint32_t* n) = 0;
  // Moves to the next strip of a strip-combined input.
  virtual bool next_strip() = 0;
  virtual bool initiate(ZOT_InputStorage* storage, int32_t code_size, int32_t bit_order, bool early_change,
                        const ZOT_Vector<uint32_t>* strip_sizes) = 0;
};

class ZOT_LZWDecoderImpl final : public ZOT_LZWDecoder {
 public:
  using ZOT_LZWDecoder::ZOT_LZWDecoder;

  bool initiate(ZOT_InputStorage* storage, int32_t code_size, int32_t bit_order, bool early_change,
                const ZOT_Vector<uint32_t>* strip_sizes) override;
  bool on_end() override;
  bool decode(uint8_t* line, uint32_t* n) override;
  bool next_strip() override;

 private:
  static constexpr int kEndOfInput = -1;  // strip exhausted, or the sub-block terminator
  static constexpr int kNoMoreData = -2;
  static constexpr uint16_t kNoCode = 0xFFFF;
  static constexpr int kMaxWidth = 12;
  static constexpr int kTableSize = 1 << kMaxWidth;
  // An output position that no line reaches.
  static constexpr uint32_t kNoPosition = 0xFFFFFFFF;

  // decode() for one bit order. Most significant bit first, the bit buffer holds its bits at the
  // top; least significant first, at the bottom.
  template <bool kMsbFirst>
  bool decode_codes(uint8_t* line, uint32_t* n);
  // The state of decode_codes that run_table_codes carries on.
  struct Run {
    uint64_t bits;
    int32_t count;
    int32_t position;
    int32_t readable;
    uint8_t* line;
    uint8_t* out;
    uint8_t* line_end;
    uint32_t base;  // the output position of the line's first byte
    uint32_t next;
    uint32_t limit;
    uint32_t previous;
    uint64_t previous_word;
    uint32_t previous_position;
  };
  // Decodes codes of kWidth bits, most significant bit first, for as long as each one stands for
  // a string in the table that fits the line, adds an entry, leaves the table below its limit and
  // has its bits in the input buffer; stops before any other code. The commonest codes by far, in
  // a loop that keeps its state in registers.
  template <int kWidth>
  void run_table_codes(Run& run);
  int supply_bytes();
  // Where the bytes that may be read end in the input buffer: its fill, or the strip's end.
  int32_t readable_end() const;
  int fill_bits();
  void reset_table();
  // The next code at which a table read with codes of `width` bits is used up: there the width
  // grows, one code early with early change, or, at the widest codes, the table is full. It always
  // fills to kTableSize entries: with early change the last entry comes in at 12 bits as well.
  int32_t width_limit(int32_t width) const {
    return width < kMaxWidth ? (1 << width) - (early_change_ ? 1 : 0) : kTableSize;
  }
  // Writes the string of `code` to the front of `out` from the table: its head, then its later
  // bytes last to first. With `room` of at least eight bytes the head is written as its whole word;
  // the bytes after the string are written again by what follows.
  void write_string(uint8_t* out, uint32_t code, uint32_t room) const;
  // Writes the string of `code` to `out` (`room` bytes there may be written) as it is best had:
  // copied from the current line (written bytes from output position `base` on), copied from the
  // history, or gathered from the table.
  void place_string(uint8_t* out, uint32_t room, uint32_t code, const uint8_t* line, uint32_t base,
                    uint32_t written) const;
  // Keeps the line's bytes, from output position `base` on, in the history.
  void remember(const uint8_t* line, uint32_t base, uint32_t written);
  // Marks every string position as outside the lines to come, before positions would wrap.
  void forget_positions();
  // The end of decoding a line that the data does not fill.
  bool stop(int reason, uint32_t written, uint32_t* n) const;

  ZOT_InputStorage* storage_ = nullptr;
  bool early_change_ = true;
  bool msb_first_ = true;
  bool sub_blocks_ = false;
  uint16_t clear_code_ = 256;
  uint16_t end_code_ = 257;
  int32_t initial_width_ = 9;
  uint16_t previous_code_ = kNoCode;
  uint32_t previous_position_ = kNoPosition;
  int32_t code_width_ = 9;
  int32_t next_code_ = 258;
  int32_t width_limit_ = 511;
  int32_t fill_ = 0;
  int32_t position_ = 0;
  uint64_t bit_buffer_ = 0;
  int32_t bit_count_ = 0;
  // Bytes of the last string that did not fit the line, in order; they start the next line.
  uint32_t pending_start_ = 0;
  uint32_t pending_end_ = 0;
  // The output position of the first byte of the current line, counted over all lines (wrapping
  // is prevented by forget_positions).
  uint32_t line_base_ = 0;
  // The last kHistory bytes of output before the current line, output position p at p mod
  // kHistory: strings learnt in earlier lines are copied from there. It holds the positions from
  // history_from_ to history_end_.
  static constexpr uint32_t kHistory = 1u << 18;
  uint8_t* history_ = nullptr;
  uint32_t history_from_ = 0;
  uint32_t history_end_ = 0;
  uint64_t strip_end_ = 0;
  uint64_t bytes_consumed_ = 0;
  uint32_t next_strip_ = 1;
  uint32_t* strip_sizes_ = nullptr;
  uint32_t strip_count_ = 0;
  uint8_t input_[1024];
  uint8_t pending_[kTableSize];
  // A code's string is the string of its prefix followed by one byte. Its word holds the first
  // kHeadBytes bytes of the string (first byte lowest; the whole string when it is that short, then
  // zeros) and its length in the top 16 bits: one load says how long it is, one store writes a
  // short string. The words of the codes in use stay in the first-level cache.
  static constexpr uint32_t kHeadBytes = 6;
  static constexpr int kLengthShift = 48;
  static constexpr uint64_t kHeadMask = (uint64_t{1} << kLengthShift) - 1;
  uint64_t word_[kTableSize];
  // The word of a string followed by one more byte.
  static uint64_t extended(uint64_t word, uint8_t byte) {
    const uint32_t length = static_cast<uint32_t>(word >> kLengthShift);
    const uint64_t head =
        length < kHeadBytes ? (word & kHeadMask) | uint64_t{byte} << (8 * length) : word & kHeadMask;
    return head | uint64_t{length + 1} << kLengthShift;
  }
  // What a longer string needs besides, in one word written with one store: where in the output it
  // was last written (the low 32 bits), to copy it from there, and its prefix (the next 16) and
  // last byte (the 8 above), to gather it from the table when that is gone.
  uint64_t tail_[kTableSize];
  static uint64_t make_tail(uint32_t position, uint32_t prefix, uint8_t last) {
    return position | uint64_t{prefix} << 32 | uint64_t{last} << 48;
  }
  static uint32_t position_of(uint64_t tail) { return static_cast<uint32_t>(tail); }
  static uint32_t prefix_of(uint64_t tail) { return static_cast<uint16_t>(tail >> 32); }
  static uint8_t last_of(uint64_t tail) { return static_cast<uint8_t>(tail >> 48); }
};

}  // namespace zot

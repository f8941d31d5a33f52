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
  int supply_bytes();
  // Where the bytes that may be read end in the input buffer: its fill, or the strip's end.
  int32_t readable_end() const;
  int fill_bits();
  void reset_table();
  // Writes the string of `code` to the front of `out` from the table, its last bytes first, and
  // returns its first byte. With `room` of at least kWholeBytes the head is written as eight bytes
  // whatever the string's length; the bytes after it are written again by what follows.
  uint8_t write_string(uint8_t* out, uint32_t code, uint32_t room) const;
  // Writes the string of `code` to `out` (`room` bytes there may be written) as it is best had:
  // copied from the current line (written bytes from output position `base` on), copied from the
  // history, or gathered from the table. Returns its first byte.
  uint8_t place_string(uint8_t* out, uint32_t room, uint32_t code, const uint8_t* line, uint32_t base,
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
  uint8_t first_byte_ = 0;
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
  // A code's string: the string of `prefix` followed by one byte, `length` bytes in all. A string
  // of up to eight bytes is held whole in `bytes` (first byte lowest), so that writing it takes one
  // store; a longer one holds only its last byte there, and `position` says where in the output it
  // was last written: while that is in the current line, the string is copied from there in wide
  // chunks instead of being gathered from the table.
  struct Entry {
    uint64_t bytes;
    uint32_t position;
    uint16_t prefix;
    uint16_t length;
  };
  static constexpr uint32_t kWholeBytes = 8;
  Entry table_[kTableSize];
};

}  // namespace zot

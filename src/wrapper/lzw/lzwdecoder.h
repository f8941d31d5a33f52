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
  // Fills up to *n bytes of the line; on false *n is 0 when the input ran out.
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

  bool has_strip_list() const { return strip_count_ != 0; }

 private:
  static constexpr int kNoMoreData = -2;
  static constexpr int kEndOfInput = -1;

  int supply_bytes();
  int read_code();
  void reset_table();

  ZOT_InputStorage* storage_ = nullptr;
  bool early_change_ = true;
  bool msb_first_ = true;
  bool sub_blocks_ = false;
  uint16_t clear_code_ = 256;
  uint16_t end_code_ = 257;
  int32_t initial_width_ = 9;
  uint16_t previous_code_ = 0xFFFF;
  uint8_t first_byte_ = 0;
  int32_t code_width_ = 9;
  int32_t next_code_ = 258;
  int32_t width_limit_ = 511;
  uint8_t input_[1024];
  int32_t fill_ = 0;
  int32_t position_ = 0;
  uint8_t stack_[4096];
  int32_t stack_length_ = 0;
  uint32_t bit_buffer_ = 0;
  int32_t bit_count_ = 0;
  uint16_t prefix_[4096];
  uint8_t suffix_[4096];
  uint64_t strip_end_ = 0;
  uint64_t bytes_consumed_ = 0;
  uint32_t next_strip_ = 1;
  uint32_t* strip_sizes_ = nullptr;
  uint32_t strip_count_ = 0;
};

}  // namespace zot

// LZW decoding parameters, the LZW read engine, and the horizontal-difference predictor for 8-bit
// samples that the TIFF reader appends when a page uses Predictor 2.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/ccitt/decode.h"
#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"
#include "framework/engine/storageengine.h"
#include "framework/utility/rowspastdata.h"

namespace zot {

class ZOT_LZWDecoder;

class ZOT_DecodeLZWOption : public ZOT_DecodeOption {
 public:
  ZOT_DecodeLZWOption(ZOT_Manager* manager, int32_t code_size, bool early_change, int32_t bit_order, bool predictor,
                      int32_t rows_per_strip, const ZOT_Vector<uint32_t>* strip_byte_counts);

  int32_t code_size() const { return code_size_; }
  bool early_change() const { return early_change_; }
  int32_t bit_order() const { return bit_order_; }
  bool predictor() const { return predictor_; }
  int32_t rows_per_strip() const { return rows_per_strip_; }
  const ZOT_Vector<uint32_t>* strip_byte_counts() const { return &strip_byte_counts_; }
  bool is_valid() const { return static_cast<uint32_t>(bit_order_) <= 1; }

 private:
  int32_t code_size_;
  bool early_change_;
  int32_t bit_order_;
  bool predictor_;
  int32_t rows_per_strip_;
  ZOT_Vector<uint32_t> strip_byte_counts_;
};

// Reads LZW codes from its input storage and produces one raw row per execute.
class ZOT_DecodeLZWEngine final : public ZOT_ReadEngine {
 public:
  using ZOT_ReadEngine::ZOT_ReadEngine;
  bool initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst,
                const ZOT_DecodeLZWOption* option);
  bool execute() override;
  bool on_end() override;

 private:
  // Rows from the current one to the end of its strip (of the page without strips).
  uint32_t rows_left_in_strip() const;

  ZOT_LZWDecoder* decoder_ = nullptr;
  uint32_t lines_done_ = 0;
  ZOT_RowsPastData rows_;
  uint32_t rows_in_strip_ = 0;
  uint32_t rows_per_strip_ = 0;
  uint32_t row_bytes_ = 0;
};

class ZOT_RecoverHorizontalDifference8 : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source);
};

// Undoes horizontal differencing: each channel is summed along the row modulo 256.
class ZOT_RecoverHorizontalDifferenceEngine8 final : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint16_t channels_ = 1;
  uint32_t line_bytes_ = 0;
};

}  // namespace zot

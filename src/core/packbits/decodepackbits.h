// PackBits decoding in the pipeline: the creator that appends the decoding engine, and the engine
// that turns coded bytes into one raw row per execute. Given the page's strip sizes and rows per strip,
// the engine decodes the joined strips of a page, each strip's rows from that strip's bytes only.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/ccitt/decode.h"
#include "framework/base/types.h"
#include "framework/engine/processengine.h"
#include "lib/qvpackbits/qvpackbitsdecoder.h"

namespace zot {

class ZOT_DecodePackBits : public ZOT_Decode {
 public:
  using ZOT_Decode::ZOT_Decode;
  // Decodes the source's bytes as one stream.
  ZOT_Engine* engine(ZOT_Engine* source) override;
  // Decodes a joined stream of strips of these sizes, rows_per_strip rows each (the last strip the rows
  // that are left).
  ZOT_Engine* engine(ZOT_Engine* source, const ZOT_Vector<unsigned int>& strip_byte_counts,
                     uint32_t rows_per_strip);
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::pack_bits(); }
};

class ZOT_DecodePackBitsEngine final : public ZOT_ProcessEngine {
 public:
  // Serves the coded bytes of the source buffer, one source unit at a time. With strip sizes the data
  // ends at the end of the current strip until the stream is moved to the next one.
  class DecodeStream final : public ZOT_Object, public QVPackBitsDecoder::DataInStream {
   public:
    explicit DecodeStream(ZOT_Manager* manager) : ZOT_Object(manager), strip_sizes_(manager) {}
    // An empty strip list means one stream without boundaries.
    bool initiate(ZOT_SrcBuffer* src, const ZOT_Vector<unsigned int>& strip_byte_counts);
    bool on_end() override;
    bool read(uint8_t* bytes, uint32_t n) override;
    bool get(uint8_t& byte) override;
    // Passes over what is left of the current strip and makes the next one readable; false when there
    // is no next strip or the data ends first.
    bool next_strip();

   private:
    // Fetches the source's next unit; false when the data ends.
    bool next_unit();
    // Makes more bytes of the current strip readable; false at the strip's end or the end of the data.
    bool refill();
    // Where reading stops in the unit: its end, or the current strip's end when that comes first.
    void limit_to_strip();

    ZOT_SrcBuffer* src_ = nullptr;
    uint8_t* unit_ = nullptr;
    uint32_t position_ = 0;
    uint32_t size_ = 0;        // bytes in the unit
    uint32_t limit_ = 0;       // bytes of the unit that belong to the current strip
    uint64_t unit_start_ = 0;  // stream offset of the unit's first byte
    ZOT_Vector<unsigned int> strip_sizes_;
    uint32_t strip_index_ = 0;
    uint64_t strip_end_ = 0;  // stream offset where the current strip ends
  };

  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                const ZOT_Vector<unsigned int>& strip_byte_counts, uint32_t rows_per_strip);
  bool execute() override;
  bool on_end() override;

 private:
  DecodeStream* stream_ = nullptr;
  QVPackBitsDecoder* decoder_ = nullptr;
  uint32_t height_ = 0;
  uint32_t lines_done_ = 0;
  uint32_t rows_per_strip_ = 0;  // 0: one stream
};

}  // namespace zot

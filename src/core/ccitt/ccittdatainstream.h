// Feeds a CCITT decoder the coded bytes of an engine's source buffer. With strip sizes the data ends
// at every strip boundary, so a decoder never reads into the next strip until it is moved there.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "lib/qvccitt/qvccittdecoder.h"

namespace zot {

class ZOT_SrcBuffer;

class ZOT_CCITTDataInStream final : public QVCCITTDecoder::DataInStream {
 public:
  ZOT_CCITTDataInStream(ZOT_Manager* manager, ZOT_SrcBuffer* source);
  ~ZOT_CCITTDataInStream() override;
  ZOT_CCITTDataInStream(const ZOT_CCITTDataInStream&) = delete;
  ZOT_CCITTDataInStream& operator=(const ZOT_CCITTDataInStream&) = delete;

  // Copies the strip sizes; an empty list means no strip boundaries.
  bool initiate(const ZOT_Vector<unsigned int>& strip_byte_counts);

  bool get(uint8_t& byte) override;
  bool get_bytes(const uint8_t*& data, uint32_t& length) override;
  // Drops what is left of the current strip and lets the next one be read; false when there is no
  // next strip or the data ends first. Without strip sizes there is nothing to do.
  bool next_strip();

  uint32_t strip_index() const { return strip_index_; }
  // Whether the decoder has asked for more bytes than the current strip holds.
  bool strip_ran_dry() const { return dry_; }

 private:
  // Up to `most` bytes of the current block within the current strip; a refusal marks the strip dry.
  bool take(uint32_t most, const uint8_t*& data, uint32_t& length);
  bool next_bytes(uint32_t most, const uint8_t*& data, uint32_t& length);

  ZOT_SrcBuffer* source_;
  uint32_t block_length_ = 0;
  uint32_t position_ = 0;
  uint64_t received_ = 0;
  uint8_t* block_ = nullptr;
  ZOT_Vector<unsigned int> strip_sizes_;
  uint64_t strip_end_ = 0;
  uint32_t strip_index_ = 0;
  bool ended_ = false;
  bool dry_ = false;
};

}  // namespace zot

// JBIG decoding in the pipeline: the creator that appends the decoding engine to a strip's coded
// bytes, and the engine that feeds the in-house JBIG decoder and writes its lines as raw rows.
#pragma once

#include <cstdint>

#include "core/ccitt/decode.h"
#include "framework/base/types.h"
#include "framework/engine/processengine.h"
#include "qvextension/jbig/jbig_decoder.h"

namespace zot {

class ZOT_DecodeJBIG : public ZOT_Decode {
 public:
  using ZOT_Decode::ZOT_Decode;
  ZOT_Engine* engine(ZOT_Engine* source) override;
  const ZOT_EncodeType* encode_type() const override { return ZOT_EncodeType::jbig(); }
};

// One bit plane gives one row per execute; several planes are decoded in one execute into samples
// of 8, 16 or 32 bits, plane 0 in the most significant bit. The stream must describe the page: its
// width and plane count are checked before any row is written; a stream with fewer lines than the
// page ends with a warning and rows of zero bits.
class ZOT_DecodeJBIGEngine final : public ZOT_ProcessEngine {
 public:
  explicit ZOT_DecodeJBIGEngine(ZOT_Manager* manager) : ZOT_ProcessEngine(manager) {}
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
  bool on_end() override;

 private:
  static uint8_t next_byte(jbig_decoder_context* context, void* user);
  bool next_unit();
  // Reads and checks the stream's header and starts the decoder.
  bool start();
  bool decode_plane_row(uint8_t* row);
  bool decode_planes(uint8_t* image);
  bool decoder_done() const;

  jbig_decoder_context context_{};
  const uint8_t* unit_next_ = nullptr;
  const uint8_t* unit_end_ = nullptr;
  bool unit_held_ = false;
  bool started_ = false;
  bool short_reported_ = false;
  uint32_t lines_done_ = 0;
  uint32_t row_bytes_ = 0;
};

}  // namespace zot

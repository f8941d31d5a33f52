// The engines at the end of the TIFF writer's chain: the code engine writes the page's directory when
// it starts and one coded strip per execute, copied byte for byte from its inputs; the dummy engine
// is what the caller pulls, one strip per execute.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/engine/processengine.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_WriteTIFFOption;
class ZOT_WriteTIFFStorage;

class ZOT_WriteTIFFCodeEngine final : public ZOT_MultiInputProcessEngine {
 public:
  explicit ZOT_WriteTIFFCodeEngine(ZOT_Manager* manager)
      : ZOT_MultiInputProcessEngine(manager), saved_(manager) {}

  // One input per strip; writes the page's directory (and the file header before the first page).
  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst, ZOT_WriteTIFFStorage* storage, const ZOT_WriteTIFFOption* option);
  // Writes the next strip; false when all are written or after a failure.
  bool execute() override;
  bool on_end() override;
  // The connect step sees encode type unknown: the output is one byte per strip, not image lines.
  void hide_header() { header_.encode_type(ZOT_EncodeType::unknown()); }
  void restore_header() { header_.assign(saved_); }

 private:
  bool set_dst_header();
  bool accepts_inputs();
  bool write_directory();
  // Copies input i to the storage, reporting a short write with `text`; the bytes written.
  bool copy_input(uint32_t i, const char* text, uint64_t* written);
  bool write_bytes(const uint8_t* data, uint32_t n, const char* text);
  // The next input as one strip.
  bool write_strip();
  // An old-style JPEG page: its interchange stream and strips, in one input.
  bool execute_for_jpeg_old();

  ZOT_WriteTIFFStorage* storage_ = nullptr;
  ZOT_WriteTIFFOption* option_ = nullptr;
  uint32_t written_ = 0;
  uint32_t count_ = 0;
  ZOT_Header saved_;
};

class ZOT_WriteTIFFCodeEngineDummy final : public ZOT_WriteEngine {
 public:
  using ZOT_WriteEngine::ZOT_WriteEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage);
  // One strip of the code engine.
  bool execute() override;
};

}  // namespace zot

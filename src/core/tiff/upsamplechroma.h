// Chroma up-sampling of subsampled YCbCr strips: the data units (Y values of the unit, then Cb, then
// Cr) become full-resolution (Y, Cb, Cr) pixels, each unit's chroma repeated over its pixels.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_InputStorageBuffer;

class ZOT_UpsampleChromaEngine : public ZOT_ReadEngine {
 public:
  using ZOT_ReadEngine::ZOT_ReadEngine;

  // The source header: encode type unknown (data units), 3 samples of 8 bits.
  bool initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst);
  bool execute() override;
  bool on_end() override;

 protected:
  // Fills one output row; false when the data ends inside it.
  virtual bool convert_row(uint8_t* row) = 0;
  // The destination line for a width: whole units of pixels.
  virtual uint32_t padded_line_bytes(uint32_t width) const = 0;
  // The next `n` bytes of one unit into `unit`; false when the data ends first.
  bool next_unit(uint8_t* unit, uint32_t n);

  uint32_t rows_ = 0;
  uint32_t line_bytes_ = 0;

 private:
  uint8_t* row_ = nullptr;
  // Reads the storage in large pieces: a unit costs a few loads, not a virtual call per byte.
  ZOT_InputStorageBuffer* input_ = nullptr;
};

class ZOT_UpsampleChroma422Engine final : public ZOT_UpsampleChromaEngine {
 public:
  using ZOT_UpsampleChromaEngine::ZOT_UpsampleChromaEngine;

 protected:
  bool convert_row(uint8_t* row) override;
  uint32_t padded_line_bytes(uint32_t width) const override { return (width + width % 2) * 3; }
};

class ZOT_UpsampleChroma411Engine final : public ZOT_UpsampleChromaEngine {
 public:
  using ZOT_UpsampleChromaEngine::ZOT_UpsampleChromaEngine;

 protected:
  bool convert_row(uint8_t* row) override;
  uint32_t padded_line_bytes(uint32_t width) const override { return (width + 3) / 4 * 12; }
};

// Units cover two rows: an even row reads them and keeps the second row for the odd row that follows.
class ZOT_UpsampleChroma420Engine final : public ZOT_UpsampleChromaEngine {
 public:
  using ZOT_UpsampleChromaEngine::ZOT_UpsampleChromaEngine;

  bool initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst);
  bool on_end() override;

 protected:
  bool convert_row(uint8_t* row) override;
  uint32_t padded_line_bytes(uint32_t width) const override { return (width + width % 2) * 3; }

 private:
  uint8_t* second_ = nullptr;
};

class ZOT_UpsampleChroma : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // kind 0 returns the source; 1 is 4:2:2, 2 is 4:2:0, 3 is 4:1:1.
  virtual ZOT_Engine* engine(ZOT_Engine* source, int32_t kind);

 private:
  ZOT_Engine* create_engine(ZOT_InputStorage* storage, const ZOT_Header* header, int32_t kind);
};

}  // namespace zot

// Enlargement by whole factors: every pixel repeated k times along a line, or every line k times.
#pragma once

#include <cstdint>

#include "core/scale/scale_engine.h"

namespace zot {

// Width by factor x, then height by factor y (chroma planes of sub-sampled pages use it).
class ZOT_ScaleIRE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor_x, uint32_t factor_y);
};

class ZOT_ScaleWidthIRE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

class ZOT_ScaleWidthIRE1Bit : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

class ZOT_ScaleWidthIRE8xNBits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

class ZOT_ScaleHeightIRE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t factor);
};

// 1-bit lines through a table of each byte value with its bits repeated k times; large factors fill
// the repeated bits as runs instead, so the table never grows past a few kilobytes.
class ZOT_ScaleWidthIRE1BitEngine : public ZOT_ProcessEngine {
 public:
  static constexpr uint32_t table_factor_limit = 64;

  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t factor);
  bool execute() override;
  bool skip() override;
  bool on_end() override;

 private:
  uint32_t factor_ = 0;
  uint32_t src_width_ = 0;
  uint32_t src_line_bytes_ = 0;
  uint32_t dst_line_bytes_ = 0;
  uint8_t* table_ = nullptr;
};

template <class T>
class ZOT_ScaleWidthIRE8xNBitsEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t factor);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint32_t factor_ = 0;
  uint32_t src_width_ = 0;
  uint32_t samples_ = 0;
};

// Each source line is read once and held while its k copies go out one line at a time.
class ZOT_ScaleHeightIREEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t factor);
  bool execute() override;
  bool skip() override;

 private:
  bool next_copy();

  uint32_t factor_ = 0;
  uint32_t dst_height_ = 0;
  uint32_t produced_ = 0;
  uint32_t line_bytes_ = 0;
  uint32_t copies_ = 0;  // copies of the held line made so far
  const uint8_t* held_ = nullptr;
};

}  // namespace zot

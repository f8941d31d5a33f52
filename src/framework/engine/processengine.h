// Engines that read buffers and write one: line to line, plane to line, several inputs.
#pragma once

#include "framework/engine/engine.h"

namespace zot {

class ZOT_ProcessEngine : public ZOT_BufferOutputEngine, public ZOT_BufferInputEngine {
 public:
  explicit ZOT_ProcessEngine(ZOT_Manager* manager) : ZOT_BufferOutputEngine(manager), ZOT_BufferInputEngine(manager) {}

  // The one header given is checked by both halves and becomes the output header.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool on_end() override;
};

// One output line per input line; the reader's unit is one input line.
class ZOT_ProcessLineToLineEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
  virtual bool process_line(const uint8_t* src, uint8_t* dst) = 0;

 protected:
  // Sets the destination's unit to one line of the (already adjusted) output header.
  bool set_output_line();

  uint32_t lines_done_ = 0;
};

// The same, with a skip that passes over one input line without processing it.
class ZOT_ProcessLineToLineWSEngine : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;
  bool skip() override;
};

// Takes the whole input plane as one unit, then delivers one output line per call.
class ZOT_ProcessPlaneToLineEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
  // The line to produce is lines_done_.
  virtual bool process_line(const uint8_t* plane, uint8_t* dst) = 0;

 protected:
  uint32_t lines_done_ = 0;
  const uint8_t* plane_ = nullptr;
};

class ZOT_MultiInputProcessEngine : public ZOT_BufferOutputEngine, public ZOT_NBuffersInputEngine {
 public:
  explicit ZOT_MultiInputProcessEngine(ZOT_Manager* manager)
      : ZOT_BufferOutputEngine(manager), ZOT_NBuffersInputEngine(manager) {}

  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst);
  bool on_end() override;
};

}  // namespace zot

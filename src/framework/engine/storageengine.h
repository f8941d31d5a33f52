// Engines at the ends of a chain: a reader of an input storage, and sinks that write an output storage.
#pragma once

#include "framework/engine/engine.h"
#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"

namespace zot {

// Reads an input storage (decoders); the storage lives until the engine ends.
class ZOT_ReadEngine : public ZOT_BufferOutputEngine {
 public:
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  bool initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst);
  ZOT_InputStorage* storage() const { return storage_; }

 protected:
  ZOT_InputStorage* storage_ = nullptr;
};

class ZOT_StorageOutputEngine : public ZOT_NoOutputEngine {
 public:
  using ZOT_NoOutputEngine::ZOT_NoOutputEngine;
  bool initiate(ZOT_OutputStorage* storage);
  ZOT_OutputStorage* storage() const { return storage_; }

 protected:
  ZOT_OutputStorage* storage_ = nullptr;
};

// A sink that reads one input buffer and writes one unit to its storage per execute.
class ZOT_WriteEngine : public ZOT_StorageOutputEngine, public ZOT_BufferInputEngine {
 public:
  explicit ZOT_WriteEngine(ZOT_Manager* manager) : ZOT_StorageOutputEngine(manager), ZOT_BufferInputEngine(manager) {}
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage);
  bool on_end() override;
};

}  // namespace zot

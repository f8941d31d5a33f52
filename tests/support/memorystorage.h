// The library's memory storages over test bytes, released when the holder goes: an input storage
// over a copy of some bytes (empty ones included), and an output storage whose bytes can be read back.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/io/memoryinputstorage.h"
#include "framework/io/memoryoutputstorage.h"

namespace zot::test {

class MemoryInput {
 public:
  MemoryInput(ZOT_Manager* manager, const std::vector<uint8_t>& bytes);
  ~MemoryInput();
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  ZOT_InputStorage* get() const { return input_; }
  ZOT_InputStorage* operator->() const { return input_; }

 private:
  ZOT_InputStorage* input_ = nullptr;
};

class MemoryOutput {
 public:
  explicit MemoryOutput(ZOT_Manager* manager);
  ~MemoryOutput();
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;

  ZOT_OutputStorage* get() const { return output_; }
  ZOT_OutputStorage* operator->() const { return output_; }
  // Everything written so far.
  std::vector<uint8_t> bytes() const;

 private:
  ZOT_MemoryOutputStorage* output_ = nullptr;
};

}  // namespace zot::test

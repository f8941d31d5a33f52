// The ranges of a source file already copied into a TIFF file being written, and where each copy lies:
// a block that several places lead to (strips, values, child data, within a page or across pages) is
// written once and the others lead to that copy, so that a copy stays near its source's size.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/container/map.h"

namespace zot {

class ZOT_CopiedRanges : public ZOT_Utility {
 public:
  explicit ZOT_CopiedRanges(ZOT_Manager* manager) : ZOT_Utility(manager), ranges_(manager) {}

  // Where `length` bytes of `source` at `offset` lie in the copy: inside a range copied from `source`
  // whole; 0 when none holds them.
  uint32_t find(const void* source, uint64_t offset, uint64_t length) const;
  // The `length` bytes of `source` at `offset` were copied verbatim to `to`. Ranges of another source
  // than the last one entered are let go first. False after a report (no memory).
  bool add(const void* source, uint64_t offset, uint64_t length, uint32_t to);

 private:
  struct Range {
    uint64_t length = 0;
    uint32_t to = 0;
  };
  // By their offsets in the source.
  ZOT_Map<uint64_t, Range> ranges_;
  const void* source_ = nullptr;
};

}  // namespace zot

// The ranges of a source file already copied into a TIFF file being written, and where each copy lies:
// a block that several places lead to (strips, values of any size, child data, within a page or across
// pages) is written once and the others lead to that copy, so that a copy stays near its source's size.
// A range is kept by what was written of it: its bytes as the source holds them, or with the bits of
// every byte turned round (strips of FillOrder 2 that the writer puts out in FillOrder 1), so that a
// place finds a copy only of the very bytes it must lead to.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/container/map.h"

namespace zot {

class ZOT_CopiedRanges : public ZOT_Utility {
 public:
  // What a copy holds of its source range.
  enum class Form : uint8_t {
    as_stored,    // the very bytes
    bits_turned,  // every byte with its bits in the other order
  };

  explicit ZOT_CopiedRanges(ZOT_Manager* manager)
      : ZOT_Utility(manager), as_stored_(manager), bits_turned_(manager) {}

  // Where `length` bytes of `source` at `offset`, in form `form`, lie in the copy: inside a range copied
  // from `source` whole in that form; 0 when none holds them.
  uint32_t find(const void* source, uint64_t offset, uint64_t length, Form form = Form::as_stored) const;
  // The `length` bytes of `source` at `offset` were copied to `to` in form `form`. Ranges of another
  // source than the last one entered are let go first. False after a report (no memory).
  bool add(const void* source, uint64_t offset, uint64_t length, uint32_t to, Form form = Form::as_stored);

 private:
  struct Range {
    uint64_t length = 0;
    uint32_t to = 0;
  };
  // By their offsets in the source.
  using Ranges = ZOT_Map<uint64_t, Range>;

  const Ranges& ranges(Form form) const { return form == Form::as_stored ? as_stored_ : bits_turned_; }

  Ranges as_stored_;
  Ranges bits_turned_;
  const void* source_ = nullptr;
};

}  // namespace zot

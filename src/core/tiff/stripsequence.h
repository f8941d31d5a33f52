// The rows of a run of strips as one image, each strip's chain built when its first row is pulled and
// released when its last row has been taken: a page of many strips holds one strip's engines at a time.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/engine/engine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

// What builds the strips of a page, one at a time, long after the page's chain was made.
class ZOT_StripMaker : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  // The finished chain of strip `index` (counted over all planes): its last engine delivers the strip's
  // raw lines to a strip sequence, its coded bytes to the TIFF writer. Null after a report.
  virtual ZOT_Engine* strip(uint32_t index) = 0;
};

// A maker that knows, before it builds any of them, how many strips it makes and the rows of each: what
// the TIFF writer copies one strip at a time.
class ZOT_StripSet : public ZOT_StripMaker {
 public:
  using ZOT_StripMaker::ZOT_StripMaker;

  virtual uint32_t count() const = 0;
  virtual uint32_t rows(uint32_t index) = 0;
  // The bytes [offset, offset + length) of the strips' file as the strips are read (in their bit order),
  // under the first strip's header: what a writer copies of a page whose data is one block of the file.
  // Null after a report, and for strips that come from no file.
  virtual ZOT_Engine* bytes(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
    return nullptr;
  }
  // Up to `n` bytes of that file at `offset` as it stores them, into `data`: a look at a few bytes, not
  // a copy. The bytes read; -1 for strips that come from no file.
  virtual int64_t stored_bytes(uint64_t offset, void* data, int64_t n) {
    (void)offset;
    (void)data;
    (void)n;
    return -1;
  }
};

class ZOT_StripSequenceEngine final : public ZOT_BufferOutputEngine {
 public:
  using ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;

  // Strips [first, first + count) of `maker`, `height` rows in all; the first strip is built here, and its
  // header, `height` rows high, is the output's.
  bool initiate(ZOT_StripMaker* maker, uint32_t first, uint32_t count, uint32_t height, ZOT_DstBuffer* dst);
  // The next row; false after the last one or after a report.
  bool execute() override;
  bool on_end() override;

 private:
  // Builds strip `index` and reads it; false after a report when it cannot be built or does not fit the
  // rows the output still lacks.
  bool enter_strip(uint32_t index);
  // Gives back the reader of the strip read last; its chain ended with its last row.
  bool leave_strip();

  ZOT_StripMaker* maker_ = nullptr;
  ZOT_Engine* strip_ = nullptr;
  ZOT_SrcBuffer* reader_ = nullptr;
  uint32_t next_ = 0;
  uint32_t end_ = 0;
  uint32_t rows_left_ = 0;  // in the strip being read
  uint32_t produced_ = 0;
  uint32_t line_bytes_ = 0;
};

class ZOT_StripSequence : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // One engine for strips [first, first + count) of `maker`, `height` rows in all; null after a report.
  virtual ZOT_Engine* engine(ZOT_StripMaker* maker, uint32_t first, uint32_t count, uint32_t height);
};

}  // namespace zot

// The blocks the old-style JPEG data of a whole file forms: the pieces of every page (its interchange
// stream, its strips, each with what lies with it) that overlap or touch, within a page or across pages,
// make one block. A save writes these blocks in the order they lie in the source, each once and whole,
// so that every page's pieces keep their order and their distances in the copy whichever page names
// them first, and bytes that several pages name are copied once.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/base/root.h"

namespace zot {

struct ZOT_OldJPEGBlocks;

class ZOT_OldJPEGFileBlocks : public ZOT_Utility {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  explicit ZOT_OldJPEGFileBlocks(ZOT_Manager* manager) : ZOT_Utility(manager), ranges_(manager) {}

  // Enters a page's blocks (as tiff_old_jpeg_blocks gives them). False after a report (no memory).
  bool add(const ZOT_OldJPEGBlocks& page);
  // Ends the entering: the blocks in file order, each range that overlaps or touches another merged
  // into it.
  void finish();

  // The block that holds the `length` bytes at `offset`; kNone when none does (or before finish()).
  uint32_t holding(uint64_t offset, uint64_t length) const;
  uint64_t offset(uint32_t block) const { return ranges_[block].start; }
  uint64_t length(uint32_t block) const { return ranges_[block].end - ranges_[block].start; }
  // The blocks before this one are written; the writer moves it on.
  uint32_t written() const { return written_; }
  void set_written(uint32_t blocks) { written_ = blocks; }

 private:
  struct Range {
    uint64_t start = 0, end = 0;
  };
  // Sorts the ranges and merges those that overlap or touch.
  void merge();

  ZOT_Vector<Range> ranges_;
  // Ranges [0, merged_) are sorted and apart; the rest were entered since.
  std::size_t merged_ = 0;
  bool finished_ = false;
  uint32_t written_ = 0;
};

}  // namespace zot

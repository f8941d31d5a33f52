// What the strips of one page are built from, one at a time, long after the page's chain was made: a
// copy of the page's information (the caller's may be gone by then), its strip offsets in order, and
// blocks of the file read ahead of the strips, so that strips stored one after the other cost one read of
// the file per block, small strips stored out of order one read of the file in all (into one block), and
// other strips a read of their own bytes each. Held by the objects that build a page's strips in turn.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/tiff/tiffinfo.h"

namespace zot {

class ZOT_StripReadAhead;

class ZOT_PageStripSource {
 public:
  explicit ZOT_PageStripSource(ZOT_Manager* manager)
      : manager_(manager), info_(manager), sorted_(manager), blocks_(manager) {}
  ZOT_PageStripSource(const ZOT_PageStripSource&) = delete;
  ZOT_PageStripSource& operator=(const ZOT_PageStripSource&) = delete;

  // `blocks` read-ahead blocks over one shared, locked view of `storage`: one per plane where the planes'
  // strips are read in turn, one where the strips are read in file order. False after a report.
  bool open(ZOT_InputStorage* storage, const ZOT_TIFFInfo& info, uint32_t blocks);
  // Gives the blocks back, and with the last of them the shared view; false when an end failed.
  bool close();

  const ZOT_TIFFInfo& info() const { return info_; }
  // The offsets in ascending order, for tiff_strip_range.
  const ZOT_Vector<unsigned int>& sorted_offsets() const { return sorted_; }
  // The block that strip `index` (counted over all planes) is read through: one that holds the strip
  // already, else its plane's (or the last), whose next read is then planned over the strips read after
  // this one through it that follow it closely in the file.
  ZOT_InputStorage* block(uint32_t index);

 private:
  uint32_t block_index(uint32_t index) const;
  // The bytes of strip `index` as its window reads them (in `file`, the page's file).
  void strip_range(uint32_t index, int64_t* pos, int64_t* n);
  void strip_range(ZOT_InputStorage* file, uint32_t index, int64_t* pos, int64_t* n);

  ZOT_Manager* manager_;
  ZOT_TIFFInfo info_;
  ZOT_Vector<unsigned int> sorted_;
  ZOT_Vector<ZOT_StripReadAhead*> blocks_;
  uint32_t per_plane_ = 0;
};

}  // namespace zot

// A page the TIFF writer saved, read back against its source without decoding (but where an old-style
// JPEG page's copy settles its reading otherwise than the source): the tags the save keeps and the coded
// bytes every strip gives the decoders. A save checks its copy with it before the copy
// takes the place of anything.
#pragma once

#include <cstdint>

#include "core/tiff/tiffinfo.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_InputStorage;

class ZOT_TIFFPageCheck : public ZOT_Utility {
 public:
  explicit ZOT_TIFFPageCheck(ZOT_Manager* manager) : ZOT_Utility(manager), source_places_(manager) {}

  // Page `page` of `copy` against page `page` of `source`, the copy's Orientation being `orientation`:
  // - the page's attributes, the places of its strips and its FillOrder aside;
  // - the copy's directory against the source's own, by a table of what each tag is kept apart from the
  //   writer's: every tag with its type, count and values, what data, table, camera profile and directory
  //   tags lead to compared by content (every block as long as the source declares it, all of it in the
  //   source file; child directories tag by tag both ways, to any depth and along SubIFD chains, also
  //   when a directory is met first through a pointer that does not chain), and no tag the source lacks
  //   beyond the strip places, a turned Orientation and a FillOrder the writer changed;
  // - the same number of strips, each giving the same bytes as the save copies them (bit order as the
  //   decoders see it; uncompressed strips as stored; lengths the reader found for itself; an old-style
  //   JPEG page's interchange stream and each strip it reads as reading takes them, and its reading
  //   settled alike, or where it is not, both settled as the reader settles them and decoded alike).
  // False after a report: 0x80400000 with a text naming what differs, or a failed read's own report.
  bool same_page(ZOT_InputStorage* source, ZOT_InputStorage* copy, uint32_t page, uint32_t orientation);
  // The copy holds as many pages as the source's chain, each file counted from its first page. A chain
  // is followed to one page past the most the library handles, so that a copy holding that many pages
  // differs from a source whose chain goes on. *pages receives the source's count (at most the cap).
  // False after a report: the source's own when its first page does not load, else 0x80400000.
  bool same_page_count(ZOT_InputStorage* source, ZOT_InputStorage* copy, uint32_t* pages);

 private:
  // The places of the source file, walked once for all its pages whose strips give no length.
  ZOT_TIFFFilePlaces source_places_;
};

}  // namespace zot

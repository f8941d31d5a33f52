// The coded strips of a TIFF page as engines: one engine per strip (plane after plane) that delivers the
// strip's bytes as stored (bit order corrected for FillOrder 2), raw lines for uncompressed strips.
// The reader decodes them; the writer copies them into a new file, uncompressed strips included as
// stored, each built as it is copied (ZOT_StoredStrips).
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/tiff/pagestripsource.h"
#include "core/tiff/stripsequence.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_Header;
class ZOT_InputStorage;
class ZOT_StripReadAhead;
class ZOT_TIFFInfo;

class ZOT_ReadTIFFCode : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // One engine per strip the page needs; empty after a report.
  virtual ZOT_Vector<ZOT_Engine*> engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The same for page `page` of the file.
  virtual ZOT_Vector<ZOT_Engine*> engine(ZOT_InputStorage* storage, uint32_t page);
  // The engine of strip `index` alone (counted over all planes; for an old-style JPEG page, the stream of
  // plane `index`), over `shared`, a locked view of the file that the page's windows share;
  // `sorted_offsets` as for tiff_strip_range; `stored` as ZOT_StoredStrips gives it. Null after a report.
  ZOT_Engine* strip_engine(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint32_t index, bool stored,
                           const ZOT_Vector<unsigned int>* sorted_offsets);
  // The header strip_engine gives strip `index`: the page's strip header with the rows the strip holds.
  // False after a report.
  bool strip_header(ZOT_Header& strip, const ZOT_TIFFInfo* info, uint32_t index, bool stored);
  // How many engines engine() (or, `stored`, ZOT_StoredStrips) gives for the page; 0 after a report.
  uint32_t strip_count(const ZOT_TIFFInfo* info, bool stored);
  // The bytes [offset, offset + length) of an old-style JPEG page's file, as its pieces are read.
  ZOT_Engine* old_jpeg_bytes(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint64_t offset,
                             uint64_t length);

  // The page's samples per pixel agree and it is not tiled; warns for one-sample planar pages and for
  // SubIFDs.
  bool check_src_condition(const ZOT_TIFFInfo* info);
  // The refusals every form shares; false after a report.
  bool usable(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);

 private:
  ZOT_Vector<ZOT_Engine*> create_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The bytes of the file an old-style JPEG page's data takes (tiff_old_jpeg_range over all its pieces):
  // the one stream of each plane. False when memory runs out.
  bool old_jpeg_range(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint64_t* offset, uint64_t* length);
  // The pieces ZOT_StoredStrips gives an old-style JPEG page whose pieces were measured; 0 after a report.
  uint32_t old_jpeg_piece_count(const ZOT_TIFFInfo* info);
  // A reader of the bytes [offset, offset + length) of `shared` under the header `strip`; null after a
  // report.
  ZOT_Engine* window_engine(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, const ZOT_Header& strip,
                            uint64_t offset, uint64_t length);
};

// A page's strips as the file holds them, for copying into another file: as ZOT_ReadTIFFCode::engine()
// gives them, but an uncompressed strip comes as its stored bytes (its count's worth, or its rows' worth
// where the count is 0), not as lines of the geometry loading worked out in the machine's byte order, a
// page whose file says more samples than loading took keeps them all, and an old-style JPEG page comes
// as its pieces, each at its own length (tiff_old_jpeg_piece): its interchange stream, then each strip
// it reads. Each strip is built when it is asked
// for and read through one block of the file read ahead: what a save copies and its read-back compares,
// one strip at a time, so that a page of many strips costs the memory of one.
class ZOT_StoredStrips final : public ZOT_StripSet {
 public:
  explicit ZOT_StoredStrips(ZOT_Manager* manager) : ZOT_StripSet(manager), page_(manager) {}

  // Over the page `info` of `storage` (the information is copied); null after a report.
  static ZOT_StoredStrips* create(ZOT_Manager* manager, ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  bool initiate(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  bool on_end() override;

  ZOT_Engine* strip(uint32_t index) override;
  // An old-style JPEG page's bytes only.
  ZOT_Engine* bytes(uint64_t offset, uint64_t length) override;
  int64_t stored_bytes(uint64_t offset, void* data, int64_t n) override;
  uint32_t count() const override { return count_; }
  uint32_t rows(uint32_t index) override;

 private:
  ZOT_PageStripSource page_;
  uint32_t count_ = 0;
  bool old_jpeg_ = false;
  ZOT_StripReadAhead* ahead_ = nullptr;  // an old-style JPEG page's view of its file
};

}  // namespace zot

// The coded strips of a TIFF page as engines: one engine per strip (plane after plane) that delivers the
// strip's bytes as stored (bit order corrected for FillOrder 2), raw lines for uncompressed strips.
// The reader decodes them; the writer copies them into a new file, uncompressed strips included as
// stored.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_InputStorage;
class ZOT_TIFFInfo;

class ZOT_ReadTIFFCode : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // One engine per strip the page needs; empty after a report.
  virtual ZOT_Vector<ZOT_Engine*> engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The same for page `page` of the file.
  virtual ZOT_Vector<ZOT_Engine*> engine(ZOT_InputStorage* storage, uint32_t page);
  // The strips as the file holds them, for copying into another file: as engine(), but an uncompressed
  // strip comes as its stored bytes (its count's worth, or its rows' worth where the count is 0), not as
  // lines of the geometry loading worked out in the machine's byte order. A page whose file says more
  // samples than loading took keeps them all.
  ZOT_Vector<ZOT_Engine*> stored_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The engine of strip `index` alone (counted over all planes; for an old-style JPEG page, the stream of
  // plane `index`), over `shared`, a locked view of the file that the page's windows share;
  // `sorted_offsets` as for tiff_strip_range. Null after a report.
  ZOT_Engine* strip_engine(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint32_t index, bool stored,
                           const ZOT_Vector<unsigned int>* sorted_offsets);

  // The page's samples per pixel agree and it is not tiled; warns for one-sample planar pages and for
  // SubIFDs.
  bool check_src_condition(const ZOT_TIFFInfo* info);

 private:
  // The refusals every form shares; false after a report.
  bool usable(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  ZOT_Vector<ZOT_Engine*> create_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info, bool stored);
};

}  // namespace zot

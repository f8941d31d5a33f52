// The TIFF reader the exported interface uses: the TIFF reader with JBIG pages (Compression 9) added,
// and the entries that take a page's TIFF-FX information.
#pragma once

#include <cstdint>

#include "core/tiff/readtiff.h"

namespace zot {

class ZOT_ReadTIFFFX : public ZOT_ReadTIFF {
 public:
  using ZOT_ReadTIFF::engine;
  using ZOT_ReadTIFF::ZOT_ReadTIFF;

  bool is_supported(const ZOT_TIFFInfo* info) override;
  // The JBIG decoder for JBIG pages.
  StripDecoder extension_decoder(const ZOT_TIFFInfo* info) override;

  // The page's raw lines, extra samples dropped; null after a report.
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info);
  // The same for page `page`, loaded as TIFF-FX information.
  virtual ZOT_Engine* engine(ZOT_InputStorage* storage, uint32_t page);
};

}  // namespace zot

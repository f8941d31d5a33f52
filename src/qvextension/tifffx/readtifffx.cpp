// The TIFF-FX reader: JBIG strips through the JBIG decoder.
#include "qvextension/tifffx/readtifffx.h"

#include "core/tiff/tiffinfo.h"
#include "framework/manager/manager.h"
#include "qvextension/jbig/decodejbig.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

// Adds JBIG to the base TIFF reader at two points, the support test and the choice of strip
// decoder, and leaves other pages to the base. The page-number entry loads the page's information
// and hands it to the other entry, which checks it before it builds the engine.
bool ZOT_ReadTIFFFX::is_supported(const ZOT_TIFFInfo* info) {
  return info->compression == ZOT_TIFFAttributes::compression_jbig || ZOT_ReadTIFF::is_supported(info);
}

namespace {

ZOT_Engine* decode_jbig(ZOT_Manager* manager, ZOT_Engine* engine, const ZOT_TIFFInfo*) {
  return ZOT_DecodeJBIG(manager).engine(engine);
}

}  // namespace

ZOT_ReadTIFF::StripDecoder ZOT_ReadTIFFFX::extension_decoder(const ZOT_TIFFInfo* info) {
  return info->encode_type() == ZOT_EncodeType::jbig() ? decode_jbig : nullptr;
}

ZOT_Engine* ZOT_ReadTIFFFX::engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (!check(storage, info, "ZOT_ReadTIFFFX::engine()")) return nullptr;
  return engine_internal(storage, info, nullptr, false);
}

ZOT_Engine* ZOT_ReadTIFFFX::engine(ZOT_InputStorage* storage, uint32_t page) {
  ZOT_TIFFFXInfo info(manager());
  if (!info.load(storage, page)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unknown_format, "ZOT_ReadTIFFFX::engine()");
    return nullptr;
  }
  // The information is a local that ends with this call, so the engine returned must not keep a
  // pointer to it.
  return engine(storage, &info);
}

}  // namespace zot

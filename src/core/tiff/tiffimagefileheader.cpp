// Loading the TIFF file header through the in-house library.
#include "core/tiff/tiffimagefileheader.h"

#include "core/tiff/qvtiffinputstorage.h"
#include "core/tiff/qvtiffstatus.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/imagefileheader.h"

namespace zot {

namespace {
// The version number of a BigTIFF file, whose 64-bit offsets the library does not read.
constexpr uint16_t kBigTIFFVersion = 43;
}  // namespace

bool ZOT_TIFFImageFileHeader::load(ZOT_InputStorage* storage) {
  ZOT_QVTIFFInputStorage input(storage);
  QVTIFF_ImageFileHeader header;
  ZOT_QVTIFFStatus status(manager(), header.load(input));
  if (!status.succeeded()) {
    status.report("ZOT_TIFFImageFileHeaderload()");
    return false;
  }
  if (header.magic == kBigTIFFVersion) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_TIFFImageFileHeader::load() - BigTIFF");
    return false;
  }
  first_ifd_offset = static_cast<int32_t>(header.first_ifd_offset);
  if (first_ifd_offset < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_TIFFImageFileHeader::load() - invalid offset");
    return false;
  }
  endian = header.byte_order == QVTIFF_ImageFileHeader::little_endian ? little_endian : big_endian;
  return true;
}

}  // namespace zot

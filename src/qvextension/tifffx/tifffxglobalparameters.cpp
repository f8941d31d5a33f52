// Loading the TIFF-FX global parameters from their IFD.
#include "qvextension/tifffx/tifffxglobalparameters.h"

#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tifftagvaluegetter.h"
#include "framework/io/inputstorage.h"

namespace zot {

// Reads the directory at the storage's current position, so the caller must seek there first, and
// copies four of its fields into the members behind the getters. A null or closed storage, a
// directory that does not load or a field that fails ends it with false.
bool ZOT_TIFFFXGlobalParametersInternal::load(ZOT_InputStorage* storage, bool little_endian) {
  ZOT_TIFFImageFileDirectory directory(manager());
  auto endian = little_endian ? ZOT_TIFFImageFileHeader::little_endian : ZOT_TIFFImageFileHeader::big_endian;
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_TIFFFXGlobalParametersInternal::load()");
    return false;
  }
  if (!directory.load(storage, static_cast<uint32_t>(storage->position()), endian, 0)) return false;
  // The first value of each field, whatever its stored type.
  ZOT_TIFFTagValueGetter<unsigned int, ZOT_Vector<unsigned int>> values(directory);
  // The chain stops at the first failure: if 402 fails, 403 is already stored while 401 and 435
  // are never asked for.
  return values.get_value(403, coding_methods_) && values.get_value(402, fax_profile_) &&
         values.get_value(401, profile_type_) && values.get_value(435, t82_options_);
}

}  // namespace zot

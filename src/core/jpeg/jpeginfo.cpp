// Loading the header information of a JPEG stream and the queries the decode engine asks.
#include "core/jpeg/jpeginfo.h"

#include "core/jpeg/jpegregiststatus.h"
#include "framework/base/types.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Loads a JPEG header by building an internal object over the storage and then copying its facts
// into the public fields through update. The loaded mark is dropped at the start and set again
// only after every check, so a failed reload does not keep the earlier one. follow_with needs the
// internal object that load made, and the sampling query reads from it too.
ZOT_JPEGInfo::ZOT_JPEGInfo(ZOT_Manager* manager)
    : ZOT_FormatInfo(manager), app_segments(manager), table_info_(manager) {}

bool ZOT_JPEGInfo::load_internal(ZOT_InputStorage* storage) {
  return load(storage, ZOT_ColorType::unknown(), nullptr, 0);
}

bool ZOT_JPEGInfo::load(ZOT_InputStorage* storage, const ZOT_ColorType* colour,
                        const ZOT_JPEGTableInfo* tables, uint32_t strip_rows) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_JPEGInfo::load()");
    return false;
  }
  // Taken before the internal object is created, so that the failure path below can put the
  // storage back where the caller had it.
  start_position_ = storage->position();
  app_segments.clear();
  loaded(false);
  const bool borrowing = tables != nullptr && !tables->empty();
  // The APP segment pointers of the old context go with it.
  internal_ = ZOT_SharedHandle<ZOT_JPEGInfoInternal>(create_jpeg_info_internal(
      manager(), storage, colour,
      borrowing ? tables->handle() : ZOT_SharedHandle<ZOT_JPEGTableInfoInternal>(), strip_rows));
  if (borrowing) {
    table_info_.assign(*tables);
  } else {
    // Tables kept from an earlier load must not outlast it when this stream brings none.
    table_info_.clear();
  }
  if (internal_.empty() || !update()) {
    storage->seek(start_position_);
    return false;
  }
  if (width() == 0 || height() == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_JPEGInfo::load()");
    return false;
  }
  loaded(true);
  return true;
}

bool ZOT_JPEGInfo::follow_with(ZOT_JPEGStrips* strips) {
  // The parts are laid out before the library gets the strip callbacks, so a failed layout leaves
  // the context without them.
  if (internal_.empty() || !internal_.object->follow_with(strips)) return false;
  const jdl_strips operations{zot_jpeg_src_strip, zot_jpeg_src_read_on};
  jdl_set_strip_source(internal_.object->context(), &operations);
  return true;
}

bool ZOT_JPEGInfo::update() {
  const ZOT_JPEGInfoInternal* in = internal_.object;
  width(in->width());
  height(in->height());
  samples_per_pixel(static_cast<uint16_t>(in->components()));
  bits_per_sample(static_cast<uint16_t>(in->precision()));
  if (!color_type(zot_jpeg_color_type(in->color_code())) || !encode_type(ZOT_EncodeType::jpeg()))
    return false;
  jfif = in->has_jfif();
  exif = in->has_exif();
  g3fax = in->has_g3fax();
  adobe = in->has_adobe();
  const int n = in->app_segment_count();
  for (int i = 0; i < n; ++i) {
    const jdl_app_segment* s = in->app_segment(i);
    if (s == nullptr) return false;
    if (!app_segments.push_back({s->marker, s->length, s->payload})) return false;
  }
  return true;
}

jdl_sampling_code ZOT_JPEGInfo::sampling_code() const {
  // With no internal object the answer is 0x211111, a code is_scalable accepts, so the code alone
  // does not show that a stream was loaded.
  return internal_.empty() ? 0x211111 : internal_.object->sampling_code();
}

bool ZOT_JPEGInfo::is_scalable() const {
  const jdl_sampling_code s = sampling_code();
  // Narrower than the engine's own lists: a sequential 8-bit frame coded 0x121111 is decodable but
  // not scalable, so accepts takes it at scale 256 and refuses it at 128.
  const bool sampling = s == 0x111111 || s == 0x211111 || s == 0x221111 || s == 0x411111;
  return sampling && !is_progressive() && !has_subimages() && !is_lossless() &&
         (samples_per_pixel() == 3 || samples_per_pixel() == 1) && bits_per_sample() == 8;
}

}  // namespace zot

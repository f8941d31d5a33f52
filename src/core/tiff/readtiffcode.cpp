// Building the coded strip engines of a page over one shared, locked view of its file.
#include "core/tiff/readtiffcode.h"

#include <algorithm>

#include "core/storage/readstorage.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "framework/engine/engine.h"
#include "framework/io/bitreverse.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::engine(ZOT_InputStorage* storage, uint32_t page) {
  ZOT_TIFFInfo info(manager());
  if (!info.load(storage, page)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unknown_format, "ZOT_ReadTIFFCode::engine()");
    return ZOT_Vector<ZOT_Engine*>(manager());
  }
  return engine(storage, &info);
}

bool ZOT_ReadTIFFCode::usable(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (info == nullptr || !info->loaded() || !info->header()->is_valid() || storage == nullptr ||
      storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ReadTIFFCode::engine()");
    return false;
  }
  if (!check_src_condition(info)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ReadTIFFCode::engine()");
    return false;
  }
  return true;
}

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (!usable(storage, info)) return ZOT_Vector<ZOT_Engine*>(manager());
  return create_engine(storage, info, false);
}

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::stored_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (!usable(storage, info)) return ZOT_Vector<ZOT_Engine*>(manager());
  return create_engine(storage, info, true);
}

bool ZOT_ReadTIFFCode::check_src_condition(const ZOT_TIFFInfo* info) {
  tiff_layout_warnings(
      manager(), *info, "ZOT_ReadTIFFCode::check_src_condition()- plane-order but samples-per-pixel == 1.",
      "ZOT_ReadTIFFCode::check_src_condition() - SubIFD(child images) is not supported. In this "
      "cace, you can get only primary image.");
  return info->header()->samples_per_pixel() == info->samples_per_pixel && info->tile_width == 0;
}

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::create_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info,
                                                        bool stored) {
  ZOT_Vector<ZOT_Engine*> engines(manager());
  const bool old_jpeg = info->compression == ZOT_TIFFAttributes::compression_old_jpeg;
  const bool planar = info->planar_configuration == ZOT_TIFFAttributes::planar_planar;
  const uint32_t planes = planar ? info->samples_per_pixel : 1;
  // A page that stacks the frames of strips it does not declare is saved with every stored strip, each
  // under the one strip's header (its frame says its rows).
  const bool every_stored = stored && tiff_stacks_frames(*info);
  const uint32_t per_plane =
      every_stored ? static_cast<uint32_t>(tiff_saved_strips(*info)) : tiff_strips_per_plane(*info);
  const uint64_t wanted = old_jpeg ? 1 : uint64_t{per_plane} * planes;
  const std::size_t available = info->strip_offsets.size() < info->strip_byte_counts.size()
                                    ? info->strip_offsets.size()
                                    : info->strip_byte_counts.size();
  if (wanted == 0 || wanted > available) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFFCode::create_engine()");
    return engines;
  }
  if (!engines.reserve(wanted)) return engines;
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), storage);
  if (shared == nullptr) return engines;

  const bool reverse = info->fill_order == ZOT_TIFFAttributes::fill_order_lsb_first;
  const bool jpeg = old_jpeg || info->compression == ZOT_TIFFAttributes::compression_jpeg;
  const int32_t little_endian = info->endian() == ZOT_TIFFImageFileHeader::little_endian ? 1 : 0;
  const uint16_t v = info->ycbcr_subsampling.size() >= 2 ? info->ycbcr_subsampling[1] : 1;
  const bool chroma_rows = info->is_subsampled() && info->header()->is_raw() && v != 0;
  ZOT_Header header(manager());
  ZOT_Header strip(manager());
  bool ok = true;
  uint32_t index = 0;
  for (uint32_t plane = 0; ok && plane < planes; ++plane) {
    ok = tiff_strip_header(header, *info, static_cast<uint16_t>(plane));
    uint32_t rows_left = info->image_length;
    for (uint32_t k = 0; ok && k < (old_jpeg ? 1 : per_plane) && (rows_left != 0 || every_stored);
         ++k, ++index) {
      uint64_t offset = 0, length = 0;
      tiff_strip_range(&offset, &length, *info, info->strip_offsets[index], info->strip_byte_counts[index],
                       shared);
      ok = strip.assign(header);
      if (every_stored) {
        rows_left = 0;
      } else if (!old_jpeg && rows_left < info->rows_per_strip) {
        strip.height(plane > 0 && chroma_rows ? rows_left / v : rows_left);
        rows_left = 0;
      } else {
        rows_left = old_jpeg || rows_left <= info->rows_per_strip ? 0 : rows_left - info->rows_per_strip;
      }
      if (ok && stored && strip.is_raw()) {
        // Its bytes, not its lines; a window without a count runs on to the next strip, and its rows are
        // what the page takes of it.
        if (info->strip_byte_counts[index] == 0)
          length = std::min<uint64_t>(length, strip.line_bytes() * strip.height());
        ok = strip.encode_type(ZOT_EncodeType::unknown());
      }
      ZOT_InputStorage* window =
          ok ? tiff_strip_window(manager(), shared, offset, length, "ZOT_ReadTIFFCode::create_engine()")
             : nullptr;
      ZOT_Engine* e = window != nullptr
                          ? ZOT_ReadStorage(manager()).engine(window, &strip, 0, 0, little_endian)
                          : nullptr;
      if (window != nullptr) window->release();
      if (e != nullptr && reverse) {
        if (jpeg && tiff_starts_with_soi(shared, offset)) {
          ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
                     "ZOT_ReadTIFFCode::create_engine() - FillOrder(LSBFirst) is invalid attribute.");
        } else {
          e = ZOT_BitReverse(manager()).engine(e);
        }
      }
      ok = e != nullptr && engines.push_back(e);
    }
  }
  shared->release();
  if (!ok) {
    // Engines made so far end with the request.
    engines.clear();
  }
  return engines;
}

}  // namespace zot

// Building the coded strip engines of a page over one shared, locked view of its file.
#include "core/tiff/readtiffcode.h"

#include <algorithm>

#include "core/storage/readstorage.h"
#include "core/tiff/oldjpegreadings.h"
#include "core/tiff/stripcombineinputstorage.h"
#include "core/tiff/stripreadahead.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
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
  if (info == nullptr || !info->loaded() || storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ReadTIFFCode::engine()");
    return false;
  }
  // A page whose samples no raster holds is one the library does not handle.
  if (!info->header()->is_valid() || !check_src_condition(info)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ReadTIFFCode::engine()");
    return false;
  }
  return true;
}

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  if (!usable(storage, info)) return ZOT_Vector<ZOT_Engine*>(manager());
  return create_engine(storage, info);
}

bool ZOT_ReadTIFFCode::check_src_condition(const ZOT_TIFFInfo* info) {
  tiff_layout_warnings(
      manager(), *info, "ZOT_ReadTIFFCode::check_src_condition()- plane-order but samples-per-pixel == 1.",
      "ZOT_ReadTIFFCode::check_src_condition() - SubIFD(child images) is not supported. In this "
      "cace, you can get only primary image.");
  return info->header()->samples_per_pixel() == info->samples_per_pixel && info->tile_width == 0;
}

uint32_t ZOT_ReadTIFFCode::strip_count(const ZOT_TIFFInfo* info, bool stored) {
  const bool old_jpeg = info->compression == ZOT_TIFFAttributes::compression_old_jpeg;
  if (old_jpeg && stored) return old_jpeg_piece_count(info);
  // A page that stacks the frames of strips it does not declare is saved with every stored strip.
  const uint64_t wanted = old_jpeg ? 1 : stored ? tiff_saved_strips(*info) : tiff_page_strips(*info);
  const std::size_t available = std::min(info->strip_offsets.size(), info->strip_byte_counts.size());
  if (wanted == 0 || wanted > available) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFFCode::create_engine()");
    return 0;
  }
  // An old-style JPEG page has one stream for each plane.
  return old_jpeg ? tiff_planes(*info) : static_cast<uint32_t>(wanted);
}

ZOT_Vector<ZOT_Engine*> ZOT_ReadTIFFCode::create_engine(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  ZOT_Vector<ZOT_Engine*> engines(manager());
  const uint32_t engine_count = strip_count(info, false);
  if (engine_count == 0) return engines;
  ZOT_Vector<unsigned int> sorted(manager());
  if (!engines.reserve(engine_count) || !tiff_sorted_offsets(*info, sorted)) return engines;
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), storage);
  if (shared == nullptr) return engines;
  bool ok = true;
  for (uint32_t index = 0; ok && index < engine_count; ++index) {
    ZOT_Engine* e = strip_engine(shared, info, index, false, &sorted);
    ok = e != nullptr && engines.push_back(e);
  }
  shared->release();
  if (!ok) {
    // Engines made so far end with the request.
    engines.clear();
  }
  return engines;
}

bool ZOT_ReadTIFFCode::strip_header(ZOT_Header& strip, const ZOT_TIFFInfo* info, uint32_t index,
                                    bool stored) {
  const bool old_jpeg = info->compression == ZOT_TIFFAttributes::compression_old_jpeg;
  // Every piece of an old-style JPEG page stands under the page's header.
  if (old_jpeg && stored) return tiff_strip_header(strip, *info, 0);
  const uint32_t per_plane = tiff_strips_per_plane(*info);
  if (per_plane == 0 || index >= std::min(info->strip_offsets.size(), info->strip_byte_counts.size())) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFFCode::create_engine()");
    return false;
  }
  // Every stored strip of a page that stacks frames stands under the one strip's header (its frame says
  // its rows).
  const bool stacked = stored && tiff_stacks_frames(*info);
  const uint32_t plane = old_jpeg ? index : stacked ? 0 : index / per_plane;
  if (!tiff_strip_header(strip, *info, static_cast<uint16_t>(plane))) return false;
  // The last strip of a plane holds the rows left (chroma rows for the later planes of a subsampled page).
  const uint64_t top = uint64_t{index % per_plane} * info->rows_per_strip;
  if (!old_jpeg && !stacked && top < info->image_length && info->image_length - top < info->rows_per_strip) {
    const uint32_t left = static_cast<uint32_t>(info->image_length - top);
    const uint16_t v = info->ycbcr_subsampling.size() >= 2 ? info->ycbcr_subsampling[1] : 1;
    const bool chroma_rows = info->is_subsampled() && info->header()->is_raw() && v != 0;
    strip.height(plane > 0 && chroma_rows ? left / v : left);
  }
  return true;
}

bool ZOT_ReadTIFFCode::old_jpeg_range(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint64_t* offset,
                                      uint64_t* length) {
  const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(*info, shared);
  ZOT_Vector<unsigned int> offsets(manager()), counts(manager());
  if (pieces == nullptr || !tiff_old_jpeg_piece_list(*pieces, SIZE_MAX, offsets, counts)) return false;
  tiff_old_jpeg_range(*info, tiff_file_size(shared), offsets, counts, offset, length);
  return true;
}

uint32_t ZOT_ReadTIFFCode::old_jpeg_piece_count(const ZOT_TIFFInfo* info) {
  const uint32_t count = tiff_old_jpeg_piece_count(info->old_jpeg_pieces());
  if (info->old_jpeg_pieces().offsets.empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_ReadTIFFCode::create_engine()");
    return 0;
  }
  return count;
}

ZOT_Engine* ZOT_ReadTIFFCode::window_engine(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info,
                                            const ZOT_Header& strip, uint64_t offset, uint64_t length) {
  ZOT_InputStorage* window =
      tiff_strip_window(manager(), shared, offset, length, "ZOT_ReadTIFFCode::create_engine()");
  if (window == nullptr) return nullptr;
  const int32_t little_endian = info->endian() == ZOT_TIFFImageFileHeader::little_endian ? 1 : 0;
  ZOT_Engine* e = ZOT_ReadStorage(manager()).engine(window, &strip, 0, 0, little_endian);
  window->release();
  return e;
}

ZOT_Engine* ZOT_ReadTIFFCode::old_jpeg_bytes(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info,
                                             uint64_t offset, uint64_t length) {
  ZOT_Header strip(manager());
  ZOT_Vector<uint64_t> from(manager()), to(manager());
  if (!strip_header(strip, info, 0, true) ||
      !tiff_old_jpeg_reversed_ranges(manager(), shared, *info, from, to))
    return nullptr;
  // The bytes in the bit order the page's reading takes them: the strips a reversed way reads turned round,
  // everything else as stored.
  ZOT_Vector<unsigned int> offsets(manager()), counts(manager());
  ZOT_Vector<uint8_t> reversed(manager());
  const uint64_t end = offset + length;
  const auto part = [&](uint64_t a, uint64_t b, bool turned) {
    return b <= a ||
           (offsets.push_back(static_cast<unsigned int>(a)) &&
            counts.push_back(static_cast<unsigned int>(b - a)) && reversed.push_back(turned ? 1 : 0));
  };
  bool ok = true;
  uint64_t at = offset;
  for (std::size_t i = 0; ok && i < from.size(); ++i) {
    const uint64_t a = std::clamp(from[i], at, end), b = std::clamp(to[i], at, end);
    ok = part(at, a, false) && part(a, b, true);
    at = std::max(at, b);
  }
  ok = ok && part(at, end, false);
  if (!ok) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_ReadTIFFCode::create_engine()");
    return nullptr;
  }
  if (offsets.size() <= 1 && (reversed.empty() || reversed[0] == 0))
    return window_engine(shared, info, strip, offset, length);
  ZOT_InputStorage* joined =
      ZOT_StripCombineInputStorage::create(manager(), shared, offsets, counts, &reversed);
  if (joined == nullptr) return nullptr;
  const int32_t little_endian = info->endian() == ZOT_TIFFImageFileHeader::little_endian ? 1 : 0;
  ZOT_Engine* e = ZOT_ReadStorage(manager()).engine(joined, &strip, 0, 0, little_endian);
  joined->release();
  return e;
}

ZOT_Engine* ZOT_ReadTIFFCode::strip_engine(ZOT_InputStorage* shared, const ZOT_TIFFInfo* info, uint32_t index,
                                           bool stored, const ZOT_Vector<unsigned int>* sorted_offsets) {
  ZOT_Header strip(manager());
  if (!strip_header(strip, info, index, stored)) return nullptr;
  uint64_t offset = 0, length = 0;
  if (info->compression == ZOT_TIFFAttributes::compression_old_jpeg) {
    if (!old_jpeg_range(shared, info, &offset, &length)) return nullptr;
  } else {
    tiff_strip_range(&offset, &length, *info, info->strip_offsets[index], info->strip_byte_counts[index],
                     shared, sorted_offsets);
  }
  if (stored && strip.is_raw()) {
    // Its bytes, not its lines; a window without a count runs on to the next strip, and its rows are what
    // the page takes of it.
    if (info->strip_byte_counts[index] == 0)
      length = std::min<uint64_t>(length, strip.line_bytes() * strip.height());
    if (!strip.encode_type(ZOT_EncodeType::unknown())) return nullptr;
  }
  ZOT_Engine* e = window_engine(shared, info, strip, offset, length);
  if (e == nullptr || info->fill_order != ZOT_TIFFAttributes::fill_order_lsb_first) return e;
  const bool jpeg = info->compression == ZOT_TIFFAttributes::compression_old_jpeg ||
                    info->compression == ZOT_TIFFAttributes::compression_jpeg;
  if (jpeg && tiff_starts_with_soi(shared, offset)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_invalid_attribute,
               "ZOT_ReadTIFFCode::create_engine() - FillOrder(LSBFirst) is invalid attribute.");
    return e;
  }
  return ZOT_BitReverse(manager()).engine(e);
}

// ---- ZOT_StoredStrips

ZOT_StoredStrips* ZOT_StoredStrips::create(ZOT_Manager* manager, ZOT_InputStorage* storage,
                                           const ZOT_TIFFInfo* info) {
  return zot::create<ZOT_StoredStrips>(manager, storage, info);
}

bool ZOT_StoredStrips::initiate(ZOT_InputStorage* storage, const ZOT_TIFFInfo* info) {
  ZOT_ReadTIFFCode creator(manager());
  if (!creator.usable(storage, info)) return false;
  // An old-style JPEG page's pieces are measured into the caller's information, which a save's option
  // then finds measured.
  old_jpeg_ = info->compression == ZOT_TIFFAttributes::compression_old_jpeg;
  if (old_jpeg_) {
    if (tiff_old_jpeg_pieces(*info, storage) == nullptr) return false;
    ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager(), storage);
    if (shared == nullptr) return false;
    // The blocks of the page's data are read a block of the file at a time, not at the reader's pace.
    ahead_ = ZOT_StripReadAhead::create(manager(), shared, ZOT_StripReadAhead::kBlockBytes);
    // The read-ahead holds the shared view from here on.
    shared->release();
    if (ahead_ == nullptr) return false;
  }
  count_ = creator.strip_count(info, true);
  // The strips are built in file order, plane after plane: one block of the file read ahead serves them.
  return count_ != 0 && page_.open(storage, *info, 1);
}

bool ZOT_StoredStrips::on_end() {
  const bool released = ahead_ == nullptr || ahead_->release();
  ahead_ = nullptr;
  return page_.close() && released;
}

ZOT_Engine* ZOT_StoredStrips::strip(uint32_t index) {
  ZOT_ReadTIFFCode creator(manager());
  if (old_jpeg_) {
    uint64_t offset = 0, length = 0;
    if (!tiff_old_jpeg_piece(page_.info().old_jpeg_pieces(), index, &offset, &length)) return nullptr;
    return bytes(offset, length);
  }
  return creator.strip_engine(page_.block(index), &page_.info(), index, true, &page_.sorted_offsets());
}

ZOT_Engine* ZOT_StoredStrips::bytes(uint64_t offset, uint64_t length) {
  if (!old_jpeg_) return nullptr;
  // The block is read as far as these bytes reach, so that pieces lying apart cost their own bytes.
  ahead_->plan(0, 1, [offset, length](uint32_t, int64_t* at, int64_t* n) {
    *at = static_cast<int64_t>(offset);
    *n = static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX));
  });
  return ZOT_ReadTIFFCode(manager()).old_jpeg_bytes(ahead_, &page_.info(), offset, length);
}

int64_t ZOT_StoredStrips::stored_bytes(uint64_t offset, void* data, int64_t n) {
  if (!old_jpeg_ || offset > INT64_MAX) return -1;
  return ahead_->read_at(static_cast<int64_t>(offset), data, n);
}

uint32_t ZOT_StoredStrips::rows(uint32_t index) {
  ZOT_Header header(manager());
  return ZOT_ReadTIFFCode(manager()).strip_header(header, &page_.info(), index, true) ? header.height() : 0;
}

}  // namespace zot

// Page, directory and strip bookkeeping of the TIFF writer's storage.
#include "core/tiff/writetiffstorage.h"

#include "core/tiff/qvtiffstatus.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "framework/base/create.h"
#include "framework/io/fileoutputstorage.h"
#include "framework/io/outputstoragebuffer.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// The buffer over a file written: strips of a few bytes then cost a write to the file per thousands of
// them.
constexpr int64_t kBufferBytes = 0x10000;
// Strips whose places are written together: two writes for this many strips.
constexpr std::size_t kPlaceBlock = 1024;

}  // namespace

// The directory is null when initiate failed before making it, as create releases such an object
// too.
ZOT_WriteTIFFStorage::~ZOT_WriteTIFFStorage() {
  if (directory_ != nullptr) directory_->release();
}

ZOT_WriteTIFFStorage* ZOT_WriteTIFFStorage::create_on_storage(ZOT_Manager* manager,
                                                              ZOT_OutputStorage* storage) {
  return zot::create<ZOT_WriteTIFFStorage>(manager, storage, false);
}

// Builds from the inside out: the file, the buffer over it, then the storage over the buffer. Each
// failure lets go of what was made so far, so null leaves the caller nothing to release.
ZOT_WriteTIFFStorage* ZOT_WriteTIFFStorage::create_on_file(ZOT_Manager* manager, const char* path) {
  ZOT_FileOutputStorage* file = ZOT_FileOutputStorage::create(manager, path);
  if (file == nullptr) return nullptr;
  ZOT_OutputStorageBuffer* buffer = ZOT_OutputStorageBuffer::create(manager, file, kBufferBytes);
  // The buffer holds the file from here on.
  file->release();
  if (buffer == nullptr) return nullptr;
  ZOT_WriteTIFFStorage* storage = zot::create<ZOT_WriteTIFFStorage>(manager, buffer, true);
  // On success the storage took the buffer over; on failure the hold is still ours.
  if (storage == nullptr) buffer->release();
  return storage;
}

bool ZOT_WriteTIFFStorage::initiate(ZOT_OutputStorage* inner, bool own) {
  directory_ = ZOT_TIFFImageFileDirectory::create(manager());
  if (directory_ == nullptr || directory_->directory() == nullptr) return false;
  if (!place_offsets_.reserve(kPlaceBlock) || !place_counts_.reserve(kPlaceBlock)) return false;
  // The base takes the inner storage last, after everything else that can fail here.
  // create_on_file relies on a failed initiate leaving the buffer's hold with it.
  return ZOT_WriteMultiPageStorage::initiate(inner, own);
}

bool ZOT_WriteTIFFStorage::usable(const char* text) {
  if (directory_ == nullptr || is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, text);
    return false;
  }
  return true;
}

bool ZOT_WriteTIFFStorage::offset32(uint32_t* offset, const char* text) {
  const int64_t p = position();
  // Also catches a negative position; *offset is left untouched on failure.
  if (p < 0 || p > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  *offset = static_cast<uint32_t>(p);
  return true;
}

bool ZOT_WriteTIFFStorage::within_limit(int64_t n) {
  const int64_t at = position();
  // Subtracts from the limit instead of adding to the position, so nothing can wrap. With a limit
  // of 100 and the position at 90, 10 bytes pass (90 <= 90) and 11 do not (90 > 89).
  if (!past_limit_ && at >= 0 && n >= 0 && static_cast<uint64_t>(n) <= size_limit_ &&
      static_cast<uint64_t>(at) <= size_limit_ - static_cast<uint64_t>(n)) {
    return true;
  }
  if (!past_limit_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_WriteTIFFStorage - the file would grow past the size it may reach.");
  }
  // Stays set: after one refusal even a write that would fit is refused, so no later data follows
  // a gap.
  past_limit_ = true;
  return false;
}

// A refused byte answers -1, while the block calls below answer 0, which callers see as a short
// write.
int ZOT_WriteTIFFStorage::put(int byte) {
  return within_limit(1) ? ZOT_WriteMultiPageStorage::put(byte) : -1;
}

int64_t ZOT_WriteTIFFStorage::write(const void* data, int64_t n) {
  return within_limit(n) ? ZOT_WriteMultiPageStorage::write(data, n) : 0;
}

int64_t ZOT_WriteTIFFStorage::move_filling(int64_t n) {
  return within_limit(n) ? ZOT_WriteMultiPageStorage::move_filling(n) : 0;
}

// A page runs in a fixed order: start_page, the directory filled and saved by write_ifd, then the
// strips, then end_page. Strip places are patched into the saved directory, so it has to be in the
// file before they are written.
bool ZOT_WriteTIFFStorage::start_page() {
  const char* text = "ZOT_WriteTIFFStorage::start_page()";
  if (!usable(text) || !ZOT_WriteMultiPageStorage::start_page()) return false;
  if (page_count() > 0 || position() > 0) {
    // One zero byte moves an odd position to the next even one, such as 1235 to 1236.
    if ((position() & 1) != 0 && put(0) != 0) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
      return false;
    }
  }
  uint32_t here = 0;
  if (!offset32(&here, text)) return false;
  // The first directory has no predecessor to link from; the file header points to it.
  if (page_count() > 0 && !directory_->put_next_ifd_offset(this, here)) return false;
  strip_index_ = 0;
  strip_open_ = 0;
  return true;
}

// The open strip is ended first because that gathers its place, and the gathered places go out
// before the base ends the page. Otherwise the last block of strips would keep the zeros in its
// directory entries.
bool ZOT_WriteTIFFStorage::end_page() {
  if (!usable("ZOT_WriteTIFFStorage::end_page()")) return false;
  if (strip_open_ != 0 && !end_strip()) return false;
  return write_places() && ZOT_WriteMultiPageStorage::end_page();
}

// The number 42 takes two bytes and the offset 8 four, both in the file's order: 49 49 2A 00 08 00
// 00 00, or 4D 4D 00 2A 00 00 00 08. Offset 8 is the byte right after this header, so the first
// directory has to follow at once.
bool ZOT_WriteTIFFStorage::write_ifh(uint32_t byte_order) {
  if (!usable("ZOT_WriteTIFFStorage::write_ifh")) return false;
  const bool little = byte_order == 1;
  const uint8_t header[8] = {static_cast<uint8_t>(little ? 'I' : 'M'),
                             static_cast<uint8_t>(little ? 'I' : 'M'),
                             static_cast<uint8_t>(little ? 42 : 0),
                             static_cast<uint8_t>(little ? 0 : 42),
                             static_cast<uint8_t>(little ? 8 : 0),
                             0,
                             0,
                             static_cast<uint8_t>(little ? 0 : 8)};
  if (write(header, 8) != 8) {
    ZOT_QVTIFFStatus(manager(), QVTIFF_Status(QVTIFF_Status::io_failure))
        .report("ZOT_WriteTIFFStorage::write_ifh() - failure in writing IFH.");
    return false;
  }
  byte_order_ = little ? 1 : 0;
  return true;
}

// Takes the byte order that write_ifh stored, so the header has to be written before the
// directory.
bool ZOT_WriteTIFFStorage::write_ifd() {
  if (!usable("ZOT_WriteTIFFStorage::write_ifd")) return false;
  return directory_->save(
      this, byte_order_ == 1 ? ZOT_TIFFImageFileHeader::little_endian : ZOT_TIFFImageFileHeader::big_endian);
}

bool ZOT_WriteTIFFStorage::start_strip() {
  const char* text = "ZOT_WriteTIFFStorage::start_strip()";
  if (!usable(text)) return false;
  if (strip_open_ != 0 && !end_strip()) return false;
  // The strip arrays were sized when the directory was filled, so a strip past them has no entry
  // to be patched.
  if (strip_index_ >= directory_->strip_count()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  uint32_t here = 0;
  if (!offset32(&here, text)) return false;
  strip_start_ = here;
  strip_open_ = 1;
  return true;
}

// The length is how far the position moved since start_strip: from 200 to 1200 gives 1000 bytes.
// Everything written in between counts as strip data.
bool ZOT_WriteTIFFStorage::end_strip() {
  const char* text = "ZOT_WriteTIFFStorage::end_strip()";
  if (!usable(text)) return false;
  if (strip_open_ == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, text);
    return false;
  }
  uint32_t here = 0;
  if (!offset32(&here, text)) return false;
  // A strip of no bytes has count 0, which readers take for a length not given and widen to the next
  // strip: its offset must lead past the end of the file, so that it reads back as the empty strip it is.
  const uint32_t count = here - strip_start_;
  if (!enter_place(strip_index_, count != 0 ? strip_start_ : kNoStrip, count)) return false;
  ++strip_index_;
  strip_open_ = 0;
  return true;
}

// Writes no data and leaves the position alone. Unlike end_strip, it enters a count of 0 at the
// offset given, not at kNoStrip.
bool ZOT_WriteTIFFStorage::place_strip(uint64_t offset, uint32_t count) {
  const char* text = "ZOT_WriteTIFFStorage::place_strip()";
  if (!usable(text)) return false;
  if (strip_open_ != 0 && !end_strip()) return false;
  if (strip_index_ >= directory_->strip_count() || offset > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  if (!enter_place(strip_index_, static_cast<uint32_t>(offset), count)) return false;
  ++strip_index_;
  return true;
}

// Gathers consecutive strips: 0 to 1023 fill a block, and strip 1024 finds it full, has it written
// and starts the next at 1024. A strip out of sequence also starts a new block, because a block
// stores only its first index.
bool ZOT_WriteTIFFStorage::enter_place(uint32_t index, uint32_t offset, uint32_t count) {
  const bool follows = index == places_first_ + place_offsets_.size();
  if ((!follows || place_offsets_.size() == kPlaceBlock) && !write_places()) return false;
  if (place_offsets_.empty()) places_first_ = index;
  // The blocks were reserved at the start: these never allocate.
  return place_offsets_.push_back(offset) && place_counts_.push_back(count);
}

bool ZOT_WriteTIFFStorage::write_places() {
  const auto n = static_cast<uint32_t>(place_offsets_.size());
  if (n == 0) return true;
  // 273 is StripOffsets and 279 StripByteCounts.
  const bool written = directory_->put_values(this, 273, places_first_, place_offsets_.data(), n) &&
                       directory_->put_values(this, 279, places_first_, place_counts_.data(), n);
  // Cleared even after a failed write: a block is not tried again, and the failure is passed up
  // through the result.
  place_offsets_.clear();
  place_counts_.clear();
  return written;
}

}  // namespace zot

// Writing lines or blocks from the pipeline into a storage.
#include "core/storage/writestorage.h"

#include <algorithm>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/byteorder.h"

namespace zot {

namespace {
// Drains the pipeline into an output storage, one unit for each execute(). A unit is copied into
// line_, where unused bits are cleared and samples swapped, then written and followed by zero
// padding taken from this array. initiate() must come first: it places the storage at the start,
// growing it if needed, and sizes line_ to the unit set on the source. Raw data ends after height_
// lines, coded data when the source has no more to give.
constexpr uint8_t kZeros[4096] = {};
}

bool ZOT_WriteStorageEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                      ZOT_OutputStorage* storage, int64_t start, int64_t padding, int64_t gap,
                                      int32_t little_endian) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_WriteStorageEngine::initiate()");
    return false;
  }
  if (!ZOT_WriteEngine::initiate(header, src, storage)) return false;
  if (start < 0 || padding < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteStorageEngine::initiate()");
    return false;
  }
  padding_ = padding;
  gap_ = gap;
  height_ = header->height();
  raw_ = header->is_raw();
  sample_bytes_ = static_cast<uint16_t>((header->bits_per_sample() + 7u) / 8u);
  little_endian_ = little_endian;
  if (header->bits_per_sample() < 8) {
    // Bits in use in a line's last byte. One 1-bit sample per pixel and a width of 13 give 13 % 8
    // = 5, so the mask is 0xF8; with a remainder of 0 it stays 0xFF.
    uint32_t r = static_cast<uint32_t>(
        (uint64_t{header->bits_per_sample()} * header->samples_per_pixel() * header->width()) % 8);
    if (r != 0) last_byte_mask_ = static_cast<uint8_t>(0xFF << (8 - r));
  }
  // The seek answers true only at start; a storage shorter than that grows with zeros up to it.
  if (!storage_->seek(start)) {
    // Going to the end first makes position() the storage's length: with 10 bytes held and a start
    // of 16, 6 zeros are added. A negative result means that the seek failed for a reason other
    // than length.
    bool at_end = storage_->to_end();
    int64_t missing = start - storage_->position();
    if (!at_end || missing < 0 || storage_->move_filling(missing) != missing) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteStorageEngine::initiate()");
      return false;
    }
  }
  unit_ = raw_ ? static_cast<uint32_t>(header->line_bytes()) : manager()->block_size();
  if (!src_->block_bytes(unit_)) return false;
  line_ = static_cast<uint8_t*>(manager()->allocate(unit_));
  return line_ != nullptr;
}

bool ZOT_WriteStorageEngine::on_end() {
  manager()->deallocate(line_);
  line_ = nullptr;
  return ZOT_WriteEngine::on_end();
}

bool ZOT_WriteStorageEngine::write_padding() {
  // Written in pieces no larger than the zero array: a padding of 10000 goes out as 4096, 4096 and
  // 1808.
  for (int64_t left = padding_; left > 0;) {
    int64_t piece = std::min<int64_t>(left, sizeof kZeros);
    if (storage_->write(kZeros, piece) != piece) return false;
    left -= piece;
  }
  return true;
}

bool ZOT_WriteStorageEngine::execute() {
  if (raw_ && lines_done_ >= height_) return false;
  uint32_t len = 0;
  if (!src_->get(line_, &len)) return false;
  bool placed = true;
  if (lines_done_ > 0 && gap_ != 0) {
    int64_t moved = storage_->move(gap_);
    // A forward gap that meets the end of the storage is completed with zeros: for a gap of 8 with
    // 3 bytes passed, 5 are filled in. A backward gap that falls short cannot be made up and
    // fails.
    if (moved != gap_) placed = gap_ > 0 && storage_->move_filling(gap_ - moved) == gap_ - moved;
  }
  if (!placed) {
    // From a successful get() on, every way out gives the unit back to the source.
    src_->release_unit();
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteStorageEngine::execute()");
    return false;
  }
  if (raw_) {
    if (len != unit_) {
      src_->release_unit();
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_WriteStorageEngine::execute()");
      return false;
    }
    // Mask and swap never meet on one line: the mask differs from 0xFF only below 8 bits, and the
    // swap needs samples above 8 bits.
    if (last_byte_mask_ != 0xFF) line_[len - 1] &= last_byte_mask_;
    if (sample_bytes_ >= 2 && little_endian_ != 1)
      swap_sample_bytes(line_, len / sample_bytes_, sample_bytes_);
  }
  // The position ends up after the padding, so the next gap counts from there: 100-byte lines with
  // padding 4 and a gap of -208 each start 104 bytes before the previous one.
  if (storage_->write(line_, len) != len || !write_padding()) {
    src_->release_unit();
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_WriteStorageEngine::execute()");
    return false;
  }
  ++lines_done_;
  return src_->release_unit();
}

ZOT_Engine* ZOT_WriteStorage::engine(ZOT_Engine* source, ZOT_OutputStorage* storage, int64_t start,
                                     int64_t padding, int64_t gap, int32_t little_endian) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteStorage::engine()");
    return nullptr;
  }
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_WriteStorageEngine* e =
      reader != nullptr ? create<ZOT_WriteStorageEngine>(manager(), source->header(), reader, storage, start,
                                                         padding, gap, little_endian)
                        : nullptr;
  return connect_engine(e, reader, nullptr);
}

}  // namespace zot

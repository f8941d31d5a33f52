// Reading lines or blocks from a storage into the pipeline.
#include "core/storage/readstorage.h"

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/byteorder.h"

namespace zot {

// Feeds the pipeline from an input storage, one unit for each execute(): a line for raw data, a
// block of the manager's size for coded data. initiate() seeks to the start and sets the unit on
// the destination buffer, from which execute() reads it back. Raw data ends by line count and a
// short line is an error, while coded data ends at the first read that yields nothing. The creator
// connects the engine with an output proxy and no source engine.
bool ZOT_ReadStorageEngine::initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst,
                                     int64_t start, int64_t gap, int32_t little_endian) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ReadStorageEngine::initiate()");
    return false;
  }
  if (!ZOT_ReadEngine::initiate(storage, header, dst)) return false;
  if (start < 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ReadStorageEngine::initiate()");
    return false;
  }
  gap_ = gap;
  // Rounded up to whole bytes: 12 bits give 2, 1 bit gives 1, so samples of 8 bits or fewer are
  // never swapped.
  sample_bytes_ = (header_.bits_per_sample() + 7u) / 8u;
  little_endian_ = little_endian;
  if (!storage_->seek(start)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_ReadStorageEngine::initiate()");
    return false;
  }
  uint32_t unit = header_.is_raw() ? static_cast<uint32_t>(header_.line_bytes()) : manager()->block_size();
  return dst_->block_bytes(unit);
}

bool ZOT_ReadStorageEngine::execute() {
  const bool raw = header_.is_raw();
  if (raw && lines_done_ >= header_.height()) return false;
  const uint32_t n = dst_->block_bytes();
  uint8_t* block = dst_->get();
  if (block == nullptr) return false;
  // A negative gap reads lines backwards: with 100-byte lines and a gap of -200, a line read at
  // 900 leaves the position at 1000, and the next is read at 800.
  if (lines_done_ > 0 && storage_->move(gap_) != gap_) {
    // The block taken by get() is handed back with no bytes in it before the step fails.
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_ReadStorageEngine::execute()");
    return false;
  }
  int64_t c = storage_->read(block, n);
  if (raw) {
    if (c != n) {
      dst_->release(0);
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_ReadStorageEngine::execute()");
      return false;
    }
    if (sample_bytes_ > 1 && little_endian_ != 1) swap_sample_bytes(block, n / sample_bytes_, sample_bytes_);
  } else if (c <= 0) {
    dst_->release(0);
    return false;
  }
  ++lines_done_;
  // For coded data the last block may be shorter than n, so the count actually read is passed on.
  return dst_->release(static_cast<uint32_t>(c));
}

ZOT_Engine* ZOT_ReadStorage::engine(ZOT_InputStorage* storage, const ZOT_Header* header, int64_t start,
                                    int64_t gap, int32_t little_endian) {
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_ReadStorageEngine* e =
      proxy != nullptr
          ? create<ZOT_ReadStorageEngine>(manager(), storage, header, proxy, start, gap, little_endian)
          : nullptr;
  return connect_engine(e, nullptr, proxy);
}

}  // namespace zot

// zlib's inflate behind the pipeline: coded source units go in, pieces of many rows come out, read
// row by row by the next stage. Inflating a whole strip, or a large piece of it, per call spares zlib
// a call and a copy into its window for every row. The page is exactly row bytes x height: surplus
// output is dropped, and a stream that ends before the last row is damaged data that stops the page.
#include "wrapper/z/decodeflateengine.h"

#include <algorithm>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

// The largest piece inflated at once: a strip of this size or less is one piece.
constexpr uint64_t kPieceBytes = 0x40000;
// Coded bytes taken from the source at once: most strips come whole.
constexpr uint32_t kCodedUnitBytes = 0x10000;

voidpf manager_allocate(voidpf opaque, uInt items, uInt size) {
  return static_cast<ZOT_Manager*>(opaque)->allocate(std::size_t{items} * size);
}

void manager_deallocate(voidpf opaque, voidpf address) {
  static_cast<ZOT_Manager*>(opaque)->deallocate(address);
}

}  // namespace

bool ZOT_DecodeFlateEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodeFlateEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  // Samples are bytes to inflate; byte order and the predictor are undone later in the chain.
  const uint16_t bits = header->bits_per_sample();
  if (header->encode_type() != ZOT_EncodeType::flate() || header->data_type() != ZOT_DataType::u_integer ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeFlateEngine::initiate()");
    return false;
  }
  header_.encode_type(ZOT_EncodeType::raw());
  stream_.opaque = manager();
  stream_.zalloc = manager_allocate;
  stream_.zfree = manager_deallocate;
  if (inflateInit_(&stream_, "1.2.3", static_cast<int>(sizeof(z_stream))) != Z_OK) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error, "ZOT_DecodeFlateEngine::initiate");
    return false;
  }
  inflating_ = true;
  const uint64_t row_bytes = header->line_bytes();
  if (!checked_mul(row_bytes, header->height(), &expected_output_, UINT64_MAX)) expected_output_ = UINT64_MAX;
  // A piece is whole rows: the strip, or as many rows as kPieceBytes holds (one at least).
  const uint64_t rows =
      std::clamp<uint64_t>(kPieceBytes / std::max<uint64_t>(row_bytes, 1), 1, header->height());
  const auto piece = static_cast<uint32_t>(row_bytes * rows);
  const bool src_set = src_->block_bytes(kCodedUnitBytes);
  return dst_->block_bytes(piece) && src_set;
}

bool ZOT_DecodeFlateEngine::release_source_unit() {
  unit_held_ = false;
  return src_->release_unit();
}

int64_t ZOT_DecodeFlateEngine::inflate_into(uint8_t* out, uint32_t wanted, bool* released) {
  stream_.next_out = out;
  stream_.avail_out = wanted;
  while (stream_.avail_out > 0) {
    if (stream_.avail_in == 0) {
      if (unit_held_) *released = release_source_unit() && *released;
      uint32_t length = 0;
      uint8_t* unit = src_->get(&length);
      unit_held_ = unit != nullptr;
      stream_.next_in = unit;
      stream_.avail_in = unit != nullptr ? length : 0;
    }
    last_result_ = inflate(&stream_, flush_mode_);
    if (last_result_ == Z_OK) continue;
    if (last_result_ == Z_STREAM_END) break;
    stream_.next_out = nullptr;
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeFlateEngine::execute()");
    return -1;
  }
  // A partly used unit stays held for the next piece.
  if (unit_held_ && (stream_.avail_in == 0 || last_result_ == Z_STREAM_END))
    *released = release_source_unit() && *released;
  stream_.next_out = nullptr;
  return wanted - stream_.avail_out;
}

bool ZOT_DecodeFlateEngine::execute() {
  if (delivered_ >= expected_output_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  const auto wanted =
      static_cast<uint32_t>(std::min<uint64_t>(dst_->block_bytes(), expected_output_ - delivered_));
  bool released = true;
  const int64_t made = inflate_into(out, wanted, &released);
  if (made >= 0 && made < wanted) {
    // A complete stream of fewer rows than the strip holds.
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_DecodeFlateEngine::execute() - the stream ends before the strip's last row.");
  }
  if (made < wanted) {
    dst_->release(0);
    return false;
  }
  delivered_ += wanted;
  return dst_->release(wanted) && released;
}

bool ZOT_DecodeFlateEngine::on_end() {
  bool ended = true;
  if (inflating_) {
    ended = inflateEnd(&stream_) == Z_OK;
    inflating_ = false;
  }
  if (unit_held_ && src_ != nullptr) release_source_unit();
  return ZOT_ProcessEngine::on_end() && ended;
}

}  // namespace zot

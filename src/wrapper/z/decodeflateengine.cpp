// zlib's inflate behind the pipeline: coded source units go in, rows come out. The page is exactly
// row bytes x height: surplus output is dropped, and a stream that ends early is reported and the
// page completed with zero bytes, so that later stages always get every row.
#include "wrapper/z/decodeflateengine.h"

#include <algorithm>
#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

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
  const auto unit = static_cast<uint32_t>(row_bytes);
  const bool src_set = src_->block_bytes(unit);
  return dst_->block_bytes(unit) && src_set;
}

bool ZOT_DecodeFlateEngine::fill_row(uint8_t* row) {
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(dst_->block_bytes(), expected_output_ - delivered_));
  std::memset(row, 0, n);
  delivered_ += n;
  return dst_->release(n);
}

bool ZOT_DecodeFlateEngine::execute() {
  if (delivered_ >= expected_output_) return false;
  uint8_t* row = dst_->get();
  if (row == nullptr) return false;
  if (ended_early_) return fill_row(row);

  const uint32_t block = dst_->block_bytes();
  stream_.next_out = row;
  stream_.avail_out = block;
  bool ok = true;
  while (stream_.avail_out > 0) {
    if (stream_.avail_in == 0) {
      if (unit_held_) ok = src_->release_unit() && ok;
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
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeFlateEngine::execute()");
    return false;
  }
  if (unit_held_ && (stream_.avail_in == 0 || last_result_ == Z_STREAM_END)) {
    ok = src_->release_unit() && ok;
    unit_held_ = false;
  }
  stream_.next_out = nullptr;
  const uint64_t wanted = std::min<uint64_t>(block, expected_output_ - delivered_);
  const uint64_t produced = std::min<uint64_t>(block - stream_.avail_out, wanted);
  std::memset(row + produced, 0, wanted - produced);
  delivered_ += wanted;
  if (last_result_ == Z_STREAM_END && (produced < wanted || delivered_ < expected_output_)) {
    // The stream ended inside the page.
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeFlateEngine::execute()");
    ended_early_ = true;
  }
  return dst_->release(static_cast<uint32_t>(wanted)) && ok;
}

bool ZOT_DecodeFlateEngine::on_end() {
  bool ended = true;
  if (inflating_) {
    ended = inflateEnd(&stream_) == Z_OK;
    inflating_ = false;
  }
  if (unit_held_ && src_ != nullptr) {
    src_->release_unit();
    unit_held_ = false;
  }
  return ZOT_ProcessEngine::on_end() && ended;
}

}  // namespace zot

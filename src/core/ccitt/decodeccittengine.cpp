// Initiating, running and ending the CCITT decoding engines.
#include "core/ccitt/decodeccittengine.h"

#include <algorithm>
#include <new>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"
#include "lib/qvrle/qvrle.h"

namespace zot {

bool ZOT_DecodeCCITTEngineBase::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                         const ZOT_Vector<unsigned int>& strip_byte_counts,
                                         uint32_t rows_per_strip) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text_);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (header->data_type() != ZOT_DataType::u_integer || header->samples_per_pixel() != 1 ||
      header->bits_per_sample() != 1 || header->width() > ZOT_MAX_IMAGE_SIDE ||
      header->height() > ZOT_MAX_IMAGE_SIDE) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text_);
    return false;
  }
  height_ = header->height();
  width_ = header->width();
  rows_per_strip_ = rows_per_strip;
  if (!header_.encode_type(runs_ ? ZOT_EncodeType::qv_rle() : ZOT_EncodeType::raw())) return false;
  bool blocks = src_->block_bytes(manager()->block_size());
  blocks =
      dst_->block_bytes(runs_ ? qvrle_line_bytes(width_) : static_cast<uint32_t>(header_.line_bytes())) &&
      blocks;
  void* memory = manager()->allocate(sizeof(ZOT_CCITTDataInStream));
  if (memory == nullptr) return false;
  stream_ = new (memory) ZOT_CCITTDataInStream(manager(), src_);
  return stream_->initiate(strip_byte_counts) && blocks;
}

bool ZOT_DecodeCCITTEngineBase::on_end() {
  qvccitt_delete(static_cast<QVCCITTAllocator*>(&allocator_), decoder_);
  decoder_ = nullptr;
  if (stream_ != nullptr) {
    stream_->~ZOT_CCITTDataInStream();
    manager()->deallocate(stream_);
    stream_ = nullptr;
  }
  return ZOT_ProcessEngine::on_end();
}

bool ZOT_DecodeCCITTEngineBase::execute() {
  const uint32_t n = ++line_counter_;
  if (n > height_ || decoder_ == nullptr) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  // Each strip is coded on its own: its first line starts from the strip's first byte against an
  // all-white line, whatever the previous strip left unread.
  if (rows_per_strip_ != 0 && n > 1 && (n - 1) % rows_per_strip_ == 0) {
    decoder_->start_strip();
    stream_->next_strip();
    rows_.next_strip();
  }
  const uint32_t reports = decoder_->reports();
  uint32_t bytes = 0;
  bool decoded = false;
  if (runs_) {
    QVRLELine line(reinterpret_cast<int*>(out), static_cast<int>(qvrle_line_bytes(width_) / sizeof(int)));
    decoded = decoder_->decode_line(line);
    bytes = static_cast<uint32_t>(line.size()) * sizeof(int);
  } else {
    decoded = decoder_->decode(out);
    bytes = static_cast<uint32_t>(header_.line_bytes());
  }
  if (!decoded) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               runs_ ? "ZOT_DecodeCCITTToQVRLEEngine::execute()" : "ZOT_DecodeCCITTEngine::execute()");
    dst_->release(0);
    return false;
  }
  // A damaged line is kept as far as it was decoded; the page still shows, with a warning.
  if (decoder_->status_code() > QVCCITTBase::kGood || decoder_->reports() != reports) {
    if (!may_fill_after(n)) {
      dst_->release(0);
      return false;
    }
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeCCITTEngine::execute()");
  } else {
    rows_.row_from_data();
  }
  return dst_->release(bytes);
}

bool ZOT_DecodeCCITTEngineBase::may_fill_after(uint32_t n) {
  // The lines after the end of the page's code, or of the strip's bytes, come from no data; before
  // that, a damaged line stands for itself.
  bool may = true;
  if (decoder_->status_code() == QVCCITTBase::kEndOfPage || stream_->strip_ran_dry()) {
    const uint32_t page_left = height_ - n + 1;
    const uint32_t strip_left =
        rows_per_strip_ != 0 ? rows_per_strip_ - (n - 1) % rows_per_strip_ : page_left;
    may = rows_.may_fill_strip(std::min(strip_left, page_left));
  } else {
    may = rows_.may_fill_row();
  }
  if (may) return true;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
             "ZOT_DecodeCCITTEngine::execute() - the data ends far before the rows the page declares.");
  return false;
}

}  // namespace zot

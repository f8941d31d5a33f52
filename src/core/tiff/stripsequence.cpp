// Reading a run of strips one strip at a time.
#include "core/tiff/stripsequence.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// The lines a run of strips can be joined from: raw integer samples of 1 bit and one sample, or of 8 or
// 16 bits.
bool joinable_lines(const ZOT_Header& h) {
  return h.is_raw() &&
         (h.data_type() == ZOT_DataType::u_integer || h.data_type() == ZOT_DataType::s_integer) &&
         ((h.bits_per_sample() == 1 && h.samples_per_pixel() == 1) || h.bits_per_sample() == 8 ||
          h.bits_per_sample() == 16);
}

// A later strip continues the first: the same width and sample layout, colour type and palette.
bool continues(const ZOT_Header& first, const ZOT_Header& h) {
  return h.is_raw() && h.width() == first.width() && h.data_type() == first.data_type() &&
         h.bits_per_sample() == first.bits_per_sample() &&
         h.samples_per_pixel() == first.samples_per_pixel() && h.color_type() == first.color_type() &&
         h.palette() == first.palette();
}

}  // namespace

bool ZOT_StripSequenceEngine::initiate(ZOT_StripMaker* maker, uint32_t first, uint32_t count, uint32_t height,
                                       ZOT_DstBuffer* dst) {
  if (!ok()) return false;
  if (maker == nullptr || count == 0 || height == 0 || uint64_t{first} + count > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_StripSequenceEngine::initiate()");
    return false;
  }
  if (!depend(maker)) return false;
  maker_ = maker;
  end_ = first + count;
  strip_ = maker_->strip(first);
  if (strip_ == nullptr) return false;
  ZOT_Header header(manager());
  if (!header.assign(*strip_->header())) return false;
  if (!joinable_lines(header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_StripSequenceEngine::initiate()");
    return false;
  }
  header.height(height);
  if (!ZOT_BufferOutputEngine::initiate(&header, dst)) return false;
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  next_ = first;
  return enter_strip(first) && dst_->block_bytes(line_bytes_);
}

bool ZOT_StripSequenceEngine::enter_strip(uint32_t index) {
  // The first strip was built to give the output its header; every later one is built here.
  ZOT_Engine* strip = strip_ != nullptr ? strip_ : maker_->strip(index);
  strip_ = nullptr;
  if (strip == nullptr) return false;
  const ZOT_Header* h = strip->header();
  if (!continues(header_, *h)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_StripSequenceEngine::execute()");
    return false;
  }
  if (h->height() > header_.height() - produced_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_StripSequenceEngine::execute() - the strips do not make up an image of the page's size.");
    return false;
  }
  reader_ = strip->src_buffer();
  if (reader_ == nullptr || !reader_->block_bytes(line_bytes_)) return false;
  rows_left_ = h->height();
  next_ = index + 1;
  return true;
}

bool ZOT_StripSequenceEngine::leave_strip() {
  ZOT_SrcBuffer* reader = reader_;
  reader_ = nullptr;
  return reader == nullptr || reader->release();
}

bool ZOT_StripSequenceEngine::execute() {
  if (produced_ >= header_.height()) return false;
  while (rows_left_ == 0) {
    if (!leave_strip()) return false;
    if (next_ >= end_) {
      ZOT_REPORT(
          manager(), ZOT_StatusCode::error_corrupt_data,
          "ZOT_StripSequenceEngine::execute() - the strips do not make up an image of the page's size.");
      return false;
    }
    if (!enter_strip(next_)) return false;
  }
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  const uint8_t* line = reader_->get();
  if (line == nullptr) {
    dst_->release(0);
    return false;
  }
  std::memcpy(out, line, line_bytes_);
  const bool in_released = reader_->release_unit();
  --rows_left_;
  ++produced_;
  // The strip's last row ended its chain (its buffer ran its producer once more, which found its end);
  // its reader goes back at once, so that a finished strip keeps nothing.
  if (rows_left_ == 0 && !leave_strip()) return false;
  return dst_->release(line_bytes_) && in_released;
}

bool ZOT_StripSequenceEngine::on_end() {
  bool result = leave_strip();
  // A first strip built but never read ends with the request.
  strip_ = nullptr;
  return ZOT_BufferOutputEngine::on_end() && result;
}

ZOT_Engine* ZOT_StripSequence::engine(ZOT_StripMaker* maker, uint32_t first, uint32_t count,
                                      uint32_t height) {
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_StripSequenceEngine* e =
      proxy != nullptr ? create<ZOT_StripSequenceEngine>(manager(), maker, first, count, height, proxy)
                       : nullptr;
  return connect_engine(e, nullptr, proxy);
}

}  // namespace zot

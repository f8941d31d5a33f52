// Checks shared by the merging engines and their line loop.
#include "core/channel/mergechannelengine.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Gives the merging creators a test for null sources and the merging engines their common frame.
// initiate() checks that the sources fit together, describes the merged image and sizes the
// buffers; each execute() then gathers one line of every source in lines_ and lets the subclass's
// merge_line() interleave them. on_end() returns lines_ to the manager. A subclass must call this
// initiate() before it relies on width_, line_bytes_ or lines_.
bool has_null_source(ZOT_Manager* manager, const ZOT_Vector<ZOT_Engine*>& sources, const char* text) {
  for (ZOT_Engine* e : sources) {
    if (e == nullptr) {
      ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
      return true;
    }
  }
  return false;
}

bool ZOT_MergeChannelEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                      ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst,
                                      const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_MergeChannelEngine::initiate()";
  if (!ZOT_MultiInputProcessEngine::initiate(headers, srcs, dst)) return false;
  for (const ZOT_Header* h : headers) {
    // Samples are copied unchanged, so the sources must be raw, and palette indexes would lose
    // their meaning under the merged colour type.
    if (!h->is_raw() || !h->palette().empty()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
      return false;
    }
  }
  // Comparing neighbours is enough, since equality carries along the list; subclasses may then
  // read the shared format from headers[0].
  for (std::size_t i = 1; i < headers.size(); ++i) {
    const ZOT_Header* a = headers[i - 1];
    const ZOT_Header* b = headers[i];
    if (a->width() != b->width() || a->height() != b->height() ||
        a->bits_per_sample() != b->bits_per_sample() || a->data_type() != b->data_type()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return false;
    }
  }
  // The channel sum is counted in 32 bits so that it cannot wrap into a short output line.
  uint32_t channels = 0;
  // Two sources of 40000 channels give 80000 and are refused; in 16 bits the sum would have become
  // 14464.
  for (const ZOT_Header* h : headers) channels += h->samples_per_pixel();
  if (channels > UINT16_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  header_.samples_per_pixel(static_cast<uint16_t>(channels));
  if (!header_.color_type(colour)) return false;
  bits_ = headers[0]->bits_per_sample();
  width_ = headers[0]->width();
  height_ = headers[0]->height();
  if (!header_.is_valid()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  // Block sizes are set per source because channel counts, and so line lengths, may differ.
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (!src(i)->block_bytes(static_cast<uint32_t>(headers[i]->line_bytes()))) return false;
  }
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  if (!dst_->block_bytes(line_bytes_)) return false;
  lines_ = static_cast<const uint8_t**>(manager()->allocate(sizeof(uint8_t*) * headers.size()));
  return lines_ != nullptr;
}

bool ZOT_MergeChannelEngine::on_end() {
  if (lines_ != nullptr) manager()->deallocate(lines_);
  lines_ = nullptr;
  return ZOT_MultiInputProcessEngine::on_end();
}

bool ZOT_MergeChannelEngine::execute() {
  if (lines_done_ >= height_) return false;
  // Counted before any buffer is taken, so a line that fails still uses up its turn.
  ++lines_done_;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  const std::size_t n = inputs();
  for (std::size_t i = 0; i < n; ++i) {
    lines_[i] = src(i)->get();
    if (lines_[i] == nullptr) {
      // Only the sources before i hold a line at this point; they are released, and the output
      // line is given back with no bytes.
      for (std::size_t k = 0; k < i; ++k) src(k)->release_unit();
      dst_->release(0);
      return false;
    }
  }
  merge_line(out);
  bool released = true;
  // release_unit() stands left of && so that it runs for every source even after one has failed.
  for (std::size_t i = 0; i < n; ++i) released = src(i)->release_unit() && released;
  return dst_->release(line_bytes_) && released;
}

}  // namespace zot

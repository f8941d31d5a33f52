// Run-length nearest-neighbour engines. A line costs in proportion to its runs, not to its width.
#include "core/scale/scale_nn_qvrle.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

namespace {

bool is_qvrle_bilevel(const ZOT_Header& h) {
  return h.encode_type() == ZOT_EncodeType::qv_rle() && h.data_type() == ZOT_DataType::u_integer &&
         h.bits_per_sample() == 1 && h.samples_per_pixel() == 1;
}

// The common initiate steps of both passes; `size` is the new width or height.
bool initiate_pass(ZOT_ProcessEngine& e, const ZOT_Header* header, uint32_t size, const char* text) {
  if (size == 0) {
    ZOT_REPORT(e.manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  if (!is_qvrle_bilevel(*header)) {
    ZOT_REPORT(e.manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return true;
}

// The next source line; data that ends before the header's last line is damaged.
bool next_line(ZOT_Engine& e, ZOT_QVRLELine& lines, const char* text) {
  if (lines.get_next_line()) return true;
  if (e.ok()) ZOT_REPORT(e.manager(), ZOT_StatusCode::error_corrupt_data, text);
  return false;
}

}  // namespace

// ---- operations

ZOT_Engine* ZOT_ScaleNNQVRLE::engine(ZOT_Engine* src, uint32_t width, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleNNQVRLE::engine()");
    return nullptr;
  }
  return two_passes(
      src, height, [&](ZOT_Engine* e) { return ZOT_ScaleWidthNNQVRLE(manager()).engine(e, width); },
      [&](ZOT_Engine* e) { return ZOT_ScaleHeightNNQVRLE(manager()).engine(e, height); });
}

ZOT_Engine* ZOT_ScaleWidthNNQVRLE::engine(ZOT_Engine* src, uint32_t width) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthNNQVRLE::engine()");
    return nullptr;
  }
  if (width == src->header()->width()) return src;
  return build_engine<ZOT_ScaleWidthNNQVRLEEngine>(*this, src, width);
}

ZOT_Engine* ZOT_ScaleHeightNNQVRLE::engine(ZOT_Engine* src, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightNNQVRLE::engine()");
    return nullptr;
  }
  if (height == src->header()->height()) return src;
  return build_engine<ZOT_ScaleHeightNNQVRLEEngine>(*this, src, height);
}

// ---- width

bool ZOT_ScaleWidthQVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                         uint32_t width) {
  const char* text = "ZOT_ScaleWidthQVRLEEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (!initiate_pass(*this, header, width, text)) return false;
  header_.width(width);
  ratio_ = static_cast<double>(width) / static_cast<double>(header->width());
  src_height_ = header->height();
  dst_width_ = width;
  // A line never gains runs in this pass, so the source width's largest line bounds every output line:
  // the unit, and the output runs, which are all stored from the start.
  return start_lines(header, header->width(), text) && out_.reserve((uint64_t{header->width()} + 1) / 2);
}

bool ZOT_ScaleWidthNNQVRLEEngine::execute() {
  if (lines_done_ >= src_height_) return false;
  if (!next_line(*this, *lines_, "ZOT_ScaleWidthQVRLEEngine::execute()")) return false;
  const ZOT_QVRLERunVector& in = line();
  const std::size_t n = in.size();
  const double r = ratio_;
  // round(x) = trunc(x + 0.5), never beyond the target width.
  auto round_to = [this](double x) { return clamp_index(x + 0.5, dst_width_); };
  // The output runs had room for the longest line reserved, so storing them never fails.
  out_.clear();
  if (r > 1.0) {
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t s = round_to(in[i].start * r);
      uint32_t e = round_to((uint64_t{in[i].end} + 1) * r);
      if (s < e) out_.push_back(s, e - 1);
    }
  } else {
    // Half-open target ranges: empty ones vanish, touching or overlapping ones merge.
    bool pending = false;
    uint32_t ps = 0, pe = 0;
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t s = round_to(in[i].start * r);
      uint32_t e = round_to((uint64_t{in[i].end} + 1) * r);
      if (s >= e) continue;
      if (pending && s <= pe) {
        if (e > pe) pe = e;
        continue;
      }
      if (pending) out_.push_back(ps, pe - 1);
      pending = true;
      ps = s;
      pe = e;
    }
    if (pending) out_.push_back(ps, pe - 1);
  }
  ++lines_done_;
  return write_out();
}

// ---- height

bool ZOT_ScaleHeightQVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                          uint32_t height) {
  const char* text = "ZOT_ScaleHeightQVRLEEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (!initiate_pass(*this, header, height, text)) return false;
  header_.height(height);
  dst_height_ = height;
  src_height_ = header->height();
  step_ = static_cast<double>(header->height()) / static_cast<double>(height);
  return start_lines(header, header->width(), text);
}

bool ZOT_ScaleHeightNNQVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                            uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightNNQVRLEEngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleHeightQVRLEEngine::initiate(header, src, dst, height)) return false;
  position_ = step_ * 0.5;
  return true;
}

bool ZOT_ScaleHeightNNQVRLEEngine::execute() {
  if (produced_ >= dst_height_) return false;
  uint32_t row = clamp_index(position_, src_height_ - 1);
  // The line in hand is line lines_read_ - 1; read on until it is the row.
  while (lines_read_ <= row) {
    if (!next_line(*this, *lines_, "ZOT_ScaleHeightQVRLEEngine::execute()")) return false;
    ++lines_read_;
  }
  position_ += step_;
  ++produced_;
  return line().write(dst_);
}

}  // namespace zot

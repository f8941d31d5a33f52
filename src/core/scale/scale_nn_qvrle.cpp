// Run-length nearest-neighbour engines. A line costs in proportion to its runs, not to its width.
#include "core/scale/scale_nn_qvrle.h"

#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFF;

// Bytes of the largest run-length line of a width: (width + 1) / 2 runs and the closing pair.
constexpr uint64_t line_bytes64(uint32_t width) {
  return (uint64_t{width} + 1) / 2 * 8 + 8;
}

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
  // The largest line of the source width must fit one buffer unit.
  if (!is_qvrle_bilevel(*header) || line_bytes64(header->width()) > 0xFFFFFFFFull) {
    ZOT_REPORT(e.manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return true;
}

}  // namespace

// ---- line input and output

bool ZOT_QVRLELineInput::initiate(ZOT_Manager* manager, ZOT_SrcBuffer* src, uint32_t width, uint32_t height,
                                  const char* text) {
  manager_ = manager;
  src_ = src;
  width_ = width;
  height_ = height;
  text_ = text;
  const uint32_t unit = static_cast<uint32_t>(line_bytes64(width));
  runs_ = static_cast<uint32_t*>(manager->allocate(unit));
  return runs_ != nullptr && src->block_bytes(unit);
}

void ZOT_QVRLELineInput::end() {
  if (block_ != nullptr) src_->release_unit();
  block_ = nullptr;
  if (manager_ != nullptr) manager_->deallocate(runs_);
  runs_ = nullptr;
}

bool ZOT_QVRLELineInput::corrupt() {
  ZOT_REPORT(manager_, ZOT_StatusCode::error_corrupt_data, text_);
  return false;
}

bool ZOT_QVRLELineInput::next_block() {
  if (block_ != nullptr) {
    block_ = nullptr;
    if (!src_->release_unit()) return false;
  }
  uint32_t length = 0;
  const uint8_t* block = src_->get(&length);
  // Data that ends before the last line of the header is damaged.
  if (block == nullptr) return corrupt();
  block_ = block;
  block_length_ = length;
  offset_ = 0;
  if (length % 8 != 0) return corrupt();
  return true;
}

bool ZOT_QVRLELineInput::next_line() {
  if (lines_read_ >= height_) return false;
  count_ = 0;
  const uint32_t most = (width_ + 1) / 2;
  for (;;) {
    if (block_ == nullptr || offset_ == block_length_) {
      if (!next_block()) return false;
      continue;
    }
    uint32_t pair[2];
    std::memcpy(pair, block_ + offset_, 8);
    offset_ += 8;
    if (pair[0] == kEnd) break;
    // Ascending runs, at least one 0 pixel apart, inside the width: then a line never has more runs
    // than its destination unit holds.
    bool after_previous = count_ == 0 || uint64_t{pair[0]} >= uint64_t{runs_[2 * count_ - 1]} + 2;
    if (pair[0] > pair[1] || pair[1] >= width_ || !after_previous || count_ == most) return corrupt();
    runs_[2 * count_] = pair[0];
    runs_[2 * count_ + 1] = pair[1];
    ++count_;
  }
  ++lines_read_;
  return true;
}

bool write_qvrle_line(ZOT_DstBuffer* dst, const uint32_t* runs, uint32_t count) {
  uint8_t* out = dst->get();
  if (out == nullptr) return false;
  std::memcpy(out, runs, size_t{count} * 8);
  const uint32_t closing[2] = {kEnd, kEnd};
  std::memcpy(out + size_t{count} * 8, closing, 8);
  return dst->release(count * 8 + 8);
}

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
  // A line never gains runs in this pass, so the source width's largest line bounds every output line.
  uint32_t unit = static_cast<uint32_t>(line_bytes64(header->width()));
  out_runs_ = static_cast<uint32_t*>(manager()->allocate(unit));
  if (out_runs_ == nullptr || !dst_->block_bytes(unit)) return false;
  return input_.initiate(manager(), src_, header->width(), header->height(),
                         "ZOT_ScaleWidthQVRLEEngine::execute()");
}

bool ZOT_ScaleWidthQVRLEEngine::on_end() {
  input_.end();
  manager()->deallocate(out_runs_);
  out_runs_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

bool ZOT_ScaleWidthNNQVRLEEngine::execute() {
  if (lines_done_ >= src_height_ || !input_.next_line()) return false;
  const uint32_t* in = input_.runs();
  const uint32_t n = input_.count();
  const double r = ratio_;
  // round(x) = trunc(x + 0.5), never beyond the target width.
  auto round_to = [this](double x) { return clamp_index(x + 0.5, dst_width_); };
  uint32_t count = 0;
  if (r > 1.0) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t s = round_to(in[2 * i] * r);
      uint32_t e = round_to((uint64_t{in[2 * i + 1]} + 1) * r);
      if (s >= e) continue;
      out_runs_[2 * count] = s;
      out_runs_[2 * count + 1] = e - 1;
      ++count;
    }
  } else {
    // Half-open target ranges: empty ones vanish, touching or overlapping ones merge.
    bool pending = false;
    uint32_t ps = 0, pe = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t s = round_to(in[2 * i] * r);
      uint32_t e = round_to((uint64_t{in[2 * i + 1]} + 1) * r);
      if (s >= e) continue;
      if (pending && s <= pe) {
        if (e > pe) pe = e;
        continue;
      }
      if (pending) {
        out_runs_[2 * count] = ps;
        out_runs_[2 * count + 1] = pe - 1;
        ++count;
      }
      pending = true;
      ps = s;
      pe = e;
    }
    if (pending) {
      out_runs_[2 * count] = ps;
      out_runs_[2 * count + 1] = pe - 1;
      ++count;
    }
  }
  ++lines_done_;
  return write_qvrle_line(dst_, out_runs_, count);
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
  if (!dst_->block_bytes(static_cast<uint32_t>(line_bytes64(header->width())))) return false;
  return input_.initiate(manager(), src_, header->width(), header->height(),
                         "ZOT_ScaleHeightQVRLEEngine::execute()");
}

bool ZOT_ScaleHeightQVRLEEngine::on_end() {
  input_.end();
  return ZOT_ProcessEngine::on_end();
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
  // The input's current line is line lines_read() - 1; read on until it is the row.
  while (input_.lines_read() <= row) {
    if (!input_.next_line()) return false;
  }
  position_ += step_;
  ++produced_;
  return write_qvrle_line(dst_, input_.runs(), input_.count());
}

}  // namespace zot

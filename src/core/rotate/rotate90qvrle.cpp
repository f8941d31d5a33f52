// The run-length rotation: the half turn moves each run to the mirrored line, the quarter turns trace
// every set pixel into the run of its output line; clockwise results are then mirrored.
#include "core/rotate/rotate90qvrle.h"

#include "core/operation/appendengine.h"
#include "core/rotate/angle.h"
#include "core/rotate/edgelist.h"

namespace zot {

ZOT_Engine* ZOT_Rotate90QVRLE::engine(ZOT_Engine* source, int32_t angle) {
  if (!has_header(source) || angle % 90 != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Rotate90QVRLE::engine()");
    return nullptr;
  }
  if (angle % 360 == 0) return source;
  return append_engine<ZOT_Rotate90QVRLEEngine>(*this, source, angle);
}

bool ZOT_Rotate90QVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                       int32_t angle) {
  static constexpr const char* kText = "ZOT_Rotate90QVRLEEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst) || !accepts_runs(header, kText)) return false;
  angle_ = ZOT_Angle<int32_t>(angle).normalised().degrees;
  if (angle_ != 90 && angle_ != 180 && angle_ != 270) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  src_width_ = header->width();
  src_height_ = header->height();
  if (angle_ != 180) {
    header_.width(src_height_);
    header_.height(src_width_);
  }
  out_height_ = header_.height();
  if (!start_lines(header, header_.width(), kText)) return false;
  edges_ = create<ZOT_EdgeList>(manager(), out_height_);
  return edges_ != nullptr;
}

// Reads the source once, line by line.
bool ZOT_Rotate90QVRLEEngine::build() {
  ZOT_EdgeList& edges = *edges_;
  bool stored = true;
  for (uint32_t i = 0; i < src_height_; ++i) {
    if (!read_line()) return false;
    const ZOT_QVRLERunVector& runs = line();
    const std::size_t n = runs.size();
    // The reader has checked that every run lies inside the source line, so its columns index
    // existing output lines.
    for (std::size_t r = 0; r < n; ++r) {
      const uint32_t s = runs[r].start, e = runs[r].end;
      if (angle_ == 180) {
        stored = edges[src_height_ - 1 - i].add(s, e) && stored;
      } else if (angle_ == 90) {
        for (uint32_t x = s; x <= e; ++x) stored = edges[x].trace(i) && stored;
      } else {
        for (uint32_t x = s; x <= e; ++x) stored = edges[src_width_ - 1 - x].trace(i) && stored;
      }
    }
  }
  lines_->finish();
  const uint32_t mirror_width = angle_ == 90 ? src_height_ : src_width_;
  for (uint32_t j = 0; j < out_height_; ++j) {
    stored = edges[j].flush() && stored;
    if (angle_ != 270) edges[j].mirror(mirror_width);
  }
  // A run that could not be stored leaves the vector's report as the request's error.
  return stored;
}

bool ZOT_Rotate90QVRLEEngine::execute() {
  if (lines_done_ >= out_height_) return false;
  if (lines_done_ == 0 && !build()) {
    lines_done_ = out_height_;  // a failed trace is not retried
    return false;
  }
  const ZOT_EdgeList::ZOT_EdgeVector& out = (*edges_)[lines_done_];
  ++lines_done_;
  return qvrle_write_runs(dst_, out.runs.data(), out.count, "ZOT_Rotate90QVRLEEngine::execute()");
}

bool ZOT_Rotate90QVRLEEngine::on_end() {
  if (edges_ != nullptr) edges_->release();
  edges_ = nullptr;
  return ZOT_QVRLELineEngine::on_end();
}

}  // namespace zot

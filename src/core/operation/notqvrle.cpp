// The run-list complement, one line per call.
#include "core/operation/notqvrle.h"

#include "core/operation/appendengine.h"

namespace zot {

ZOT_Engine* ZOT_NotQVRLE::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_NotQVRLE::engine()");
    return nullptr;
  }
  return append_engine<ZOT_NotQVRLEEngine>(*this, source);
}

bool ZOT_NotQVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  static constexpr const char* kText = "ZOT_NotQVRLEEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst) || !accepts_runs(header, kText)) return false;
  last_pixel_ = header->width() - 1;
  return start_lines(header, header->width(), kText);
}

bool ZOT_NotQVRLEEngine::execute() {
  if (lines_done_ >= header_.height()) return false;
  if (!read_line()) return false;
  out_.clear();
  const ZOT_QVRLERunVector& runs = line();
  // The reader guarantees ascending runs with a 0 pixel between them, so every gap is non-empty.
  uint64_t next = 0;  // the first pixel after the run before
  bool stored = true;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].start > next)
      stored = stored && out_.push_back(static_cast<uint32_t>(next), runs[r].start - 1);
    next = uint64_t{runs[r].end} + 1;
  }
  if (next <= last_pixel_) stored = stored && out_.push_back(static_cast<uint32_t>(next), last_pixel_);
  if (!stored) return false;
  ++lines_done_;
  return write_out();
}

}  // namespace zot

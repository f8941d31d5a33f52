// The run-length crop streams: one source line of runs in, one output line out.
#include "core/crop/cropqvrle.h"

#include <algorithm>

#include "core/crop/crop.h"
#include "core/operation/appendengine.h"

namespace zot {

// Crops run-length lines by intersecting each run with an inclusive column range. The front
// returns the source if nothing is cut off, otherwise it appends an engine whose initiate() turns
// the rectangle into first and last columns and lines. Then execute() reads one source line per
// call, dropping those above the rectangle and rebuilding the others in out_.
ZOT_Engine* ZOT_CropQVRLE::engine(ZOT_Engine* source, uint32_t x, uint32_t y, uint32_t width,
                                  uint32_t height) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropQVRLE::engine()");
    return nullptr;
  }
  const ZOT_Header* h = source->header();
  if (x == 0 && y == 0 && width >= h->width() && height >= h->height()) return source;
  return append_engine<ZOT_CropQVRLEEngine>(*this, source, x, y, width, height);
}

bool ZOT_CropQVRLEEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                   uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  static constexpr const char* kText = "ZOT_CropQVRLEEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  // The rectangle is tested before anything else; a missing header is left to the base's report.
  if (header != nullptr && (x >= header->width() || y >= header->height() || width == 0 || height == 0)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst) || !accepts_runs(header, kText)) return false;
  const uint32_t columns = clipped_length(x, width, header->width());
  const uint32_t rows = clipped_length(y, height, header->height());
  first_column_ = x;
  // Both last values are inclusive, and the count is at least 1 here, so the subtraction cannot
  // wrap. For x = 10, width = 20 and an image 25 wide, 15 columns remain and last_column_ is 24.
  last_column_ = x + columns - 1;
  first_line_ = y;
  last_line_ = y + rows - 1;
  header_.width(columns);
  header_.height(rows);
  return start_lines(header, columns, kText);
}

bool ZOT_CropQVRLEEngine::execute() {
  if (lines_read_ < first_line_) {
    // A dropped line must still be read so that the source moves on to the next one; its runs are
    // ignored.
    if (!read_line()) return false;
    ++lines_read_;
    return true;
  }
  if (lines_read_ > last_line_) return false;
  if (!read_line()) return false;
  out_.clear();
  const ZOT_QVRLERunVector& runs = line();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const uint32_t s = runs[r].start, e = runs[r].end;
    // Run ends are inclusive, so a run ending exactly on first_column_ is kept.
    if (e < first_column_ || s > last_column_) continue;
    // For columns 10 to 24, the run 5..12 becomes 0..2 and 20..30 becomes 10..14.
    if (!out_.push_back(std::max(s, first_column_) - first_column_,
                        std::min(e, last_column_) - first_column_)) {
      return false;
    }
  }
  ++lines_read_;
  return write_out();
}

}  // namespace zot

// Parsing and writing run-length lines; every run is checked before an engine uses it as a column.
#include "core/operation/runlinereader.h"

#include <algorithm>
#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Turns the units of a source buffer into checked lists of run columns, and writes such lists back
// as lines. After initiate has set the unit size and the width, next_line collects one line's
// pairs in runs_ and keeps its place in the unit between calls, since a unit may hold several
// lines or part of one. finish returns the unit still held. write_run_line does not depend on the
// reader and needs an even count of values.
bool ZOT_RunLineReader::initiate(ZOT_SrcBuffer* src, uint32_t width) {
  uint64_t unit = run_line_bytes64(width);
  if (src == nullptr || width == 0 || unit > UINT32_MAX) {
    ZOT_REPORT(manager_, ZOT_StatusCode::error_unsupported, "ZOT_RunLineReader::initiate()");
    return false;
  }
  src_ = src;
  width_ = width;
  return src_->block_bytes(static_cast<uint32_t>(unit));
}

bool ZOT_RunLineReader::fail(const char* text) {
  ZOT_REPORT(manager_, ZOT_StatusCode::error_corrupt_data, text);
  runs_.clear();
  return false;
}

bool ZOT_RunLineReader::next_line() {
  runs_.clear();
  for (;;) {
    // True before the first unit (0 and 0) as well as after the last pair of a unit.
    if (offset_ == unit_length_) {
      if (unit_ != nullptr) src_->release_unit();
      unit_ = src_->get(&unit_length_);
      offset_ = 0;
      if (unit_ == nullptr) {
        // Keeps length and offset equal, so a later call asks the source again instead of reading
        // through a null unit.
        unit_length_ = 0;
        if (!runs_.empty()) return fail("ZOT_RunLineReader::next_line() - the data ends inside a line");
        return false;
      }
      // With a length of 12, offset_ would step from 8 to 16 and miss the equality test above.
      if (unit_length_ % 8 != 0) {
        return fail("ZOT_RunLineReader::next_line() - a unit does not hold whole pairs");
      }
    }
    uint32_t pair[2];
    std::memcpy(pair, unit_ + offset_, 8);
    offset_ += 8;
    if (pair[0] == kRunLineEnd && pair[1] == kRunLineEnd) return true;
    // A run must lie inside the line and leave at least one 0 pixel after the run before it.
    bool inside = pair[0] <= pair[1] && pair[1] < width_;
    // After a run ending at 5, a start of 6 touches it and is refused; 7 is accepted.
    bool after = runs_.empty() || pair[0] > uint64_t{runs_.back()} + 1;
    if (!inside || !after)
      return fail("ZOT_RunLineReader::next_line() - a run lies outside its line or out of order");
    if (!runs_.push_back(pair[0]) || !runs_.push_back(pair[1])) {
      runs_.clear();
      return false;
    }
  }
}

void ZOT_RunLineReader::finish() {
  if (unit_ != nullptr) src_->release_unit();
  unit_ = nullptr;
  unit_length_ = offset_ = 0;
}

bool write_run_line(ZOT_DstBuffer* dst, const uint32_t* values, uint32_t count) {
  // Whole pairs per unit: a unit of fewer than 8 bytes cannot carry a line.
  const uint64_t per_unit = dst->block_bytes() / 8 * 2;
  if (per_unit == 0) return false;
  uint64_t done = 0;
  // The + 2 reserves room for the closing pair. With 16-byte units per_unit is 4: 2 values share a
  // unit with the closing pair, while 4 values fill one and the closing pair follows in the next.
  while (count - done + 2 > per_unit) {
    uint8_t* unit = dst->get();
    if (unit == nullptr) return false;
    std::memcpy(unit, values + done, per_unit * 4);
    done += per_unit;
    if (!dst->release(static_cast<uint32_t>(per_unit * 4))) return false;
  }
  uint8_t* unit = dst->get();
  if (unit == nullptr) return false;
  const uint32_t rest = static_cast<uint32_t>(count - done);
  if (rest != 0) std::memcpy(unit, values + done, uint64_t{rest} * 4);
  const uint32_t end[2] = {kRunLineEnd, kRunLineEnd};
  std::memcpy(unit + uint64_t{rest} * 4, end, 8);
  return dst->release(rest * 4 + 8);
}

}  // namespace zot

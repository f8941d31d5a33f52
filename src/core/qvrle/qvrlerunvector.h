// The runs of one run-length line as (start, end) records: the line reader fills them, engines build
// their output lines in them, and the writer puts a line's records into a destination buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <framework/zot_vector>

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// The value of both halves of the record that closes a line.
inline constexpr uint32_t kQVRLELineEnd = 0xFFFFFFFFu;

struct ZOT_QVRLERun {
  // The closing record.
  ZOT_QVRLERun() = default;
  ZOT_QVRLERun(uint32_t s, uint32_t e) : start(s), end(e) {}
  ZOT_QVRLERun(const ZOT_QVRLERun&) = default;
  ZOT_QVRLERun& operator=(const ZOT_QVRLERun&) = default;

  bool closes() const { return start == kQVRLELineEnd && end == kQVRLELineEnd; }

  uint32_t start = kQVRLELineEnd;
  uint32_t end = kQVRLELineEnd;  // inclusive
};

// Lines are copied record by record as bytes, so a record is exactly the two values of the stream.
static_assert(sizeof(ZOT_QVRLERun) == 8 && std::is_trivially_copyable_v<ZOT_QVRLERun>);

// Makes `run` the closing record and returns it.
inline ZOT_QVRLERun& qvrle_close_run(ZOT_QVRLERun& run) {
  run.start = run.end = kQVRLELineEnd;
  return run;
}

namespace detail {
inline void qvrle_put(uint8_t* at, const ZOT_QVRLERun& run) {
  std::memcpy(at, &run, 8);
}
inline void qvrle_put(uint8_t* at, const std::pair<unsigned int, unsigned int>& run) {
  const uint32_t v[2] = {run.first, run.second};
  std::memcpy(at, v, 8);
}
}  // namespace detail

// Writes `count` runs and the closing record to the destination: in one unit when they fit its unit
// size, else over units of whole records, the last one holding the closing record. False when the unit
// size holds no whole record (reported with `text`), or a unit is missing or its commit fails.
template <class Run>
bool qvrle_write_runs(ZOT_DstBuffer* dst, const Run* runs, uint64_t count, const char* text) {
  const uint64_t per_unit = dst->block_bytes() / 8;
  if (per_unit == 0) {
    ZOT_REPORT(dst->manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  uint64_t done = 0;
  for (;;) {
    const bool last = count - done + 1 <= per_unit;
    const uint64_t n = last ? count - done : per_unit;
    uint8_t* unit = dst->get();
    if (unit == nullptr) return false;
    for (uint64_t i = 0; i < n; ++i) detail::qvrle_put(unit + 8 * i, runs[done + i]);
    done += n;
    if (!last) {
      if (!dst->release(static_cast<uint32_t>(n * 8))) return false;
      continue;
    }
    ZOT_QVRLERun end;
    detail::qvrle_put(unit + 8 * n, end);
    return dst->release(static_cast<uint32_t>(n * 8 + 8));
  }
}

template <class Run>
class ZOT_QVRLERunVectorBase : public ZOT_Utility {
 public:
  explicit ZOT_QVRLERunVectorBase(ZOT_Manager* manager) : ZOT_Utility(manager), runs_(manager) {}

  // Empties the list, keeping its memory for the next line.
  void clear() {
    runs_.erase(runs_.begin(), runs_.end());
    read_index_ = 0;
  }
  std::size_t size() const { return runs_.size(); }
  bool empty() const { return runs_.empty(); }
  const Run& operator[](std::size_t i) const { return runs_[i]; }
  const Run& back() const { return runs_.back(); }
  // Room for n runs, so that storing up to n never allocates; false after a report.
  bool reserve(std::size_t n) { return runs_.reserve(n); }

 protected:
  uint32_t read_index_ = 0;
  ZOT_Vector<Run> runs_;
};

class ZOT_QVRLERunVector : public ZOT_QVRLERunVectorBase<ZOT_QVRLERun> {
 public:
  using ZOT_QVRLERunVectorBase::ZOT_QVRLERunVectorBase;

  // The run at the read index, which then advances; false after the last run.
  bool get_next_run(uint32_t& start, uint32_t& end) {
    if (read_index_ >= runs_.size()) return false;
    start = runs_[read_index_].start;
    end = runs_[read_index_].end;
    ++read_index_;
    return true;
  }
  // False after the vector has reported the failed allocation.
  bool push_back(uint32_t start, uint32_t end) { return runs_.push_back(ZOT_QVRLERun(start, end)); }
  // Writes the runs from the read index on and the closing record as one line (qvrle_write_runs);
  // the read index stays where it is, so a line can be written again.
  bool write(ZOT_DstBuffer* dst) const {
    return qvrle_write_runs(dst, runs_.data() + read_index_, runs_.size() - read_index_,
                            "ZOT_QVRLERunVector::write()");
  }
};

}  // namespace zot

// The runs of one run-length line as value pairs, read in order by the sequential line reader.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

namespace zot {

struct ZOT_QVRLERun {
  uint32_t start;
  uint32_t end;  // inclusive
};

template <class Run>
class ZOT_QVRLERunVectorBase : public ZOT_Utility {
 public:
  explicit ZOT_QVRLERunVectorBase(ZOT_Manager* manager) : ZOT_Utility(manager), runs_(manager) {}

  void clear() {
    runs_.clear();
    read_index_ = 0;
  }
  std::size_t size() const { return runs_.size(); }
  const Run& operator[](std::size_t i) const { return runs_[i]; }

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
  bool push_back(uint32_t start, uint32_t end) { return runs_.push_back(ZOT_QVRLERun{start, end}); }
};

}  // namespace zot

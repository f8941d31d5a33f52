// The run boundaries of every output line of the run-length rotation, collected while the source is
// traced line by line.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/qvrle/qvrlerunvector.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_EdgeList : public ZOT_Object {
 public:
  // The runs of one output line: its finished runs, plus the run being traced.
  class ZOT_EdgeVector {
   public:
    explicit ZOT_EdgeVector(ZOT_Manager* manager) : runs(manager) {}
    virtual ~ZOT_EdgeVector() = default;

    // Stores the finished run (a, b); grows by 64 runs at a time. False (the run is lost) when the
    // runs cannot grow; the vector has reported that.
    bool add(uint32_t a, uint32_t b) {
      if (count == runs.size() && !runs.resize(runs.size() + 64)) return false;
      runs[count++] = ZOT_QVRLERun(a, b);
      return true;
    }
    // Position p of this line is set: it extends the open run when p follows it, else starts a new one.
    bool trace(uint32_t p) {
      if (open && last + 1 == p) {
        last = p;
        return true;
      }
      bool stored = !open || add(start, last);
      open = true;
      start = last = p;
      return stored;
    }
    bool flush() {
      if (!open) return true;
      open = false;
      return add(start, last);
    }
    // Every position p becomes width - 1 - p and the runs change order, so they stay ascending.
    void mirror(uint32_t width) {
      for (uint32_t i = 0, j = count; i < j;) {
        const ZOT_QVRLERun a = runs[i], b = runs[--j];
        runs[i++] = ZOT_QVRLERun(width - 1 - b.end, width - 1 - b.start);
        runs[j] = ZOT_QVRLERun(width - 1 - a.end, width - 1 - a.start);
      }
    }

    uint32_t count = 0;  // finished runs stored
    bool open = false;
    uint32_t start = 0;
    uint32_t last = 0;
    ZOT_Vector<ZOT_QVRLERun> runs;
  };

  using ZOT_Object::ZOT_Object;
  ~ZOT_EdgeList() override;

  // One empty edge vector per line; false after a report.
  bool initiate(uint32_t lines);
  bool on_end() override;

  uint32_t lines() const { return lines_; }
  ZOT_EdgeVector& operator[](uint32_t line) { return *vectors_[line]; }

 private:
  void free_vectors();

  uint32_t lines_ = 0;
  ZOT_Vector<ZOT_EdgeVector*> vectors_{manager()};
};

}  // namespace zot

// Copying, building and writing run lists.
#include "core/qvrle/qvrlelineruns.h"

#include "core/qvrle/qvrlerunvector.h"

namespace zot {

// Keeps a run list that either owns its runs or views a stored line; access goes through
// reference_, and the first append turns a view into an owner.
ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(ZOT_Manager* manager) : Runs(manager), reference_(this) {}

ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(const Runs& stored, uint32_t position)
    : Runs(stored.manager()),
      reference_(&stored),
      position_(position),
      count_(static_cast<uint32_t>(stored.size())) {}

ZOT_QVRLELineRuns::ZOT_QVRLELineRuns(const ZOT_QVRLELineRuns& other)
    : Runs(other.manager()), reference_(this) {
  *this = other;
}

ZOT_QVRLELineRuns& ZOT_QVRLELineRuns::operator=(const ZOT_QVRLELineRuns& other) {
  if (&other == this) return *this;
  assign(other.begin(), other.end());
  // A view's own vector is empty, so its copy keeps viewing the same stored line; an empty list
  // that refers to itself must give a copy that does likewise, not one tied to other.
  reference_ = !empty() ? this : (other.reference_ == &other ? this : other.reference_);
  position_ = other.position_;
  count_ = other.count_;
  return *this;
}

bool ZOT_QVRLELineRuns::append(uint32_t start, uint32_t end) {
  // Copying first leaves the stored line unchanged. count_ already includes its runs, so appending
  // to a view of 3 gives 4.
  if (reference_ != this) {
    if (!assign(reference_->begin(), reference_->end())) return false;
    reference_ = this;
  }
  if (!push_back(Run(start, end))) return false;
  ++count_;
  return true;
}

bool ZOT_QVRLELineRuns::write(ZOT_DstBuffer* dst) const {
  return qvrle_write_runs(dst, reference_->data(), reference_->size(), "ZOT_QVRLELineRuns::write()");
}

}  // namespace zot

// The run list of one run-length line: a view of a line stored in a ZOT_QVRLEBuffer, stepped through
// by position, or a list of its own built run by run and written to a destination buffer.
#pragma once

#include <cstdint>
#include <utility>

#include <framework/zot_vector>

namespace zot {

class ZOT_DstBuffer;

class ZOT_QVRLELineRuns : public ZOT_Vector<std::pair<unsigned int, unsigned int>> {
 public:
  using Run = std::pair<unsigned int, unsigned int>;
  using Runs = ZOT_Vector<Run>;

  // No runs; the list refers to itself.
  explicit ZOT_QVRLELineRuns(ZOT_Manager* manager);
  // A view of a stored line at a position; the line must outlive the list.
  ZOT_QVRLELineRuns(const Runs& stored, uint32_t position);
  ZOT_QVRLELineRuns(const ZOT_QVRLELineRuns& other);
  // Copies the other list's own runs; a copy that holds runs refers to itself, an empty one to what
  // the other list refers to. Position and count are copied.
  ZOT_QVRLELineRuns& operator=(const ZOT_QVRLELineRuns& other);

  // Appends a run (in ascending order), first copying the stored line the list views; false when
  // the run cannot be stored (the vector has reported it).
  bool append(uint32_t start, uint32_t end);
  // Writes every run of the referenced line and the closing pair in units of the destination's block
  // size; false when a block cannot be had or committed.
  bool write(ZOT_DstBuffer* dst) const;

  const Runs& runs() const { return *reference_; }
  const Run& run() const { return (*reference_)[position_]; }
  uint32_t position() const { return position_; }
  uint32_t count() const { return count_; }
  ZOT_QVRLELineRuns& operator++() {
    ++position_;
    return *this;
  }
  // Two lists mark the same place when they view the same runs at the same position.
  bool operator==(const ZOT_QVRLELineRuns& other) const {
    return reference_ == other.reference_ && position_ == other.position_;
  }
  bool operator!=(const ZOT_QVRLELineRuns& other) const { return !(*this == other); }

 private:
  const Runs* reference_;
  uint32_t position_ = 0;
  uint32_t count_ = 0;
};

}  // namespace zot

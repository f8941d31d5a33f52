// Reads a run-length image one line at a time from a source buffer, a line's runs continuing across
// the source's blocks. Every run is checked before it is handed out, since engines use runs as columns.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrlerunvector.h"
#include "framework/base/header.h"

namespace zot {

class ZOT_SrcBuffer;

template <class Run, class RunVector>
class ZOT_QVRLELineBase : public ZOT_Object {
 public:
  explicit ZOT_QVRLELineBase(ZOT_Manager* manager) : ZOT_Object(manager), runs_(manager) {}

  // Sets the source's unit to the longest line of the header's width and depends on the source; a
  // width whose longest line does not fit 32 bits is refused (0x81000000).
  virtual bool initiate(ZOT_SrcBuffer* src, const ZOT_Header* header);
  // Gives back the block in hand.
  bool on_end() override;
  // The next line into runs(). False with no runs at the end of the data (nothing reported), and after
  // a report (0x80400000) when a block does not hold whole pairs, the data ends inside a line, or a run
  // lies outside the line, overlaps, touches or precedes the run before it.
  bool get_next_line();
  // Gives back the block in hand once no more lines are wanted.
  void finish();

  RunVector& runs() { return runs_; }
  const RunVector& runs() const { return runs_; }

 protected:
  // Which headers the reader takes; the base takes every header.
  virtual bool accepts(const ZOT_Header*) const { return true; }

  RunVector runs_;
  ZOT_SrcBuffer* src_ = nullptr;
  uint8_t* block_ = nullptr;
  uint32_t pair_index_ = 0;
  uint32_t pairs_in_block_ = 0;
  uint32_t width_ = 0;

 private:
  bool damaged(const char* text);
};

class ZOT_QVRLELine : public ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector> {
 public:
  using ZOT_QVRLELineBase::ZOT_QVRLELineBase;
  // Allocates, constructs and initiates a reader over the source; null after a report.
  static ZOT_QVRLELine* create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header);
  // Run-length lines of one 1-bit sample.
  static bool is_run_length(const ZOT_Header* header);

 protected:
  bool accepts(const ZOT_Header* header) const override { return is_run_length(header); }
};

extern template class ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector>;

}  // namespace zot

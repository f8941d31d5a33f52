// Reads a run-length image one line at a time from a source buffer, a line's runs continuing across
// the source's blocks.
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

  // Sets the source's unit to the longest line of the header's width and depends on the source.
  virtual bool initiate(ZOT_SrcBuffer* src, const ZOT_Header* header);
  bool on_end() override;
  // The next line into runs(); false at the end of the data (nothing reported) or after a report.
  bool get_next_line();

  RunVector& runs() { return runs_; }

 protected:
  // Which headers the reader takes; the base takes every header.
  virtual bool accepts(const ZOT_Header*) const { return true; }

  RunVector runs_;
  ZOT_SrcBuffer* src_ = nullptr;
  uint8_t* block_ = nullptr;
  uint32_t pair_index_ = 0;
  uint32_t pairs_in_block_ = 0;
};

class ZOT_QVRLELine : public ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector> {
 public:
  using ZOT_QVRLELineBase::ZOT_QVRLELineBase;
  // Allocates, constructs and initiates a reader over the source; null after a report.
  static ZOT_QVRLELine* create(ZOT_Manager* manager, ZOT_SrcBuffer* src, const ZOT_Header* header);

 protected:
  // Run-length lines of one 1-bit sample.
  bool accepts(const ZOT_Header* header) const override;
};

extern template class ZOT_QVRLELineBase<ZOT_QVRLERun, ZOT_QVRLERunVector>;

}  // namespace zot

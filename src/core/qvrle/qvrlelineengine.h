// Base of the engines that stream run-length lines to run-length lines (rotation, cropping, inversion,
// nearest-neighbour scaling): the checked line reader over the source, the output line built in a run
// vector whose memory is kept from line to line, and the set-up they share.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrleline.h"
#include "core/qvrle/qvrlerunvector.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_QVRLELineEngine : public ZOT_ProcessEngine {
 public:
  explicit ZOT_QVRLELineEngine(ZOT_Manager* manager) : ZOT_ProcessEngine(manager), out_(manager) {}
  // Releases the line reader, which gives back the source block in hand.
  bool on_end() override;

 protected:
  // Run-length lines of 1 bit and 1 sample per pixel, else 0x81000000 with the engine's text.
  bool accepts_runs(const ZOT_Header* header, const char* text);
  // The line reader over the source (lines of the source header's width) and a destination unit of the
  // longest line of `out_width` pixels; a unit that does not fit 32 bits is 0x81000000 with the text.
  bool start_lines(const ZOT_Header* source, uint32_t out_width, const char* text);
  // The next source line into line(); false only when the request holds an error, so a line missing at
  // the end of the data counts as empty.
  bool read_line() {
    lines_->get_next_line();
    return ok();
  }
  const ZOT_QVRLERunVector& line() const { return lines_->runs(); }
  bool write_out() { return out_.write(dst_); }

  ZOT_QVRLELine* lines_ = nullptr;
  ZOT_QVRLERunVector out_;
};

}  // namespace zot

// Base of the engines that read run-length lines and write run-length lines: the checked line reader,
// the output line being built (reused from line to line) and the header test they share.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/operation/runlinereader.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_RunLineEngine : public ZOT_ProcessEngine {
 public:
  explicit ZOT_RunLineEngine(ZOT_Manager* manager)
      : ZOT_ProcessEngine(manager), lines_(manager), out_(manager) {}
  bool on_end() override;

 protected:
  // Run-length lines of 1 bit and 1 sample per pixel, else 0x81000000 with the engine's text.
  bool accepts_runs(const ZOT_Header* header, const char* text);
  // Source lines of `src_width` pixels in, one output line of up to `out_width` pixels per unit out.
  bool start_lines(uint32_t src_width, uint32_t out_width, const char* text);
  // The next source line into lines_; false only when the request holds an error, so a line missing
  // at the end of the data counts as empty.
  bool read_line() {
    lines_.next_line();
    return ok();
  }
  bool write_out() { return write_run_line(dst_, out_.data(), static_cast<uint32_t>(out_.size())); }

  ZOT_RunLineReader lines_;
  ZOT_Vector<uint32_t> out_;
};

}  // namespace zot

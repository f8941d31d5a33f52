// What the raw rotation engines share: the angle and band-height checks, the output size, and the
// first execute that reads the source band by band and hands the turned image on as one unit.
#pragma once

#include <cstdint>

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_Rotate90PlaneEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  // The first call turns the whole image and commits it; later calls answer false.
  bool execute() override;

 protected:
  // After the engine's own header checks: normalises the angle; refuses (0x80800000) a band height that
  // `block_accepted` says is wrong or an angle that is not a multiple of 90, and (0x81000000) a full
  // turn or an output image whose size does not fit 32 bits; sets the output size.
  bool setup(const ZOT_Header* header, int32_t angle, uint32_t block_lines, bool block_accepted,
             const char* text);
  // Source units of `band_lines` lines (at most the image), one output unit of the whole plane.
  bool set_units(uint32_t band_lines, const char* text);
  // Turns source lines first_line .. first_line + lines - 1 into their place in the plane.
  virtual void turn_band(const uint8_t* band, uint32_t first_line, uint32_t lines, uint8_t* plane) = 0;

  int32_t angle_ = 0;
  uint32_t src_width_ = 0;
  uint32_t src_height_ = 0;
  uint32_t block_lines_ = 0;
  uint32_t src_line_bytes_ = 0;
  uint32_t dst_line_bytes_ = 0;

 private:
  bool turn(uint8_t* plane);

  uint32_t plane_bytes_ = 0;
  uint32_t band_lines_ = 0;
  bool done_ = false;
};

}  // namespace zot

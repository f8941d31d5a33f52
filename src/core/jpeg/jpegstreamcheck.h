// A quiet decode of one JPEG stream read one way among several: whether its data fills the frame's rows
// and accounts for every byte it reads, told without a report, so that the caller may try another way.
#pragma once

#include <cstdint>

#include "core/jpeg/jpegcontextowner.h"

namespace zot {

class ZOT_ColorType;

class ZOT_JPEGStreamCheck final : public ZOT_JPEGContextOwner {
 public:
  using ZOT_JPEGContextOwner::ZOT_JPEGContextOwner;

  // Reads the stream from the start of `storage`, which this object holds until it ends.
  bool initiate(ZOT_InputStorage* storage);
  // Whether the stream (and `strips` after it, each read from its own first byte; null for none) decodes
  // as `colour` into a frame `width` samples wide and at least `height` high, with old-style strips of
  // `strip_rows` rows (0: one stream): every row filled, every restart interval ending at its marker or
  // its strip's end, and nothing but fill, padding or a marker after the last row (jdl_set_account_bytes;
  // without `account`, only every row filled, as a decode that is not held to its bytes). Nothing is
  // reported but a failed allocation. Once per object. `apart_at_markers`: jdl_set_apart_at_markers.
  bool fits(const ZOT_ColorType* colour, uint32_t strip_rows, ZOT_JPEGStrips* strips, uint32_t width,
            uint32_t height, bool account = true, bool apart_at_markers = false);
};

}  // namespace zot

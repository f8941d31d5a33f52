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
  // How a stream is to be read: with old-style strips of `strip_rows` rows (0: one stream), the strips
  // after the first (`strips`, each from its own first byte; null for none) read apart or through, held
  // to account for its bytes or not.
  struct Way {
    uint32_t strip_rows = 0;
    ZOT_JPEGStrips* strips = nullptr;
    bool strips_apart = false;
    bool account = true;
  };
  // Whether the stream read that way decodes as `colour` into a frame `width` samples wide and at least
  // `height` high: its first `height` rows filled and, where held to account, every restart interval
  // ending at its marker or its strip's end, and nothing but fill, padding or a marker after the last of
  // those rows
  // (jdl_set_account_bytes). Nothing is reported but a failed allocation. Once per object.
  bool fits(const ZOT_ColorType* colour, const Way& way, uint32_t width, uint32_t height);
  // After fits(): whether a strip read apart held bytes after the marker its rows ended at, which were
  // not read (jdl_bytes_after_rows).
  bool bytes_after_rows() const { return bytes_after_rows_; }

 private:
  bool bytes_after_rows_ = false;
};

}  // namespace zot

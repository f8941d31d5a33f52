// The parameters the TIFF reader fixes for one JPEG strip: its page's tables, the old-style strip height
// and the output scale.
#pragma once

#include <cstdint>

#include "core/ccitt/decode.h"
#include "core/jpeg/jpegtableinfo.h"

namespace zot {

class ZOT_DecodeJPEGOption : public ZOT_DecodeOption {
 public:
  // Keeps its own share of `tables` (none when it is null or the copy cannot be allocated).
  ZOT_DecodeJPEGOption(ZOT_Manager* manager, const ZOT_JPEGTableInfo* tables, int32_t strip_rows,
                       int32_t scale);
  ~ZOT_DecodeJPEGOption() override;
  ZOT_DecodeJPEGOption(const ZOT_DecodeJPEGOption&) = delete;
  ZOT_DecodeJPEGOption& operator=(const ZOT_DecodeJPEGOption&) = delete;

  const ZOT_JPEGTableInfo* tables() const { return tables_; }
  int32_t strip_rows() const { return strip_rows_; }
  // Output size in 1/256 of the stream's: 256 full size, 128 half, 64 quarter, 32 eighth.
  int32_t scale() const { return scale_; }

 private:
  ZOT_JPEGTableInfo* tables_ = nullptr;
  int32_t strip_rows_;
  int32_t scale_;
};

}  // namespace zot

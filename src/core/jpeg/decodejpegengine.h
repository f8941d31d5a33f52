// The JPEG decode engine: the head of a reading chain that turns one JPEG stream into raw rows, one per
// execute, on the context the stream's information read the header with.
#pragma once

#include <cstdint>

#include "core/jpeg/decodejpegoption.h"
#include "core/jpeg/jpeginfo.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_DecodeJPEGEngine final : public ZOT_ReadEngine {
 public:
  using ZOT_ReadEngine::ZOT_ReadEngine;

  // Takes a share of the loaded `info`'s context, which reads `storage` (the storage the info was loaded
  // from). `scale` is in 1/256 of the stream's size; `luminance_only` keeps only the luminance of a
  // YCbCr or L*a*b* stream. Streams the library cannot decode are refused with 0x81000000.
  bool initiate(ZOT_InputStorage* storage, const ZOT_JPEGInfo* info, ZOT_DstBuffer* dst, int32_t scale,
                bool luminance_only);
  // One output row; false after the last one or on failure.
  bool execute() override;
  // Rows the stream's data does not fill (data that ends early, restart intervals lost, data the
  // decoding cannot go on with) fail with 0x80400000, instead of being delivered with a warning or
  // failing with the library's own code.
  void refuse_unfilled_rows() { refuse_unfilled_rows_ = true; }
  // The stream's data must account for its bytes as well (jdl_set_account_bytes): a restart interval
  // that leaves coded bytes, or coded bytes left after the `rows`-th row (the last of the page the frame
  // holds, which may be lower than the frame), fail with 0x80400000. For a reading that is the last one
  // left of several.
  void account_for_bytes(uint32_t rows) {
    refuse_unfilled_rows_ = true;
    account_for_bytes_ = true;
    accounted_rows_ = rows;
  }
  // The strips that follow the first (ZOT_JPEGInfo::follow_with) are read apart, each a segment of its
  // own from its own first byte (jdl_set_strips_apart), not through as one stream.
  void strips_apart() { strips_apart_ = true; }

 private:
  bool accepts(const ZOT_JPEGInfo& info, int32_t scale, bool luminance_only) const;
  bool start();
  // Reports and answers true for a result that leaves rows unfilled, where such rows are refused.
  bool refuses(jdl_result r);
  // Reports a result that ends decoding and answers whether it does: a failure, or one refuses takes.
  bool stops(jdl_result r);
  // Reports and answers false where coded data is left after the last row.
  bool bytes_accounted();

  uint32_t rows_done_ = 0;
  ZOT_SharedHandle<ZOT_JPEGInfoInternal> info_handle_;
  int32_t scale_ = 256;
  bool luminance_only_ = false;
  ZOT_JPEGInfoInternal* internal_ = nullptr;
  uint32_t row_bytes_ = 0;
  bool refuse_unfilled_rows_ = false;
  bool account_for_bytes_ = false;
  uint32_t accounted_rows_ = 0;
  bool strips_apart_ = false;
};

}  // namespace zot

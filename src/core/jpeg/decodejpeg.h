// The JPEG decoding services the TIFF reader calls. The JPEG codec is not part of this build: the
// stream information and table holders accept what they are given, and the decoding engine refuses
// every stream as unsupported, so JPEG pages fail cleanly with 0x81000000.
#pragma once

#include <cstdint>

#include "framework/base/header.h"
#include "framework/engine/storageengine.h"

namespace zot {

// The tables of a tables-only JPEG stream (the TIFF JPEGTables field).
class ZOT_JPEGTableInfo : public ZOT_Utility {
 public:
  using ZOT_Utility::ZOT_Utility;
  // A null or closed storage is refused with 0x80800000.
  bool load(ZOT_InputStorage* storage);
};

// The header information of one JPEG stream.
class ZOT_JPEGInfo : public ZOT_FormatInfo {
 public:
  using ZOT_FormatInfo::ZOT_FormatInfo;
  const char* format_key() const override { return "jpeg"; }
  // Remembers the page's colour type and the strip rows; a null or closed storage is refused with
  // 0x80800000.
  bool load(ZOT_InputStorage* storage, const ZOT_ColorType* colour, const ZOT_JPEGTableInfo* tables,
            uint32_t strip_rows);
  uint32_t strip_rows() const { return strip_rows_; }

 protected:
  bool load_internal(ZOT_InputStorage* storage) override { return load(storage, nullptr, nullptr, 0); }

 private:
  uint32_t strip_rows_ = 0;
};

class ZOT_DecodeJPEGOption : public ZOT_Utility {
 public:
  ZOT_DecodeJPEGOption(ZOT_Manager* manager, const ZOT_JPEGTableInfo* tables, uint32_t strip_rows,
                       uint32_t scale)
      : ZOT_Utility(manager), tables_(tables), strip_rows_(strip_rows), scale_(scale) {}
  const ZOT_JPEGTableInfo* tables() const { return tables_; }
  uint32_t strip_rows() const { return strip_rows_; }
  // 256 is full size.
  uint32_t scale() const { return scale_; }

 private:
  const ZOT_JPEGTableInfo* tables_;
  uint32_t strip_rows_;
  uint32_t scale_;
};

class ZOT_DecodeJPEGEngine final : public ZOT_ReadEngine {
 public:
  using ZOT_ReadEngine::ZOT_ReadEngine;
  // Refuses: no stream can be decoded without the JPEG codec (0x81000000).
  bool initiate(ZOT_InputStorage* storage, const ZOT_JPEGInfo* info, ZOT_DstBuffer* dst, uint32_t scale,
                bool luminance_only);
  bool execute() override { return false; }
};

}  // namespace zot

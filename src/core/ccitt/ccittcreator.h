// The shape shared by the twelve CCITT decoder creators: a plain creator holding its scheme's option
// record, and a TIFF creator that holds a copy of the page's option and passes the page's strip sizes
// and rows per strip to the engine.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/ccitt/decode.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

template <class Option, class Engine, bool kRuns>
class ZOT_DecodeCCITTCreator : public ZOT_Decode {
 public:
  explicit ZOT_DecodeCCITTCreator(ZOT_Manager* manager) : ZOT_Decode(manager), option_(manager) {}

  ZOT_Engine* engine(ZOT_Engine* source) override {
    ZOT_Vector<unsigned int> no_strips(manager());
    return build(source, option_, no_strips, 0);
  }
  const ZOT_DecodeOption* option() const override { return &option_; }

 protected:
  // The creator's class name and operation, for reports.
  virtual const char* engine_text() const = 0;

  ZOT_Engine* build(ZOT_Engine* source, const Option& option,
                    const ZOT_Vector<unsigned int>& strip_byte_counts, uint32_t rows_per_strip) {
    ZOT_Engine* result = nullptr;
    if (!needs_engine(source, kRuns ? ZOT_EncodeType::qv_rle() : ZOT_EncodeType::raw(), engine_text(),
                      result)) {
      return result;
    }
    ZOT_SrcBuffer* reader = source->src_buffer();
    ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
    Engine* e = proxy != nullptr ? create<Engine>(manager(), source->header(), reader, proxy, option,
                                                  strip_byte_counts, rows_per_strip)
                                 : nullptr;
    return connect_engine(e, reader, proxy);
  }

  Option option_;
};

template <class Base, class Option>
class ZOT_DecodeCCITTForTIFF : public Base {
 public:
  // Copies the page's option; uncompressed mode is never asked of the decoder.
  ZOT_DecodeCCITTForTIFF(ZOT_Manager* manager, const Option& option) : Base(manager), tiff_option_(manager) {
    tiff_option_ = option;
    tiff_option_.uncompressed(false);
  }

  ZOT_Engine* engine(ZOT_Engine* source) override {
    ZOT_Vector<unsigned int> no_strips(this->manager());
    return engine(source, no_strips, 0);
  }
  // Decodes a combined stream of strips of these sizes, rows_per_strip lines each (0: one stream).
  virtual ZOT_Engine* engine(ZOT_Engine* source, const ZOT_Vector<unsigned int>& strip_byte_counts,
                             uint32_t rows_per_strip) {
    return this->build(source, tiff_option_, strip_byte_counts, rows_per_strip);
  }
  const ZOT_DecodeOption* option() const override { return &tiff_option_; }

 private:
  Option tiff_option_;
};

}  // namespace zot

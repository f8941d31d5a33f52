// The engines that decode CCITT-coded strips inside a chain, one line per execute: packed rows
// (ZOT_DecodeCCITTEngine) or run-length lines (ZOT_DecodeCCITTToQVRLEEngine). Given the page's strip
// sizes and rows per strip they decode a combined stream of strips, each strip from its own start.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/ccitt/ccittallocator.h"
#include "core/ccitt/ccittdatainstream.h"
#include "core/ccitt/ccittoption.h"
#include "framework/engine/processengine.h"
#include "framework/utility/rowspastdata.h"
#include "lib/qvccitt/qvccittdecoder.h"

namespace zot {

// What both engine kinds share: the data stream, the library decoder and the line bookkeeping.
class ZOT_DecodeCCITTEngineBase : public ZOT_ProcessEngine {
 public:
  ZOT_DecodeCCITTEngineBase(ZOT_Manager* manager, bool runs, const char* text)
      : ZOT_ProcessEngine(manager), allocator_(manager), runs_(runs), text_(text) {}

  using ZOT_ProcessEngine::initiate;
  // The checks and buffers of both kinds: a 1-bit, 1-sample, unsigned input of at most
  // ZOT_MAX_IMAGE_SIDE pixels a side; the strip sizes go to the data stream.
  virtual bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                        const ZOT_Vector<unsigned int>& strip_byte_counts, uint32_t rows_per_strip);
  bool on_end() override;
  bool execute() override;

  QVCCITTDecoder* decoder() const { return decoder_; }
  uint32_t rows_per_strip() const { return rows_per_strip_; }

 protected:
  // The scheme's part of initiate: version gate under `text`, the base checks, the encode type, then
  // the scheme's decoder over the stream with the library option.
  template <class Decoder, class LibraryOption>
  bool initiate_scheme(const char* text, const ZOT_EncodeType* scheme, const ZOT_Header* header,
                       ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                       const ZOT_Vector<unsigned int>& strip_byte_counts, uint32_t rows_per_strip,
                       const LibraryOption& option);

  ZOT_CCITTDataInStream* stream_ = nullptr;
  QVCCITTDecoder* decoder_ = nullptr;
  ZOT_CCITTAllocator allocator_;
  uint32_t height_ = 0;
  uint32_t width_ = 0;
  uint32_t line_counter_ = 0;
  uint32_t rows_per_strip_ = 0;

 private:
  // Whether line `n` (1-based), found damaged, may be kept, and with it the rest of its strip when
  // the strip's data has run out.
  bool may_fill_after(uint32_t n);

  ZOT_RowsPastData rows_;
  bool runs_;
  const char* text_;
};

// Packed 1-bit rows, 1 for black.
class ZOT_DecodeCCITTEngine : public ZOT_DecodeCCITTEngineBase {
 public:
  explicit ZOT_DecodeCCITTEngine(ZOT_Manager* manager)
      : ZOT_DecodeCCITTEngineBase(manager, false, "ZOT_DecodeCCITTEngine::initiate()") {}
};

// Run-length lines (encode type qv_rle).
class ZOT_DecodeCCITTToQVRLEEngine : public ZOT_DecodeCCITTEngineBase {
 public:
  explicit ZOT_DecodeCCITTToQVRLEEngine(ZOT_Manager* manager)
      : ZOT_DecodeCCITTEngineBase(manager, true, "ZOT_DecodeCCITTToQVRLEEngine::initiate()") {}
};

// A scheme's engine: the initiate that takes the scheme's option record and builds its decoder.
template <class Base, class Option, class Decoder>
class ZOT_DecodeCCITTSchemeEngine : public Base {
 public:
  using Base::Base;
  using ZOT_DecodeCCITTEngineBase::initiate;
  virtual bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                        const Option& option, const ZOT_Vector<unsigned int>& strip_byte_counts,
                        uint32_t rows_per_strip) {
    return this->template initiate_scheme<Decoder>(text(), scheme(), header, src, dst, strip_byte_counts,
                                                   rows_per_strip, library_option(option));
  }

 protected:
  // The engine's class name and operation, and the encode type it decodes.
  virtual const char* text() const = 0;
  virtual const ZOT_EncodeType* scheme() const = 0;
};

template <class Decoder, class LibraryOption>
bool ZOT_DecodeCCITTEngineBase::initiate_scheme(const char* text, const ZOT_EncodeType* scheme,
                                                const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                ZOT_DstBuffer* dst,
                                                const ZOT_Vector<unsigned int>& strip_byte_counts,
                                                uint32_t rows_per_strip, const LibraryOption& option) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_DecodeCCITTEngineBase::initiate(header, src, dst, strip_byte_counts, rows_per_strip)) return false;
  if (header->encode_type() != scheme) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  QVCCITTAllocator* allocator = &allocator_;
  decoder_ = qvccitt_new<Decoder>(allocator, stream_, width_, height_, &option, allocator, nullptr);
  if (decoder_ == nullptr) return false;  // the manager has reported the allocation
  if (decoder_->status_code() <= 0) {
    // A refused option is an unsupported request; anything else is memory the manager refused.
    ZOT_REPORT(manager(),
               decoder_->status_code() == QVCCITTBase::kOptionRefused ? ZOT_StatusCode::error_unsupported
                                                                      : ZOT_StatusCode::error_no_memory,
               text);
    return false;
  }
  return true;
}

}  // namespace zot

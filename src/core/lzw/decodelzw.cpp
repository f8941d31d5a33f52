// The LZW read engine and the 8-bit predictor reconstruction.
#include "core/lzw/decodelzw.h"

#include <algorithm>
#include <cstring>

#include "core/tiff/differencesums.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "wrapper/lzw/lzwdecoder.h"

namespace zot {

// Turns LZW data into raw rows and, in a second engine, sums up the horizontal differences of
// 8-bit rows. The option carries the decoding parameters with its own copy of the strip byte
// counts, and the read engine builds its decoder from them in initiate(). Each execute() moves the
// decoder on when a strip is full, decodes one row into a destination unit and commits it. The
// read engine does not consult the predictor flag, so the summing engine has to be appended
// separately through its creator.
ZOT_DecodeLZWOption::ZOT_DecodeLZWOption(ZOT_Manager* manager, int32_t code_size, bool early_change,
                                         int32_t bit_order, bool predictor, int32_t rows_per_strip,
                                         const ZOT_Vector<uint32_t>* strip_byte_counts)
    : ZOT_DecodeOption(manager),
      code_size_(code_size),
      early_change_(early_change),
      bit_order_(bit_order),
      predictor_(predictor),
      rows_per_strip_(rows_per_strip),
      strip_byte_counts_(manager) {
  // A null list leaves the member empty; strip_byte_counts() still returns a non-null pointer, so
  // test for emptiness there.
  if (strip_byte_counts != nullptr) strip_byte_counts_.assign(strip_byte_counts->begin(), strip_byte_counts->end());
}

bool ZOT_DecodeLZWEngine::initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst,
                                   const ZOT_DecodeLZWOption* option) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodeLZWEngine::initiate()");
    return false;
  }
  if (option == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DecodeLZWEngine::initiate()");
    return false;
  }
  if (!ZOT_ReadEngine::initiate(storage, header, dst)) return false;
  header_.encode_type(ZOT_EncodeType::raw());
  row_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  // Zero means a page without strips, so a zero or negative option value switches off the strip
  // handling in execute().
  rows_per_strip_ = option->rows_per_strip() > 0 ? static_cast<uint32_t>(option->rows_per_strip()) : 0;
  decoder_ = create<ZOT_LZWDecoderImpl>(manager(), storage, option->code_size(), option->bit_order(),
                                        option->early_change(), option->strip_byte_counts());
  if (decoder_ == nullptr) return false;
  return dst_->block_bytes(row_bytes_);
}

bool ZOT_DecodeLZWEngine::execute() {
  if (lines_done_ >= header_.height()) return false;
  // The switch waits until another row is wanted and comes after the height check, so none is made
  // past the last row: 32 rows at 16 per strip switch once, before row 16 counted from 0.
  if (rows_per_strip_ > 0 && rows_in_strip_ >= rows_per_strip_) {
    rows_in_strip_ = 0;
    rows_.next_strip();
    decoder_->next_strip();
  }
  uint8_t* row = dst_->get();
  if (row == nullptr) return false;
  // Goes in as the room in the row and comes back as the bytes decoded; a smaller count is a short
  // row, handled below, not a decoder failure.
  uint32_t n = row_bytes_;
  if (!decoder_->decode(row, &n)) {
    dst_->release(0);
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeLZWEngine::execute()");
    return false;
  }
  if (n < row_bytes_) {
    // The data ended before the row did: the page still completes, with the loss reported and
    // the missing bytes set to one defined value, unless far more rows are missing than were given.
    if (!rows_.may_fill_strip(rows_left_in_strip())) {
      dst_->release(0);
      ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
                 "ZOT_DecodeLZWEngine::execute() - the data ends far before the rows the page declares.");
      return false;
    }
    std::memset(row + n, 0x7F, row_bytes_ - n);
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeLZWEngine::execute()");
  } else {
    // Only rows filled completely from data are recorded here; a padded row is not.
    rows_.row_from_data();
  }
  ++lines_done_;
  ++rows_in_strip_;
  return dst_->release(row_bytes_);
}

// The last strip may be shorter than the others, hence the minimum: with 40 rows, 16 per strip, 35
// done and 3 of them in the current strip, 13 would remain in the strip but only 5 on the page.
uint32_t ZOT_DecodeLZWEngine::rows_left_in_strip() const {
  const uint32_t page_left = header_.height() - lines_done_;
  return rows_per_strip_ > 0 ? std::min(rows_per_strip_ - rows_in_strip_, page_left) : page_left;
}

// The base's on_end() stands first in the final expression so that it runs even when releasing the
// decoder failed. Clearing the pointer keeps a second call from releasing the decoder again.
bool ZOT_DecodeLZWEngine::on_end() {
  bool released = true;
  if (decoder_ != nullptr) {
    released = decoder_->release();
    decoder_ = nullptr;
  }
  return ZOT_ReadEngine::on_end() && released;
}

ZOT_Engine* ZOT_RecoverHorizontalDifference8::engine(ZOT_Engine* source) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_RecoverHorizontalDifference8::engine()");
    return nullptr;
  }
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  auto* e = proxy != nullptr
                ? create<ZOT_RecoverHorizontalDifferenceEngine8>(manager(), source->header(), reader, proxy)
                : nullptr;
  // Reached with null arguments too when a step above failed, so that the connect step can give
  // back what was already taken.
  return connect_engine(e, reader, proxy);
}

bool ZOT_RecoverHorizontalDifferenceEngine8::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                      ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_RecoverHorizontalDifferenceEngine8::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  if (header->bits_per_sample() != 8 || header->data_type() != ZOT_DataType::u_integer) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_RecoverHorizontalDifferenceEngine8::initiate()");
    return false;
  }
  channels_ = header->samples_per_pixel();
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  return set_output_line();
}

// With one channel the differences 10, 250, 8 become 10, 4, 12, since 260 wraps to 4.
bool ZOT_RecoverHorizontalDifferenceEngine8::process_line(const uint8_t* src, uint8_t* dst) {
  difference_sums(src, dst, line_bytes_, channels_);
  return true;
}

}  // namespace zot

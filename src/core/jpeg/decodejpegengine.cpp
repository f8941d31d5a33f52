// The JPEG decode engine: which streams it takes, its output header, and one library row per execute
// written straight into the destination unit.
#include "core/jpeg/decodejpegengine.h"

#include <algorithm>

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// Sampling codes of the frames the library decodes; the second group only in sequential frames.
constexpr jdl_sampling_code kAnyFrame[] = {0x111111, 0x211111, 0x221111, 0x411111,  0x121111,
                                           0x421111, 0x241111, 0x141111, 0x11111111};
constexpr jdl_sampling_code kSequentialOnly[] = {0x222121, 0x221212, 0x412121,
                                                 0x141212, 0x442222, 0x22111122};

template <size_t N>
bool listed(const jdl_sampling_code (&codes)[N], jdl_sampling_code code) {
  for (jdl_sampling_code c : codes) {
    if (c == code) return true;
  }
  return false;
}

// The size at 1/denominator, halves rounded up and never below 1, as the library reduces it.
uint32_t reduced(uint32_t size, uint32_t denominator) {
  const uint64_t r = (uint64_t{size} * 2 + denominator) / (uint64_t{denominator} * 2);
  return r > 0 ? static_cast<uint32_t>(r) : 1;
}

}  // namespace

bool ZOT_DecodeJPEGEngine::initiate(ZOT_InputStorage* storage, const ZOT_JPEGInfo* info, ZOT_DstBuffer* dst,
                                    int32_t scale, bool luminance_only) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodeJPEGEngine::initiate()");
    return false;
  }
  // The context reads the storage its information was loaded from: any other one would be left unread
  // while that one might end before the last row. A scale outside 1..256 has no output size.
  if (info == nullptr || info->internal().empty() || info->internal().object->storage() != storage ||
      scale <= 0 || scale > 256) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_DecodeJPEGEngine::initiate()");
    return false;
  }
  if (!ZOT_ReadEngine::initiate(storage, info, dst)) return false;
  if (!accepts(*info, scale, luminance_only)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJPEGEngine::initiate()");
    return false;
  }
  info_handle_ = info->internal();
  internal_ = info_handle_.object;
  scale_ = scale;
  luminance_only_ = luminance_only;
  if (!header_.encode_type(ZOT_EncodeType::raw())) return false;
  const uint32_t denominator = static_cast<uint32_t>(256 / scale);
  header_.width(reduced(info->width(), denominator));
  header_.height(reduced(info->height(), denominator));
  if (luminance_only) {
    header_.samples_per_pixel(1);
    if (!header_.color_type(ZOT_ColorType::gray())) return false;
  }
  row_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  return dst_->block_bytes(row_bytes_);
}

bool ZOT_DecodeJPEGEngine::accepts(const ZOT_JPEGInfo& info, int32_t scale, bool luminance_only) const {
  const uint16_t samples = info.samples_per_pixel();
  if ((samples != 1 && samples != 3 && samples != 4) || info.encode_type() != ZOT_EncodeType::jpeg() ||
      info.data_type() != ZOT_DataType::u_integer) {
    return false;
  }
  if (luminance_only) {
    // Only these streams have a luminance of their own; any other would deliver all its components.
    const ZOT_ColorType* c = info.color_type();
    if (c != ZOT_ColorType::ycbcr() && c != ZOT_ColorType::itu_lab() && c != ZOT_ColorType::icc_lab()) {
      return false;
    }
  }
  if (info.is_lossless()) {
    return (info.bits_per_sample() == 8 || info.bits_per_sample() == 16) && scale == 256 && !luminance_only;
  }
  const jdl_sampling_code code = info.sampling_code();
  const bool sampling = listed(kAnyFrame, code) || (!info.is_progressive() && listed(kSequentialOnly, code));
  return info.bits_per_sample() == 8 && sampling && (info.is_scalable() || scale == 256);
}

bool ZOT_DecodeJPEGEngine::refuses(jdl_result r) {
  // Data that ends early, and data the decoding cannot go on with (a code no table holds, a marker where
  // none may stand, bytes that cannot be read), leave rows unfilled; so does a frame of one scan per
  // component whose scans were not all found (their components' rows hold the mid value).
  const bool scans_missing = r == jdl_warning_corrected && jdl_has_subimages(internal_->context());
  const bool unfilled = r == jdl_warning_data_ended || r == jdl_error_corrupt || r == jdl_error_malformed ||
                        r == jdl_error_marker || r == jdl_error_read || scans_missing;
  if (!unfilled || !refuse_unfilled_rows_) return false;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
             "ZOT_DecodeJPEGEngine::execute() - the stream's data does not fill its rows.");
  return true;
}

bool ZOT_DecodeJPEGEngine::bytes_accounted() {
  if (jdl_bytes_accounted(internal_->context())) return true;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
             "ZOT_DecodeJPEGEngine::execute() - coded data is left after the stream's last row.");
  return false;
}

bool ZOT_DecodeJPEGEngine::stops(jdl_result r) {
  if (refuses(r)) return true;
  if (r > 0) return false;
  internal_->regist_status(r, "execute()");
  return true;
}

bool ZOT_DecodeJPEGEngine::start() {
  jdl_result r = internal_->set_scale(256 / scale_);
  if (r <= 0) {
    internal_->regist_status(r, "execute()");
    return false;
  }
  internal_->set_luminance_only(luminance_only_);
  if (account_for_bytes_) jdl_set_account_bytes(internal_->context(), 1);
  if (strips_apart_) jdl_set_strips_apart(internal_->context(), 1);
  // A progressive frame decodes all its scans here.
  r = internal_->start();
  if (stops(r)) return false;
  if (r != jdl_ok) internal_->regist_status(r, "execute()");
  // The library writes rows of its own output size into units of the announced one.
  if (jdl_width(internal_->context()) != header_.width() ||
      jdl_height(internal_->context()) != header_.height()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_state, "ZOT_DecodeJPEGEngine::execute()");
    return false;
  }
  return true;
}

bool ZOT_DecodeJPEGEngine::execute() {
  if (rows_done_ >= header_.height()) return false;
  ++rows_done_;
  uint8_t* row = dst_->get();
  if (row == nullptr) return false;
  if (rows_done_ == 1 && !start()) {
    dst_->release(0);
    return false;
  }
  const jdl_result r = internal_->read_rows(row);
  const bool last = rows_done_ == std::min(accounted_rows_, header_.height());
  if (stops(r) || (last && account_for_bytes_ && !bytes_accounted())) {
    dst_->release(0);
    return false;
  }
  if (r != jdl_ok)
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeJPEGEngine::execute()");
  return dst_->release(row_bytes_);
}

}  // namespace zot

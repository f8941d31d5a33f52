// Integer-ratio enlargement engines and their creators.
#include "core/scale/scale_ire.h"

#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

// Sets bits [from, from + n) of a zeroed row, most significant bit first.
inline void set_bits(uint8_t* row, uint64_t from, uint64_t n) {
  // Works in three stages: single bits up to a byte boundary, whole bytes, then the bits left
  // over. From 5 with n = 14 it sets bits 5 to 7, fills byte 1, and sets bits 16 to 18, which is
  // 0xE0 in byte 2.
  uint64_t end = from + n;
  while (from < end && (from & 7) != 0) {
    row[from >> 3] |= static_cast<uint8_t>(0x80u >> (from & 7));
    ++from;
  }
  // The loop above stops at `end` at the latest, so the difference cannot go below zero; a run
  // that ends within its first byte gives 0 whole bytes.
  uint64_t whole = (end - from) >> 3;
  std::memset(row + (from >> 3), 0xFF, whole);
  from += whole << 3;
  while (from < end) {
    row[from >> 3] |= static_cast<uint8_t>(0x80u >> (from & 7));
    ++from;
  }
}

}  // namespace

ZOT_Engine* ZOT_ScaleIRE::engine(ZOT_Engine* src, uint32_t factor_x, uint32_t factor_y) {
  // The width pass runs first and its engine feeds the height pass. If it fails, the null goes on
  // to the height creator, whose has_header check reports it and returns null as well.
  ZOT_Engine* wide = ZOT_ScaleWidthIRE(manager()).engine(src, factor_x);
  return ZOT_ScaleHeightIRE(manager()).engine(wide, factor_y);
}

ZOT_Engine* ZOT_ScaleWidthIRE::engine(ZOT_Engine* src, uint32_t factor) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthIRE::engine()");
    return nullptr;
  }
  // Only the 1-bit case is split off here; other sample sizes go to the second creator, which
  // refuses those that are not 8- or 16-bit integers.
  if (src->header()->bits_per_sample() == 1) return ZOT_ScaleWidthIRE1Bit(manager()).engine(src, factor);
  return ZOT_ScaleWidthIRE8xNBits(manager()).engine(src, factor);
}

ZOT_Engine* ZOT_ScaleWidthIRE1Bit::engine(ZOT_Engine* src, uint32_t factor) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthIRE1Bit::engine()");
    return nullptr;
  }
  // A factor of 1 adds no engine to the chain. A factor of 0 is let through here and refused in
  // the engine's initiate.
  if (factor == 1) return src;
  return build_engine<ZOT_ScaleWidthIRE1BitEngine>(*this, src, factor);
}

ZOT_Engine* ZOT_ScaleWidthIRE8xNBits::engine(ZOT_Engine* src, uint32_t factor) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthIRE8xNBits::engine()");
    return nullptr;
  }
  if (factor == 1) return src;
  switch (sample_kind(*src->header())) {
    case ZOT_SampleKind::u8:
      return build_engine<ZOT_ScaleWidthIRE8xNBitsEngine<uint8_t>>(*this, src, factor);
    case ZOT_SampleKind::u16:
      return build_engine<ZOT_ScaleWidthIRE8xNBitsEngine<uint16_t>>(*this, src, factor);
    case ZOT_SampleKind::s8:
      return build_engine<ZOT_ScaleWidthIRE8xNBitsEngine<int8_t>>(*this, src, factor);
    case ZOT_SampleKind::s16:
      return build_engine<ZOT_ScaleWidthIRE8xNBitsEngine<int16_t>>(*this, src, factor);
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthIRE8xNBits::engine()");
      return nullptr;
  }
}

ZOT_Engine* ZOT_ScaleHeightIRE::engine(ZOT_Engine* src, uint32_t factor) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightIRE::engine()");
    return nullptr;
  }
  if (factor == 1) return src;
  // One engine serves each sample type, because whole lines are copied as bytes and their samples
  // are not looked at.
  return build_engine<ZOT_ScaleHeightIREEngine>(*this, src, factor);
}

// ---- 1-bit width

bool ZOT_ScaleWidthIRE1BitEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                           uint32_t factor) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthIRE1BitEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (factor == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthIRE1BitEngine::initiate()");
    return false;
  }
  if (header->bits_per_sample() != 1 || header->samples_per_pixel() != 1 || !header->is_raw()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthIRE1BitEngine::initiate()");
    return false;
  }
  // The product of two 32-bit values fits 64 bits, where it can be compared with the limit.
  uint64_t width = uint64_t{factor} * header->width();
  header_.width(static_cast<uint32_t>(width));
  // header_ holds only the low 32 bits of the product, so the 64-bit value has to be tested as
  // well: 65536 times 65537 would otherwise pass for a width of 65536.
  if (width > ZOT_SIZE_LIMIT_32 || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthIRE1BitEngine::initiate()");
    return false;
  }
  factor_ = factor;
  src_width_ = header->width();
  src_line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  dst_line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  // Up to this factor, a table maps each source byte to its enlarged bits. Eight bits times the
  // factor make exactly `factor` bytes an entry, so factor 3 takes 768 bytes. Above the limit
  // table_ stays null, and execute() expands bit by bit.
  if (factor <= table_factor_limit) {
    // set_bits only turns bits on, so the entries have to start out as zeros.
    table_ = static_cast<uint8_t*>(manager()->callocate(size_t{256} * factor));
    if (table_ == nullptr) return false;
    for (uint32_t v = 0; v < 256; ++v) {
      for (uint32_t bit = 0; bit < 8; ++bit) {
        // Bit 0 is the leftmost pixel, the highest bit of v. With factor 3, v = 0xA0 sets bits 0
        // to 2 and 6 to 8, giving the entry 0xE3 0x80 0x00.
        if ((v >> (7 - bit)) & 1u) set_bits(table_ + size_t{v} * factor, uint64_t{bit} * factor, factor);
      }
    }
  }
  return src_->block_bytes(src_line_bytes_) && dst_->block_bytes(dst_line_bytes_);
}

bool ZOT_ScaleWidthIRE1BitEngine::execute() {
  const uint8_t* in = src_->get();
  if (in == nullptr) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    src_->release_unit();
    return false;
  }
  const uint32_t k = factor_;
  const uint32_t full = src_width_ / 8, rest = src_width_ % 8;
  // Whether the table exists decides the path; both give the same pixels.
  if (table_ != nullptr) {
    for (uint32_t j = 0; j < full; ++j) std::memcpy(out + size_t{j} * k, table_ + size_t{in[j]} * k, k);
    // Only the used high bits of a last partial byte count; its table entry ends in zero bits.
    if (rest != 0) {
      // For rest = 3 the mask is 0x1FE0, whose low byte 0xE0 keeps the three leftmost pixels.
      uint8_t last = static_cast<uint8_t>(in[full] & (0xFF00u >> rest));
      // Copies just the bytes the remaining pixels reach, not a full entry, which could run past
      // the line. For 11 pixels and k = 3 that is 3 bytes for the full source byte and (9 + 7) / 8
      // = 2 more, 5 bytes for 33 bits.
      std::memcpy(out + size_t{full} * k, table_ + size_t{last} * k, (k * rest + 7) / 8);
    }
  } else {
    // set_bits leaves zero pixels untouched, so what the buffer held before must be cleared first.
    // The table path has no need of this, as its copies write zeros too.
    std::memset(out, 0, dst_line_bytes_);
    for (uint32_t x = 0; x < src_width_; ++x) {
      if ((in[x >> 3] >> (7 - (x & 7))) & 1u) set_bits(out, uint64_t{x} * k, k);
    }
  }
  bool in_released = src_->release_unit();
  return dst_->release(dst_line_bytes_) && in_released;
}

bool ZOT_ScaleWidthIRE1BitEngine::skip() {
  return src_->skip();
}

// The table lives as long as the run and is freed here; the pointer is cleared so that it does not
// outlast its memory.
bool ZOT_ScaleWidthIRE1BitEngine::on_end() {
  manager()->deallocate(table_);
  table_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

// ---- 8- and 16-bit width

template <class T>
bool ZOT_ScaleWidthIRE8xNBitsEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                 ZOT_DstBuffer* dst, uint32_t factor) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  if (factor == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()");
    return false;
  }
  bool integer =
      header->data_type() == ZOT_DataType::u_integer || header->data_type() == ZOT_DataType::s_integer;
  // Only the size of the samples is matched to T, not their sign, since the values are copied and
  // not calculated with.
  if (!integer || header->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()");
    return false;
  }
  uint64_t width = uint64_t{factor} * header->width();
  header_.width(static_cast<uint32_t>(width));
  // As in the 1-bit engine, the 64-bit product is tested because header_ received it cut to 32
  // bits.
  if (width > ZOT_SIZE_LIMIT_32 || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
               "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()");
    return false;
  }
  factor_ = factor;
  src_width_ = header->width();
  samples_ = header->samples_per_pixel();
  return set_output_line();
}

template <class T>
bool ZOT_ScaleWidthIRE8xNBitsEngine<T>::process_line(const uint8_t* src, uint8_t* dst) {
  const T* s = reinterpret_cast<const T*>(src);
  T* d = reinterpret_cast<T*>(dst);
  const uint32_t k = factor_, n = samples_;
  // Each source pixel is written k times before s moves on by one pixel, so pixels A B with k = 2
  // become A A B B. d runs on across pixels and is not reset.
  for (uint32_t j = 0; j < src_width_; ++j, s += n) {
    // Pixels of 1, 3 and 4 samples are assigned directly, which spares a memcpy call per copy;
    // other counts, such as 2, take the default.
    switch (n) {
      case 1:
        for (uint32_t i = 0; i < k; ++i) *d++ = s[0];
        break;
      case 3:
        for (uint32_t i = 0; i < k; ++i, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        break;
      case 4:
        for (uint32_t i = 0; i < k; ++i, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
        break;
      default:
        // d advances in samples while memcpy counts bytes, hence the sizeof(T) in one and not in
        // the other.
        for (uint32_t i = 0; i < k; ++i, d += n) std::memcpy(d, s, n * sizeof(T));
    }
  }
  return true;
}

// These four match the cases of ZOT_ScaleWidthIRE8xNBits::engine(); a new sample kind there needs
// its instance here.
template class ZOT_ScaleWidthIRE8xNBitsEngine<uint8_t>;
template class ZOT_ScaleWidthIRE8xNBitsEngine<uint16_t>;
template class ZOT_ScaleWidthIRE8xNBitsEngine<int8_t>;
template class ZOT_ScaleWidthIRE8xNBitsEngine<int16_t>;

// ---- height

bool ZOT_ScaleHeightIREEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                        uint32_t factor) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightIREEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (factor == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightIREEngine::initiate()");
    return false;
  }
  if (!is_nn_scalable(*header)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ScaleHeightIREEngine::initiate()");
    return false;
  }
  uint64_t height = uint64_t{factor} * header->height();
  header_.height(static_cast<uint32_t>(height));
  // The height is checked like the widths above, on the uncut product, before it is stored in
  // dst_height_.
  if (height > ZOT_SIZE_LIMIT_32 || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightIREEngine::initiate()");
    return false;
  }
  factor_ = factor;
  dst_height_ = static_cast<uint32_t>(height);
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  return src_->block_bytes(line_bytes_) && dst_->block_bytes(line_bytes_);
}

// Holds the source line of the next output line; gives it back after its last copy.
bool ZOT_ScaleHeightIREEngine::next_copy() {
  // held_ stays set across calls while copies of its line are still due, so a source line is
  // fetched once for factor_ output lines. If the fetch fails, produced_ does not move.
  if (held_ == nullptr) {
    held_ = src_->get();
    if (held_ == nullptr) return false;
  }
  ++produced_;
  return true;
}

bool ZOT_ScaleHeightIREEngine::execute() {
  if (produced_ >= dst_height_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  if (!next_copy()) {
    // The output line was taken first, so it is given back empty when no source line comes.
    dst_->release(0);
    return false;
  }
  std::memcpy(out, held_, line_bytes_);
  bool released = true;
  // With factor 3, copies_ goes 1, 2, 3; at 3 the source line is released and the next call
  // fetches a new one. held_ is cleared along with it, as the pointer must not be used after the
  // release.
  if (++copies_ == factor_) {
    copies_ = 0;
    held_ = nullptr;
    released = src_->release_unit();
  }
  // The output is released even if giving back the source line failed; the failure still shows in
  // the result.
  return dst_->release(line_bytes_) && released;
}

bool ZOT_ScaleHeightIREEngine::skip() {
  if (produced_ >= dst_height_) return false;
  // With a factor of 1 a skipped line is passed over unread.
  if (copies_ == 0 && factor_ == 1) {
    ++produced_;
    return src_->skip();
  }
  // A skipped copy goes through the same counting as execute(), and the source line is kept
  // because later copies of it may still be wanted. With factor 3, one skip followed by two calls
  // of execute() uses up exactly one source line.
  if (!next_copy()) return false;
  if (++copies_ == factor_) {
    copies_ = 0;
    held_ = nullptr;
    return src_->release_unit();
  }
  return true;
}

}  // namespace zot

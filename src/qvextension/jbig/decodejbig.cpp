// The JBIG creator and engine. The decoder context lives inside the engine; its line memory comes
// from the request's manager at the first execute and goes back at the engine's end.
#include "qvextension/jbig/decodejbig.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"
#include "qvextension/jbig/jbiginfo.h"

namespace zot {

namespace {

void* manager_allocate(void* user, size_t size) {
  return static_cast<ZOT_Manager*>(user)->allocate(size);
}

void manager_deallocate(void* user, void* memory, size_t) {
  static_cast<ZOT_Manager*>(user)->deallocate(memory);
}

// Bits per sample that hold P planes, as the JBIG information gives them.
uint16_t bits_for_planes(uint32_t planes) {
  return planes <= 1 ? 1 : planes <= 8 ? 8 : planes <= 16 ? 16 : 32;
}

template <class Sample>
void add_plane(const uint8_t* line, uint32_t width, Sample bit, Sample* row) {
  for (uint32_t x = 0; x < width; x += 8) {
    const uint8_t byte = line[x >> 3];
    if (byte == 0) continue;
    const uint32_t n = width - x < 8 ? width - x : 8;
    for (uint32_t i = 0; i < n; ++i) {
      if (byte & (0x80 >> i)) row[x + i] = static_cast<Sample>(row[x + i] | bit);
    }
  }
}

}  // namespace

ZOT_Engine* ZOT_DecodeJBIG::engine(ZOT_Engine* source) {
  ZOT_Engine* result = nullptr;
  if (!needs_engine(source, ZOT_EncodeType::raw(), "ZOT_DecodeJBIG::engine()", result)) return result;
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  auto* e =
      proxy != nullptr ? create<ZOT_DecodeJBIGEngine>(manager(), source->header(), reader, proxy) : nullptr;
  return connect_engine(e, reader, proxy);
}

bool ZOT_DecodeJBIGEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_DecodeJBIGEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  // Planes are written as whole samples of 8, 16 or 32 bits (or as the bits of a one-plane row).
  const uint16_t bits = header->bits_per_sample();
  if (header->encode_type() != ZOT_EncodeType::jbig() || header->data_type() != ZOT_DataType::u_integer ||
      (bits != 1 && bits != 8 && bits != 16 && bits != 32) || header->samples_per_pixel() != 1 ||
      !header->palette().empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJBIGEngine::initiate()");
    return false;
  }
  header_.encode_type(ZOT_EncodeType::raw());
  jbig_decoder_init(&context_, jbig_plane_mode_multi, jbig_decoder_version, jbig_decoder_revision,
                    sizeof context_);
  jbig_set_byte_input(&context_, next_byte, this);
  jbig_set_allocator(&context_, manager_allocate, manager());
  jbig_set_deallocator(&context_, manager_deallocate, manager());
  row_bytes_ = static_cast<uint32_t>(header->line_bytes());
  uint64_t block = row_bytes_;
  if (bits != 1 && !checked_mul(row_bytes_, header->height(), &block)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJBIGEngine::initiate()");
    return false;
  }
  const bool src_set = src_->block_bytes(row_bytes_);
  return dst_->block_bytes(static_cast<uint32_t>(block)) && src_set;
}

uint8_t ZOT_DecodeJBIGEngine::next_byte(jbig_decoder_context* context, void* user) {
  auto* engine = static_cast<ZOT_DecodeJBIGEngine*>(user);
  if (engine->unit_next_ == engine->unit_end_ && !engine->next_unit()) {
    jbig_set_error(context, jbig_error_input_ended);
    return 0;
  }
  return *engine->unit_next_++;
}

bool ZOT_DecodeJBIGEngine::next_unit() {
  unit_next_ = unit_end_ = nullptr;
  if (unit_held_) {
    unit_held_ = false;
    if (!src_->release_unit()) return false;
  }
  uint32_t length = 0;
  const uint8_t* unit = src_->get(&length);
  if (unit == nullptr) return false;
  unit_held_ = true;
  unit_next_ = unit;
  unit_end_ = unit + length;
  return length != 0;
}

bool ZOT_DecodeJBIGEngine::start() {
  started_ = true;
  if (jbig_read_header(&context_) == jbig_error_input_ended) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  ZOT_JBIGAttributes attributes;
  attributes.set_dl(context_.dl);
  attributes.set_d(context_.d);
  attributes.set_p(context_.p);
  attributes.set_l0(context_.l0);
  attributes.set_mx(context_.mx);
  attributes.set_my(context_.my);
  attributes.set_order(context_.order);
  attributes.set_options(context_.options);
  if (!attributes.is_valid() || context_.xd == 0 || context_.yd == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  const uint8_t p = context_.p;
  const uint8_t order_mask = p == 1 ? 0xFC : 0xFE;
  const uint8_t order_needed = p == 1 ? 0 : jbig_order_ileave;
  if (context_.dl != 0 || context_.d != 0 || context_.my != 0 || (context_.options & 0x97) != 0 ||
      (context_.order & order_mask) != order_needed) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  if (p > 32) {
    // More planes than the widest sample holds.
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  // The stream must describe this page: a line of XD pixels is copied into each row, and the planes
  // must be those the page's samples were chosen for.
  if (context_.xd != header_.width() || bits_for_planes(p) != header_.bits_per_sample()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_attribute, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  // A header of fewer lines than the strip leaves the strip's last rows without data. Only a NEWLEN,
  // the format's way of ending an image whose length was not known when its header was written, may
  // shorten an image later; those rows then stay white, with a warning.
  if (context_.yd < header_.height()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data,
               "ZOT_DecodeJBIGEngine::execute() - the stream holds fewer lines than the strip.");
    return false;
  }
  if (jbig_start(&context_) != jbig_ok) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeJBIGEngine::execute()");
    return false;
  }
  return true;
}

bool ZOT_DecodeJBIGEngine::decoder_done() const {
  return jbig_current_plane(&context_) >= jbig_planes(&context_);
}

bool ZOT_DecodeJBIGEngine::decode_plane_row(uint8_t* row) {
  if (decoder_done()) {
    // The stream's image (after a NEWLEN) has fewer lines than the page.
    std::memset(row, 0, row_bytes_);
    if (!short_reported_) {
      ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeJBIGEngine::execute()");
      short_reported_ = true;
    }
    return true;
  }
  return jbig_decode_line(&context_, row) == jbig_ok;
}

bool ZOT_DecodeJBIGEngine::decode_planes(uint8_t* image) {
  const uint32_t width = header_.width();
  const uint32_t height = header_.height();
  const uint16_t bits = header_.bits_per_sample();
  const uint32_t planes = context_.p;
  auto* line = static_cast<uint8_t*>(manager()->allocate((size_t{width} + 7) / 8));
  if (line == nullptr) return false;
  std::memset(image, 0, uint64_t{row_bytes_} * height);
  // Lines below the page are decoded into nothing while rows of the page still follow them in the
  // stream: the rest of a plane when planes come whole, the rest of a stripe when the planes of a
  // stripe follow each other. The work this may take is bounded: four times the page.
  const bool planes_within_stripe = (context_.order & jbig_order_smid) != 0;
  uint64_t skips_left = uint64_t{planes} * height * 4;
  bool ok = true;
  while (jbig_error(&context_) == jbig_ok && !decoder_done()) {
    const uint32_t k = jbig_current_plane(&context_);
    const uint32_t y = jbig_current_line(&context_);
    if (y >= height) {
      const bool rows_follow = k + 1 < planes && (!planes_within_stripe || y - y % context_.l0 < height);
      if (!rows_follow) break;
      if (skips_left-- == 0) {
        ok = false;
        break;
      }
      jbig_decode_line(&context_, nullptr);
      continue;
    }
    if (jbig_decode_line(&context_, line) != jbig_ok) break;
    uint8_t* row = image + uint64_t{y} * row_bytes_;
    const uint32_t shift = planes - 1 - k;
    if (bits == 8) {
      add_plane(line, width, static_cast<uint8_t>(1u << shift), row);
    } else if (bits == 16) {
      add_plane(line, width, static_cast<uint16_t>(1u << shift), reinterpret_cast<uint16_t*>(row));
    } else {
      add_plane(line, width, uint32_t{1} << shift, reinterpret_cast<uint32_t*>(row));
    }
  }
  manager()->deallocate(line);
  if (jbig_error(&context_) != jbig_ok || !ok) return false;
  if (decoder_done() && context_.yd < height) {
    ZOT_REPORT(manager(), ZOT_StatusCode::warning_corrupt_data, "ZOT_DecodeJBIGEngine::execute()");
  }
  return true;
}

bool ZOT_DecodeJBIGEngine::execute() {
  if (lines_done_ >= header_.height()) return false;
  if (!started_ && !start()) {
    lines_done_ = header_.height();
    return false;
  }
  uint8_t* block = dst_->get();
  if (block == nullptr) return false;
  bool decoded;
  if (header_.bits_per_sample() == 1) {
    ++lines_done_;
    decoded = decode_plane_row(block);
  } else {
    lines_done_ = header_.height();
    decoded = decode_planes(block);
  }
  if (!decoded) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_corrupt_data, "ZOT_DecodeJBIGEngine::execute()");
    lines_done_ = header_.height();
  }
  return dst_->release(dst_->block_bytes()) && decoded;
}

bool ZOT_DecodeJBIGEngine::on_end() {
  if (started_) jbig_finish(&context_);
  if (unit_held_ && src_ != nullptr) {
    src_->release_unit();
    unit_held_ = false;
  }
  return ZOT_ProcessEngine::on_end();
}

}  // namespace zot

// 4-bit to 8-bit widening through a 512-byte table.
#include "core/tiff/convertbits4to8.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Widens packed 4-bit samples to one byte each, two at a time. initiate() builds a table with a
// pair of output bytes for every possible input byte, and process_line() copies one pair for each
// source byte. The table belongs to the engine from initiate() until on_end().
bool ZOT_ConvertBits4To8Engine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_ConvertBits4To8Engine::initiate()");
    return false;
  }
  // Checked ahead of the base class, so a null header is reported here and never passed on.
  if (header == nullptr || !header->is_raw() || header->bits_per_sample() != 4) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ConvertBits4To8Engine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  header_.bits_per_sample(8);
  samples_ = uint64_t{header_.samples_per_pixel()} * header_.width();
  table_ = static_cast<uint8_t*>(manager()->allocate(512));
  if (table_ == nullptr) return false;
  // Palette indices must keep their value to find the same entry; other samples are scaled to the
  // full 8-bit range.
  const bool indices = !header_.palette().empty();
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t high = static_cast<uint8_t>(v >> 4);
    uint8_t low = static_cast<uint8_t>(v & 0xF);
    // The high half is the left sample and comes first. For v = 0x3C the pair is 0x33, 0xCC, as
    // times 17 repeats the digit and takes 15 to 255; with a palette it is 3, 12.
    table_[2 * v] = indices ? high : static_cast<uint8_t>(high * 17);
    table_[2 * v + 1] = indices ? low : static_cast<uint8_t>(low * 17);
  }
  return set_output_line();
}

bool ZOT_ConvertBits4To8Engine::on_end() {
  manager()->deallocate(table_);
  table_ = nullptr;
  return ZOT_ProcessLineToLineEngine::on_end();
}

bool ZOT_ConvertBits4To8Engine::process_line(const uint8_t* src, uint8_t* dst) {
  const uint64_t pairs = samples_ / 2;
  for (uint64_t i = 0; i < pairs; ++i) std::memcpy(dst + 2 * i, table_ + 2 * src[i], 2);
  // With an odd count the last source byte holds one sample, in its high half. For 5 samples, two
  // pairs fill dst[0] to dst[3] and dst[4] comes from src[2]; copying a pair here would write one
  // byte past the samples.
  if (samples_ % 2 != 0) dst[samples_ - 1] = table_[2 * src[pairs]];
  return true;
}

ZOT_Engine* ZOT_ConvertBits4To8::engine(ZOT_Engine* source) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ConvertBits4To8::engine()");
    return nullptr;
  }
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  ZOT_ConvertBits4To8Engine* e =
      proxy != nullptr ? create<ZOT_ConvertBits4To8Engine>(manager(), source->header(), reader, proxy)
                       : nullptr;
  return connect_engine(e, reader, proxy);
}

}  // namespace zot

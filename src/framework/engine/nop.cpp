// Pass-through and header-rewriting stages.
#include "framework/engine/nop.h"

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Copies units from a reader to a destination with their bytes unchanged, and can announce another
// header for them. The creators pair a reader with a new destination proxy, give both to the
// engine, and let connect_engine register the result or clean up when a step gave null. The
// destination takes its block size from the source, so this is set only after both halves are
// initiated.
bool ZOT_NopEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_NopEngine::initiate()");
    return false;
  }
  return ZOT_ProcessEngine::initiate(header, src, dst) && dst_->block_bytes(src_->block_bytes());
}

bool ZOT_NopEngine::execute() {
  // The place is obtained before reading because the reader writes straight into it.
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  uint32_t length = 0;
  if (!src_->get(out, &length)) {
    // Gives the place back with length 0, so a failed read delivers no bytes.
    dst_->release(0);
    return false;
  }
  // Kept in a variable so that both units are released even when one release fails.
  bool in_released = src_->release_unit();
  return dst_->release(length) && in_released;
}

bool ZOT_RewriteHeaderEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                       const ZOT_Header* new_header) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_RewriteHeaderEngine::initiate()");
    return false;
  }
  if (new_header == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_RewriteHeaderEngine::initiate()");
    return false;
  }
  // Runs with the old header, since that is the one describing the input.
  if (!ZOT_NopEngine::initiate(header, src, dst)) return false;
  // For raw data both sides switch to the new line length: a header with 300-byte lines makes
  // units of 300 bytes, whatever the old line was. Otherwise the source's block size stays.
  if (new_header->is_raw()) {
    uint32_t line = static_cast<uint32_t>(new_header->line_bytes());
    if (!src_->block_bytes(line) || !dst_->block_bytes(line)) return false;
  }
  return header_.assign(*new_header);
}

ZOT_Engine* ZOT_Nop::engine(const ZOT_Header* header, ZOT_SrcBuffer* reader) {
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_NopEngine* e = proxy != nullptr ? create<ZOT_NopEngine>(manager(), header, reader, proxy) : nullptr;
  return connect_engine(e, reader, proxy);
}

ZOT_Engine* ZOT_RewriteHeader::engine(ZOT_Engine* source, const ZOT_Header* new_header) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_RewriteHeader::engine()");
    return nullptr;
  }
  ZOT_SrcBuffer* reader = source->src_buffer();
  // A missing reader or proxy leaves the engine null, and connect_engine then releases whichever
  // buffer does exist.
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  ZOT_RewriteHeaderEngine* e =
      proxy != nullptr ? create<ZOT_RewriteHeaderEngine>(manager(), source->header(), reader, proxy, new_header)
                       : nullptr;
  return connect_engine(e, reader, proxy);
}

}  // namespace zot

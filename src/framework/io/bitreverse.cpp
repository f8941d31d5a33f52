// Block-wise bit reversal.
#include "framework/io/bitreverse.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Copies each source block to the destination and reverses the bits of every byte there. The
// destination takes the source's block size once both halves are initiated, so input and output
// units match. The creator connects the source's reader to a new proxy and leaves registration and
// cleanup to connect_engine.
bool ZOT_BitReverseEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_BitReverseEngine::initiate()");
    return false;
  }
  return ZOT_ProcessEngine::initiate(header, src, dst) && dst_->block_bytes(src_->block_bytes());
}

bool ZOT_BitReverseEngine::execute() {
  uint8_t* out = dst_->get();
  // Leaves before any input has been taken.
  if (out == nullptr) return false;
  uint32_t n = 0;
  const uint8_t* in = src_->get(&n);
  if (in == nullptr) {
    dst_->release(0);
    return false;
  }
  std::memcpy(out, in, n);
  // Works on the copy because the source block is read-only: input bytes 0x01 0x0F leave as 0x80
  // 0xF0, with n still 2.
  reverse_bits(out, n);
  // Released separately so that a failure here does not keep the output unit from being released.
  bool in_released = src_->release_unit();
  return dst_->release(n) && in_released;
}

ZOT_Engine* ZOT_BitReverse::engine(ZOT_Engine* source) {
  if (source == nullptr || source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_BitReverse::engine()");
    return nullptr;
  }
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  ZOT_BitReverseEngine* e =
      proxy != nullptr ? create<ZOT_BitReverseEngine>(manager(), source->header(), reader, proxy) : nullptr;
  return connect_engine(e, reader, proxy);
}

}  // namespace zot

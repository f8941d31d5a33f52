// The Deflate creator; the engine lives beside zlib in wrapper/z.
#include "core/flate/decodeflate.h"

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"
#include "wrapper/z/decodeflateengine.h"

namespace zot {

// Links a zlib decoding engine onto the chain: the source's buffer is its input and a new proxy
// its output. A null at one step skips the later ones, and connect_engine is still called with
// whatever was made.
ZOT_Engine* ZOT_DecodeFlate::engine(ZOT_Engine* source) {
  ZOT_Engine* result = nullptr;
  if (!needs_engine(source, ZOT_EncodeType::raw(), "ZOT_DecodeFlate::engine()", result)) return result;
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager()->create_dst_buffer_proxy() : nullptr;
  auto* e = proxy != nullptr ? create<ZOT_DecodeFlateEngine>(manager(), source->header(), reader, proxy) : nullptr;
  return connect_engine(e, reader, proxy);
}

}  // namespace zot

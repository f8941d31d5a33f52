// The connect step every building creator shares: a reader on the source, a destination proxy, the
// engine made and initiated with (source header, reader, proxy, args...), then registered.
#pragma once

#include <utility>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/engine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

// The new engine, or null after a report (the reader and the proxy are released then). The caller has
// checked that src and its header exist.
template <class Engine, class... Args>
ZOT_Engine* append_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, Args&&... args) {
  ZOT_Manager* m = creator.manager();
  ZOT_SrcBuffer* reader = src->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? m->create_dst_buffer_proxy() : nullptr;
  Engine* e = proxy != nullptr ? create<Engine>(m, src->header(), reader, proxy, std::forward<Args>(args)...)
                               : nullptr;
  return creator.connect_engine(e, reader, proxy);
}

}  // namespace zot

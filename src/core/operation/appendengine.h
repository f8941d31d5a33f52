// The step every operation's creator ends with: a reader on the source, a destination proxy, the new
// engine made and initiated over them, and the connect step.
#pragma once

#include <utility>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/engine/enginecreator.h"
#include "framework/manager/manager.h"

namespace zot {

// Engine E initiated with (source header, reader, proxy, args...) and connected; null when any step
// failed, with everything taken for it given back. The caller has checked the source and its header.
template <class E, class... Args>
ZOT_Engine* append_engine(ZOT_EngineCreator& creator, ZOT_Engine* source, Args&&... args) {
  ZOT_Manager* manager = creator.manager();
  ZOT_SrcBuffer* reader = source->src_buffer();
  ZOT_DstBufferProxy* proxy = reader != nullptr ? manager->create_dst_buffer_proxy() : nullptr;
  E* engine = proxy != nullptr
                  ? create<E>(manager, source->header(), reader, proxy, std::forward<Args>(args)...)
                  : nullptr;
  return creator.connect_engine(engine, reader, proxy);
}

// True when there is a source engine with a header.
inline bool has_header(ZOT_Engine* source) {
  return source != nullptr && source->header() != nullptr;
}

}  // namespace zot

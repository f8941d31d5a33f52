// The base of the channel-merging engines: several sources of one size and sample format, read line by
// line, give one interleaved image whose pixels hold every source's samples in source order.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/operation/appendengine.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_MergeChannelEngine : public ZOT_MultiInputProcessEngine {
 public:
  using ZOT_MultiInputProcessEngine::ZOT_MultiInputProcessEngine;

  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst, const ZOT_ColorType* colour);
  bool execute() override;
  bool on_end() override;

 protected:
  // Builds the output line from one line of every source (in lines_, in source order).
  virtual void merge_line(uint8_t* out) = 0;

  uint16_t bits_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t lines_done_ = 0;
  uint32_t line_bytes_ = 0;
  // The source lines of the current step, one per source, in manager memory.
  const uint8_t** lines_ = nullptr;
};

// True (after a report with `text`) when an entry of the vector is null.
bool has_null_source(ZOT_Manager* manager, const ZOT_Vector<ZOT_Engine*>& sources, const char* text);

// Makes a reader on every source and Engine over (headers, readers, proxy, colour), and registers it.
// A source without a header is reported with `text`.
template <class Engine>
ZOT_Engine* append_merge_engine(ZOT_EngineCreator& creator, const ZOT_Vector<ZOT_Engine*>& sources,
                                const ZOT_ColorType* colour, const char* text) {
  ZOT_Manager* m = creator.manager();
  ZOT_Vector<const ZOT_Header*> headers(m);
  ZOT_Vector<ZOT_SrcBuffer*> readers(m);
  bool made = headers.reserve(sources.size()) && readers.reserve(sources.size());
  for (std::size_t i = 0; made && i < sources.size(); ++i) {
    const ZOT_Header* h = sources[i]->header();
    if (h == nullptr) {
      ZOT_REPORT(m, ZOT_StatusCode::error_invalid_argument, text);
      made = false;
      break;
    }
    ZOT_SrcBuffer* reader = sources[i]->src_buffer();
    made = reader != nullptr && readers.push_back(reader) && headers.push_back(h);
  }
  ZOT_DstBufferProxy* proxy = made ? m->create_dst_buffer_proxy() : nullptr;
  Engine* e = proxy != nullptr ? create<Engine>(m, headers, readers, proxy, colour) : nullptr;
  return creator.connect_engines(e, readers, proxy);
}

}  // namespace zot

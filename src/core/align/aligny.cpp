// Joining raw strips.
#include "core/align/aligny.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Stacks the inputs top to bottom: widths must all equal the first one's, and the output height is
// the sum of theirs, so heights 2, 0 and 3 give 5.
bool ZOT_AlignYEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_AlignYEngine::initiate()");
    return false;
  }
  if (!ZOT_AlignEngine::initiate(headers, srcs, dst)) return false;
  uint64_t height = 0;
  for (const ZOT_Header* h : headers) {
    if (h->width() != headers[0]->width() || !checked_add(height, h->height(), &height)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_AlignYEngine::initiate()");
      return false;
    }
  }
  // Both sides work in blocks of one row, which lets execute() copy a row with a single get and
  // release on each side.
  for (std::size_t i = 0; i < inputs(); ++i) {
    if (!src(i)->block_bytes(static_cast<uint32_t>(input_header(i)->line_bytes()))) return false;
  }
  header_.height(static_cast<uint32_t>(height));
  line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  rows_ = input_header(0)->height();
  return dst_->block_bytes(line_bytes_);
}

// Moves on to the next input once the current one's rows are used up; false means the last is
// exhausted. It loops because an input may have no rows: with heights 2, 0 and 3, after two rows
// it passes over the second input and stops at the third.
bool ZOT_AlignYEngine::current_input() {
  while (taken_ >= rows_) {
    if (input_ + 1 >= inputs()) return false;
    ++input_;
    rows_ = input_header(input_)->height();
    taken_ = 0;
  }
  return true;
}

// Produces one output row per call, and returns false once the full height is made or a buffer
// fails.
bool ZOT_AlignYEngine::execute() {
  if (produced_ >= header_.height() || !current_input()) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  ZOT_SrcBuffer* in = src(input_);
  const uint8_t* line = in->get();
  // The output block is already held at this point, so it is given back with zero bytes before
  // failing.
  if (line == nullptr) {
    dst_->release(0);
    return false;
  }
  std::memcpy(out, line, line_bytes_);
  // The result is kept for later so that the output row is still released when releasing the input
  // fails.
  bool in_released = in->release_unit();
  ++taken_;
  ++produced_;
  return dst_->release(line_bytes_) && in_released;
}

// Returns true only when there are at least two sources to join, with headers and buffers in
// source order. False has two meanings told apart by *result: a lone valid source is passed
// through there, and null marks a failure.
bool collect_inputs(ZOT_Manager* manager, const ZOT_Vector<ZOT_Engine*>& sources, const char* text,
                    ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                    ZOT_Engine** result) {
  *result = nullptr;
  if (sources.empty()) {
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  if (sources.size() == 1) {
    if (sources[0] == nullptr || sources[0]->header() == nullptr) {
      ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
      return false;
    }
    *result = sources[0];
    return false;
  }
  // Buffers already obtained are released here: if the third source is null, the first two buffers
  // go back.
  auto fail = [&] {
    for (ZOT_SrcBuffer* s : srcs) s->release();
    srcs.clear();
    ZOT_REPORT(manager, ZOT_StatusCode::error_invalid_argument, text);
    return false;
  };
  // Reserving comes before any buffer is requested, so a failure here leaves nothing to release.
  if (!headers.reserve(sources.size()) || !srcs.reserve(sources.size())) return false;
  for (ZOT_Engine* e : sources) {
    const ZOT_Header* h = e != nullptr ? e->header() : nullptr;
    ZOT_SrcBuffer* s = h != nullptr ? e->src_buffer() : nullptr;
    if (s == nullptr) return fail();
    headers.push_back(h);
    srcs.push_back(s);
  }
  return true;
}

ZOT_Engine* ZOT_AlignY::engine(const ZOT_Vector<ZOT_Engine*>& sources) {
  ZOT_Vector<const ZOT_Header*> headers(manager());
  ZOT_Vector<ZOT_SrcBuffer*> srcs(manager());
  ZOT_Engine* single = nullptr;
  // On false, single is either the only source, returned unchanged, or null after a failure.
  if (!collect_inputs(manager(), sources, "ZOT_AlignY::engine()", headers, srcs, &single)) return single;
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_AlignYEngine* e =
      proxy != nullptr ? create<ZOT_AlignYEngine>(manager(), headers, srcs, proxy) : nullptr;
  return connect_engines(e, srcs, proxy);
}

}  // namespace zot

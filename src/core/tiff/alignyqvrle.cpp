// Joining run-length strips: each strip's lines are a byte stream of self-delimited lines, so the
// strips' streams are copied one after the other.
#include "core/tiff/alignyqvrle.h"

#include <cstring>

#include "core/align/aligny.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"
#include "lib/qvrle/qvrle.h"

namespace zot {

// Joins the run-length streams of several strips into one by copying their pieces unchanged, input
// after input. initiate() accepts only inputs whose lines can stand in one image and gives the
// output header the summed height. execute() then drains the input numbered input_ and steps to
// the next when it runs dry, so the order of the sources is the order of the lines.
bool ZOT_AlignYQVRLEEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                     ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_AlignYQVRLEEngine::initiate()");
    return false;
  }
  if (!ZOT_MultiInputProcessEngine::initiate(headers, srcs, dst)) return false;
  uint64_t height = 0;
  bool fits = true;
  for (std::size_t i = 0; fits && i < headers.size(); ++i) {
    const ZOT_Header* h = headers[i];
    fits = h->encode_type() == ZOT_EncodeType::qv_rle() && h->data_type() == ZOT_DataType::u_integer &&
           h->bits_per_sample() == 1 && checked_add(height, h->height(), &height);
    // Comparing each input with the one before is enough, since equality carries along the chain
    // to all of them.
    if (fits && i > 0)
      fits = h->width() == headers[i - 1]->width() && h->palette() == headers[i - 1]->palette();
  }
  if (!fits) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_AlignYQVRLEEngine::initiate()");
    return false;
  }
  header_.height(static_cast<uint32_t>(height));
  inputs_ = static_cast<uint32_t>(inputs());
  // Sources and destination get the same unit, which is what lets execute() copy a piece into an
  // output block without splitting it.
  const uint32_t unit = qvrle_line_bytes(header_.width());
  for (std::size_t i = 0; i < inputs(); ++i) {
    if (!src(i)->block_bytes(unit)) return false;
  }
  return dst_->block_bytes(unit);
}

bool ZOT_AlignYQVRLEEngine::execute() {
  if (input_ >= inputs_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  ZOT_SrcBuffer* in = src(input_);
  uint32_t length = 0;
  const uint8_t* piece = in->get(&length);
  if (piece == nullptr || length == 0) {
    // A piece that is present but empty still has to be released; a null one leaves nothing to
    // give back.
    if (piece != nullptr) in->release_unit();
    ++input_;
    // The output block goes back empty first, whichever way the step ends. With two inputs, the
    // end of the first makes input_ 1 and the engine goes on; the end of the second makes it 2 and
    // the engine stops.
    return dst_->release(0) && input_ < inputs_;
  }
  std::memcpy(out, piece, length);
  // Released in a statement of its own so that a failed output release cannot skip it.
  bool in_released = in->release_unit();
  return dst_->release(length) && in_released;
}

ZOT_Engine* ZOT_AlignYQVRLE::engine(const ZOT_Vector<ZOT_Engine*>& sources) {
  ZOT_Vector<const ZOT_Header*> headers(manager());
  ZOT_Vector<ZOT_SrcBuffer*> srcs(manager());
  ZOT_Engine* single = nullptr;
  // On false no joining engine is built, and the result is whatever was put into single, or null
  // if nothing was.
  if (!collect_inputs(manager(), sources, "ZOT_AlignYQVRLE::engine()", headers, srcs, &single)) return single;
  ZOT_DstBufferProxy* proxy = manager()->create_dst_buffer_proxy();
  ZOT_AlignYQVRLEEngine* e =
      proxy != nullptr ? create<ZOT_AlignYQVRLEEngine>(manager(), headers, srcs, proxy) : nullptr;
  return connect_engines(e, srcs, proxy);
}

}  // namespace zot

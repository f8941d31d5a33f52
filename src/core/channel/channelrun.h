// What the several-channel selections share: the argument test, the output header and the creator step.
#pragma once

#include <cstdint>

#include "core/operation/appendengine.h"
#include "framework/manager/manager.h"

namespace zot {

// The run lies inside the source's channels, is not empty, and (but for count 2, which always gives
// colour type unknown) has a colour of count channels.
inline bool is_channel_run(uint16_t channels, uint16_t first, uint16_t count, const ZOT_ColorType* colour) {
  if (count == 0 || uint32_t{first} + count > channels) return false;
  return count == 2 || (colour != nullptr && colour->channels() == count);
}

// The output header of a run of count channels.
inline void describe_channel_run(ZOT_Header& header, uint16_t count, const ZOT_ColorType* colour) {
  header.samples_per_pixel(count);
  header.color_type(count == 2 ? ZOT_ColorType::unknown() : colour);
}

// The creator step: the source itself when the run is the whole pixel (or the pixel has one channel),
// otherwise a new Engine.
template <class Engine>
ZOT_Engine* append_channel_run(ZOT_EngineCreator& creator, ZOT_Engine* src, uint16_t first, uint16_t count,
                               const ZOT_ColorType* colour, const char* text) {
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(creator.manager(), ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  const ZOT_Header* h = src->header();
  if (h->samples_per_pixel() == 1 || (first == 0 && count == h->samples_per_pixel())) return src;
  return append_engine<Engine>(creator, src, first, count, colour);
}

}  // namespace zot

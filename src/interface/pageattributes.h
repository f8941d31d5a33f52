// The attributes of one page of the open file as the caller shows them: format, compression, colour,
// Software text, resolutions and pixel size after the caller's rotation and the page's Orientation.
#pragma once

#include <cstdint>

#include "zot_interface.h"

namespace zot {

class ZOT_EncodeType;
class ZOT_ColorType;

// The small numbers the caller's string tables are indexed by.
uint32_t compression_code(const ZOT_EncodeType* type);
uint32_t color_code(const ZOT_ColorType* type, uint16_t bits_per_sample);

ZOTIFResult get_page_attributes(ZOTIFThreadContext* context);

}  // namespace zot

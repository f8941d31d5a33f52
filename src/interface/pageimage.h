// A page of the open file as a BMP file image sized for the caller (screen, thumbnail or printer page),
// and the one way back for its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zot_interface.h"

namespace zot {

ZOTIFResult create_page_image(ZOTIFThreadContext* context);
ZOTIFResult delete_page_image(ZOTBytes** bytes);

// A seam for tests, reached through the static library only (the shared library exports nothing but
// the interface): the largest image block the export may take for its caller; a larger one is refused
// as if memory had run out, so that the out-of-memory return can be reached on any machine.
struct PageImageHooks {
  std::size_t byte_limit = SIZE_MAX;
};
PageImageHooks& page_image_hooks();

}  // namespace zot

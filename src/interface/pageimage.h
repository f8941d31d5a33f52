// A page of the open file as a BMP file image sized for the caller (screen, thumbnail or printer page),
// and the one way back for its bytes.
#pragma once

#include "zot_interface.h"

namespace zot {

ZOTIFResult create_page_image(ZOTIFThreadContext* context);
ZOTIFResult delete_page_image(ZOTBytes** bytes);

}  // namespace zot

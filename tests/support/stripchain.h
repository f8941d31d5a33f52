// The chain of storages the TIFF reader puts over one strip of a page: a move-in-move-out reader on the
// page's shared (mutex) storage seeked to the strip, a window of the strip's length, an optional bit
// reversal and a buffer on top. The builder's holds on the inner storages are released as it goes.
#pragma once

#include <cstdint>

#include "framework/io/inputstoragebuffer.h"

namespace zot::test {

// Null when a step failed (what was built is released; the manager holds the report).
ZOT_InputStorageBuffer* strip_storage(ZOT_Manager* manager, ZOT_InputStorage* shared, int64_t offset,
                                      int64_t length, bool reverse_bits, int64_t capacity);

}  // namespace zot::test

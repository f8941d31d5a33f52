// Building the BMP writing stage.
#include "core/bmp/writebmp.h"

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Builds the BMP writing engine on a source's reader, or works out the file size alone. Both
// operations of ZOT_WriteBMP pass through accepts() first, so they refuse the same sources and
// options. The size then comes from the engine class's layout calculation and takes no reader; the
// engine path takes the reader and hands it to ZOT_WriteBMPRaw, which connects it with no
// destination buffer, since the output goes to the storage.
ZOT_Engine* ZOT_WriteBMPRaw::engine(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                                    const ZOT_WriteBMPOption* option) {
  auto* e = create<ZOT_WriteBMPRawEngine>(manager(), header, src, storage, option);
  return connect_engine(e, src, nullptr);
}

bool ZOT_WriteBMP::accepts(ZOT_Engine* source, const ZOT_WriteBMPOption* option) {
  if (source == nullptr || option == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteBMP::engine()");
    return false;
  }
  if (option->compression != 0) {
    bool known = option->compression <= 5;
    ZOT_REPORT(manager(), known ? ZOT_StatusCode::error_unsupported : ZOT_StatusCode::error_invalid_argument,
               "ZOT_WriteBMP::engine()");
    return false;
  }
  return true;
}

uint32_t ZOT_WriteBMP::file_size(ZOT_Engine* source, const ZOT_WriteBMPOption* option) {
  if (!accepts(source, option)) return 0;
  // accepts() does not look at the header, and the layout call below dereferences it.
  if (source->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteBMP::file_size()");
    return 0;
  }
  ZOT_DIBLayout layout;
  const bool known = ZOT_WriteBMPRawEngine::layout(manager(), *source->header(), *option, true,
                                                   "ZOT_WriteBMPRawEngine::initiate()", &layout);
  // No file image has size 0, so 0 can stand for failure.
  return known ? layout.file_size : 0;
}

ZOT_Engine* ZOT_WriteBMP::engine(ZOT_Engine* source, ZOT_OutputStorage* storage,
                                 const ZOT_WriteBMPOption* option) {
  if (!accepts(source, option)) return nullptr;
  ZOT_SrcBuffer* reader = source->src_buffer();
  if (reader == nullptr) return nullptr;
  return ZOT_WriteBMPRaw(manager()).engine(source->header(), reader, storage, option);
}

}  // namespace zot

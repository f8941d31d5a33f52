// Fuzz target: a byte buffer opened as a TIFF file through the exported interface, every page described
// and rendered into a small box (page and thumbnail requests, one of them turned), then closed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zot_interface.h"

namespace {

void render(ZOTIFThreadContext* context, uint32_t kind, uint32_t page, uint32_t rotation) {
  CIVRequest* r = context->request;
  r->kind = kind;
  r->attributes.page = page;
  r->attributes.rotation = rotation;
  r->box_width = 48;
  r->box_height = 64;
  r->use_geometry = 0;
  r->size_mode = 0;
  r->scale = 1.0;
  r->image_bytes = nullptr;
  if (ZOTIFThreadCreateImage(context) == ZOTIF_OK) {
    // The caller reads the image up to the size its own header gives.
    const ZOTBytes* b = r->image_bytes;
    if (b == nullptr || r->image_size < 54 || b[0] != 'B' || b[1] != 'M') __builtin_trap();
    const uint32_t size = b[2] | b[3] << 8 | b[4] << 16 | uint32_t{b[5]} << 24;
    if (size != r->image_size) __builtin_trap();
    ZOTIFThreadDeleteZOTBytes(&r->image_bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz.tif", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "/proc/self/fd/%d", fd);
  if (ZOTIFThreadFileOpen(&context) == ZOTIF_OK) {
    const uint32_t pages = request.page_count < 4 ? request.page_count : 4;
    for (uint32_t page = 1; page <= pages; ++page) {
      request.kind = CIVREQ_ATTRIBUTES;
      request.attributes.page = page;
      request.attributes.rotation = 0;
      if (ZOTIFThreadGetAtt(&context) != ZOTIF_OK) break;
      render(&context, CIVREQ_PAGE_IMAGE, page, 0);
      render(&context, CIVREQ_THUMBNAIL, page, 90);
    }
  }
  ZOTIFThreadFileClose(&context);
  close(fd);
  return 0;
}

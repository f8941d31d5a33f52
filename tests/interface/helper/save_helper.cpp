// A caller of the exported interface for the tests that must run as a user other than root: opens a
// file, saves it with every page turned by 90 degrees, then asks for the first page's image, and prints
// the three results as "open=N save=N render=N".
// Usage: save_helper FILE [DESTINATION]   (without a destination the file is saved in place)
#include <cstdio>
#include <cstring>
#include <vector>

#include "zot_interface.h"

namespace {

bool copy_path(char (&to)[260], const char* from) {
  std::memset(to, 0, sizeof to);
  if (std::strlen(from) >= sizeof to) return false;
  std::memcpy(to, from, std::strlen(from));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: save_helper FILE [DESTINATION]\n");
    return 2;
  }
  ZOTIFThreadContext context{};
  static CIVRequest request{};
  context.request = &request;
  request.kind = CIVREQ_OPEN;
  if (!copy_path(request.source_path, argv[1])) return 2;
  const ZOTIFResult opened = ZOTIFThreadFileOpen(&context);
  ZOTIFResult saved = ZOTIF_ERROR, rendered = ZOTIF_ERROR;
  if (opened == ZOTIF_OK) {
    std::vector<uint32_t> rotations(request.page_count, 90);
    request.kind = CIVREQ_SAVE;
    request.rotations = rotations.data();
    if (!copy_path(request.destination_path, argc > 2 ? argv[2] : "")) return 2;
    saved = ZOTIFThreadFileSave(&context);
    request.rotations = nullptr;
    request.kind = CIVREQ_PAGE_IMAGE;
    request.attributes.page = 1;
    request.attributes.rotation = 0;
    request.size_mode = 1;
    request.scale = 1.0;
    request.image_bytes = nullptr;
    rendered = ZOTIFThreadCreateImage(&context);
    if (request.image_bytes != nullptr) ZOTIFThreadDeleteZOTBytes(&request.image_bytes);
    ZOTIFThreadFileClose(&context);
  }
  std::printf("open=%d save=%d render=%d\n", opened, saved, rendered);
  return 0;
}

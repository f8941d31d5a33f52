// Page images through the exported interface beside vipsthumbnail and ImageMagick's convert -thumbnail,
// in one run: for ten-page A4 300 dpi documents (G4, LZW RGB, Deflate gray, made by tiffcp from pages
// Pillow draws), the time to open the document and render every page fitted to 1000 x 1400, and to
// render every page as a 128 x 128 thumbnail. The peers run as subprocesses over all ten pages in one
// call each (their start-up included, as a user would meet it); the best of several runs is shown.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/best_of.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::best_of;
using zot::bench::Clock;
using zot::bench::milliseconds_since;

// Opens the document, renders every page (kind 5 fitted into the box, or kind 4 thumbnails), closes it.
double ours(const std::string& path, uint32_t kind, uint32_t box_width, uint32_t box_height) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  const auto start = Clock::now();
  std::snprintf(request.source_path, sizeof request.source_path, "%s", path.c_str());
  if (ZOTIFThreadFileOpen(&context) != ZOTIF_OK) return -1;
  for (uint32_t page = 1; page <= request.page_count; ++page) {
    request.kind = kind;
    request.attributes.page = page;
    request.attributes.rotation = 0;
    request.box_width = box_width;
    request.box_height = box_height;
    request.use_geometry = 0;
    request.size_mode = 0;
    request.scale = 1.0;
    if (ZOTIFThreadCreateImage(&context) != ZOTIF_OK) return -1;
    ZOTIFThreadDeleteZOTBytes(&request.image_bytes);
  }
  ZOTIFThreadFileClose(&context);
  return milliseconds_since(start);
}

double subprocess(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  if (zot::test::run_tool(args) != 0) return -1;
  return milliseconds_since(start);
}

double vips(const std::string& path, const std::string& out, uint32_t w, uint32_t h) {
  std::vector<std::string> args = {"vipsthumbnail"};
  for (int page = 0; page < 10; ++page) args.push_back(path + "[page=" + std::to_string(page) + "]");
  args.insert(args.end(),
              {"--size", std::to_string(w) + "x" + std::to_string(h), "-o", out + "/vips-%s.ppm"});
  return subprocess(args);
}

double magick(const std::string& path, const std::string& out, uint32_t w, uint32_t h) {
  return subprocess(
      {"convert", path, "-thumbnail", std::to_string(w) + "x" + std::to_string(h), out + "/im-%d.bmp"});
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  char folder[] = "/tmp/zot-bench-pagesXXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string dir = folder;
  if (zot::test::run_tool(
          {"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_documents.py", dir}) != 0) {
    std::fprintf(stderr, "could not make the documents (python3 with Pillow and tiffcp are needed)\n");
    return 1;
  }
  const bool have_vips = zot::test::tool_available("vipsthumbnail");
  const bool have_magick = zot::test::tool_available("convert");
  std::printf("%-18s %-10s %10s %12s %12s %10s %10s\n", "document", "request", "zot ms", "vips ms",
              "magick ms", "vips/zot", "magick/zot");
  struct Mode {
    const char* name;
    uint32_t kind, w, h;
  } modes[] = {{"1000x1400", CIVREQ_PAGE_IMAGE, 1000, 1400}, {"128x128", CIVREQ_THUMBNAIL, 128, 128}};
  bool faster = true;
  for (const char* doc : {"g4.tif", "lzw-rgb.tif", "deflate-gray.tif"}) {
    const std::string path = dir + "/" + doc;
    for (const Mode& m : modes) {
      const double z = best_of(runs, [&] { return ours(path, m.kind, m.w, m.h); });
      const double v = have_vips ? best_of(runs, [&] { return vips(path, dir, m.w, m.h); }) : -1;
      const double i = have_magick ? best_of(runs, [&] { return magick(path, dir, m.w, m.h); }) : -1;
      std::printf("%-18s %-10s %10.1f %12.1f %12.1f %10.2f %10.2f\n", doc, m.name, z, v, i,
                  v > 0 ? v / z : 0.0, i > 0 ? i / z : 0.0);
      faster = faster && z > 0 && (v < 0 || z < v) && (i < 0 || z < i);
    }
  }
  std::printf("%s\n", faster ? "faster than both peers on every document" : "not faster everywhere");
  zot::test::run_tool({"rm", "-rf", dir});
  return 0;
}

// The save through the exported interface on ten-page A4 300 dpi documents (G4, LZW RGB, Deflate gray
// and planar LZW RGB, made by tiffcp from pages Pillow draws), saved under a new name with every page
// turned by 90 degrees: the whole save, the same save without reading the copy back against the open
// file, and that read-back alone (what the check costs). Beside it libtiff copies the same pages strip
// by strip without decoding (TIFFReadRawStrip / TIFFWriteRawStrip with the page's tags), flushed to the
// device as the save is. Each figure is the best of several runs.
// Usage: bench_save [RUNS] [FOLDER]   (the documents are made in a new folder inside FOLDER, /tmp by
// default; a memory filesystem such as /dev/shm leaves the device out of the figures)
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/tiff/tiffpagecheck.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/filesave.h"
#include "support/best_of.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::best_of;
using zot::bench::Clock;
using zot::bench::milliseconds_since;

// Opens `path`, saves it as `out` with every page turned by 90 degrees (timed) and closes it; the
// save's time, or -1 when a step failed.
double save(const std::string& path, const std::string& out, bool check) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", path.c_str());
  if (ZOTIFThreadFileOpen(&context) != ZOTIF_OK) return -1;
  std::vector<uint32_t> rotations(request.page_count, 90);
  request.kind = CIVREQ_SAVE;
  request.rotations = rotations.data();
  std::snprintf(request.destination_path, sizeof request.destination_path, "%s", out.c_str());
  zot::save_hooks().check = check;
  const auto start = Clock::now();
  const ZOTIFResult r = ZOTIFThreadFileSave(&context);
  const double ms = milliseconds_since(start);
  zot::save_hooks().check = true;
  ZOTIFThreadFileClose(&context);
  return r == ZOTIF_OK ? ms : -1;
}

// The read-back of a saved copy against its source, every page, as the save makes it.
double check(const std::string& path, const std::string& copy) {
  zot::ZOT_DefaultManager m;
  auto* a = zot::ZOT_FileInputStorage::create(&m, path.c_str());
  auto* b = zot::ZOT_FileInputStorage::create(&m, copy.c_str());
  if (a == nullptr || b == nullptr) return -1;
  const auto start = Clock::now();
  zot::ZOT_TIFFPageCheck pages(&m);
  bool same = true;
  // Every page of the documents had Orientation 1 and was turned by 90 degrees: 6.
  for (uint32_t page = 0; same && page < 10; ++page) same = pages.same_page(a, b, page, 6);
  const double ms = milliseconds_since(start);
  a->release();
  b->release();
  m.finish();
  return same ? ms : -1;
}

// libtiff's copy of every page, strips as they are coded, with the tags the pages have.
double libtiff_copy(const std::string& path, const std::string& out) {
  const auto start = Clock::now();
  TIFF* in = TIFFOpen(path.c_str(), "r");
  TIFF* to = TIFFOpen(out.c_str(), "w");
  if (in == nullptr || to == nullptr) return -1;
  std::vector<uint8_t> strip;
  bool ok = true;
  do {
    uint32_t u32 = 0;
    for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
      if (TIFFGetField(in, tag, &u32)) TIFFSetField(to, tag, u32);
    }
    uint16_t u16 = 0;
    for (ttag_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
          TIFFTAG_PLANARCONFIG, TIFFTAG_PREDICTOR, TIFFTAG_FILLORDER, TIFFTAG_RESOLUTIONUNIT}) {
      if (TIFFGetField(in, tag, &u16)) TIFFSetField(to, tag, u16);
    }
    TIFFSetField(to, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    float f = 0;
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
      if (TIFFGetField(in, tag, &f)) TIFFSetField(to, tag, f);
    }
    const uint32_t strips = TIFFNumberOfStrips(in);
    for (uint32_t s = 0; ok && s < strips; ++s) {
      const uint64_t n = TIFFGetStrileByteCount(in, s);
      strip.resize(static_cast<std::size_t>(n));
      ok = TIFFReadRawStrip(in, s, strip.data(), static_cast<tmsize_t>(n)) == static_cast<tmsize_t>(n) &&
           TIFFWriteRawStrip(to, s, strip.data(), static_cast<tmsize_t>(n)) == static_cast<tmsize_t>(n);
    }
    ok = ok && TIFFWriteDirectory(to);
  } while (ok && TIFFReadDirectory(in));
  TIFFClose(in);
  TIFFClose(to);
  const int fd = ::open(out.c_str(), O_RDONLY);
  ok = ok && fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? milliseconds_since(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  std::string pattern = base + "/zot-bench-saveXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dir = pattern;
  if (zot::test::run_tool(
          {"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_documents.py", dir}) != 0) {
    std::fprintf(stderr, "could not make the documents (python3 with Pillow and tiffcp are needed)\n");
    return 1;
  }
  TIFFSetWarningHandler(nullptr);
  std::printf("documents in %s, best of %d\n", dir.c_str(), runs);
  std::printf("%-20s %14s %14s %10s %8s %14s\n", "document", "unchecked ms", "checked ms", "check ms",
              "check", "libtiff ms");
  for (const char* doc : {"g4.tif", "lzw-rgb.tif", "deflate-gray.tif", "lzw-rgb-planar.tif"}) {
    const std::string path = dir + "/" + doc, out = dir + "/saved.tif", peer = dir + "/libtiff.tif";
    const double unchecked = best_of(runs, [&] { return save(path, out, false); });
    const double checked = best_of(runs, [&] { return save(path, out, true); });
    const double alone = best_of(runs, [&] { return check(path, out); });
    const double libtiff = best_of(runs, [&] { return libtiff_copy(path, peer); });
    std::printf("%-20s %14.1f %14.1f %10.1f %7.0f%% %14.1f\n", doc, unchecked, checked, alone,
                unchecked > 0 ? 100.0 * (checked - unchecked) / unchecked : 0.0, libtiff);
  }
  zot::test::run_tool({"rm", "-rf", dir});
  return 0;
}

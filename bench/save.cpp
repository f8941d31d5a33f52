// The save through the exported interface on ten-page A4 300 dpi documents (G4, LZW RGB, Deflate gray
// and planar LZW RGB, made by tiffcp from pages Pillow draws), saved under a new name with every page
// turned by 90 degrees: the whole save, the same save without reading the copy back against the open
// file, and that read-back alone (what the check costs). Beside it libtiff copies the same pages strip
// by strip without decoding (TIFFReadRawStrip / TIFFWriteRawStrip with the page's tags), flushed to the
// device as the save is. Each figure is the best of several runs.
// Then a one-page file that holds a 65 MiB ImageSourceData value (as layered scans keep their layers),
// saved with its read-back beside `cp` of the same file: time, and the peak resident memory of each (the
// process's own after the save, /usr/bin/time's for cp). The value is copied in pieces, so the save's
// memory stays far below the value's size.
// Usage: bench_save [RUNS] [FOLDER] [documents|large-value]   (the files are made in a new folder inside
// FOLDER, /tmp by default; a memory filesystem such as /dev/shm leaves the device out of the figures;
// without a third argument both parts run, the large value first so that its peak memory is its own)
#include <fcntl.h>
#include <sys/resource.h>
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

// A page of 16 x 8 gray samples whose directory holds an ImageSourceData value of `value_bytes` bytes,
// written in 1 MiB pieces of a pattern; false when the file cannot be written.
bool write_large_value_file(const std::string& path, uint32_t value_bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const uint32_t pixels = 16 * 8, value_at = 8 + pixels, ifd_at = value_at + value_bytes + (value_bytes & 1);
  auto u16 = [](std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
  auto u32 = [&u16](std::vector<uint8_t>& v, uint32_t x) { u16(v, x & 0xFFFF), u16(v, x >> 16); };
  std::vector<uint8_t> head = {'I', 'I', 42, 0};
  u32(head, ifd_at);
  for (uint32_t i = 0; i < pixels; ++i) head.push_back(static_cast<uint8_t>(i * 29));
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  std::vector<uint8_t> piece(1 << 20);
  uint32_t x = 1;
  for (uint32_t done = 0; ok && done < value_bytes;) {
    const uint32_t n = std::min<uint32_t>(value_bytes - done, static_cast<uint32_t>(piece.size()));
    for (uint32_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ok = std::fwrite(piece.data(), 1, n, f) == n;
    done += n;
  }
  std::vector<uint8_t> ifd;
  if (value_bytes & 1) ifd.push_back(0);
  const uint32_t entries[][4] = {{256, 4, 1, 16},     {257, 4, 1, 8},
                                 {258, 3, 1, 8},      {259, 3, 1, 1},
                                 {262, 3, 1, 1},      {273, 4, 1, 8},
                                 {277, 3, 1, 1},      {278, 4, 1, 8},
                                 {279, 4, 1, pixels}, {37724, 7, value_bytes, value_at}};
  u16(ifd, 10);
  for (const auto& e : entries) {
    u16(ifd, e[0]), u16(ifd, e[1]), u32(ifd, e[2]);
    if (e[1] == 3)
      u16(ifd, e[3]), u16(ifd, 0);
    else
      u32(ifd, e[3]);
  }
  u32(ifd, 0);
  ok = ok && std::fwrite(ifd.data(), 1, ifd.size(), f) == ifd.size();
  return std::fclose(f) == 0 && ok;
}

// The process's peak resident memory so far, in MiB.
double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// `cp` of the file, timed by /usr/bin/time: its wall time in ms and its peak resident memory in MiB;
// -1 when it failed.
std::pair<double, double> copied_by_cp(const std::string& dir, const std::string& path) {
  const std::string times = dir + "/cp-time.txt", out = dir + "/cp.tif";
  if (zot::test::run_tool({"/usr/bin/time", "-o", times, "-f", "%e %M", "cp", path, out}) != 0)
    return {-1, -1};
  double seconds = -1, kib = -1;
  FILE* f = std::fopen(times.c_str(), "r");
  if (f == nullptr) return {-1, -1};
  const bool read = std::fscanf(f, "%lf %lf", &seconds, &kib) == 2;
  std::fclose(f);
  return read ? std::make_pair(seconds * 1000, kib / 1024) : std::make_pair(-1.0, -1.0);
}

void large_value(const std::string& dir, int runs) {
  const std::string path = dir + "/large-value.tif", out = dir + "/large-value-saved.tif";
  const double before = peak_mib();
  if (!write_large_value_file(path, (65u << 20) + 3)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return;
  }
  const double saved = best_of(runs, [&] { return save(path, out, true); });
  const double peak = peak_mib();
  double cp_ms = -1, cp_peak = -1;
  for (int i = 0; i < runs; ++i) {
    const auto [ms, mib] = copied_by_cp(dir, path);
    if (ms >= 0 && (cp_ms < 0 || ms < cp_ms)) cp_ms = ms, cp_peak = mib;
  }
  std::printf("one page with a 65 MiB ImageSourceData value (%s), best of %d\n", path.c_str(), runs);
  std::printf("%-28s %10s %16s\n", "", "ms", "peak memory MiB");
  std::printf("%-28s %10.1f %16.1f   (%.1f before the file was made)\n", "save with its read-back", saved,
              peak, before);
  std::printf("%-28s %10.1f %16.1f\n", "cp", cp_ms, cp_peak);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  std::string pattern = base + "/zot-bench-saveXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string part = argc > 3 ? argv[3] : "";
  if (part != "documents") large_value(dir, runs);
  if (part == "large-value") {
    zot::test::run_tool({"rm", "-rf", dir});
    return 0;
  }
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

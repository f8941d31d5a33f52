// Paging through a file of old-style JPEG pages as the viewer does (one open file, one request per page),
// beside libtiff paging through it (TIFFSetDirectory, then TIFFReadRGBAImage, as tiff2rgba reads a page):
// pages whose strips have no length (StripByteCounts 0) and their twins with counts stated, at 100, 1,000,
// 5,000 and 20,000 pages. The time per iteration is one page's request on a file already open and paged
// (pages spread over the file); FirstRequest opens the file and reads one page, which finds the file's
// places for all later requests.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/old_jpeg_files.h"
#include "support/pipeline.h"

namespace {

using zot::test::byte_vector;

// The file of `pages` pages, counts 0 (`unknown`) or stated, made once per run.
const std::string& paged_file(int64_t pages, bool unknown) {
  static std::map<std::pair<int64_t, bool>, std::string> made;
  auto found = made.find({pages, unknown});
  if (found != made.end()) return found->second;
  static const zot::test::OldJpegData data = [] {
    const auto stream = zot::test::cjpeg_stream("/tmp", zot::test::test_picture(16, 32, 1, 7),
                                                {"-restart", "1", "-quality", "90"});
    return zot::test::old_jpeg_data(stream ? *stream : byte_vector{});
  }();
  zot::test::LaidOutFile f;
  for (int64_t p = 0; p < pages; ++p) {
    const std::size_t stream = f.block(data.stream);
    std::vector<std::size_t> strips;
    for (const byte_vector& strip : data.strips) strips.push_back(f.block(strip));
    f.directory(zot::test::old_jpeg_page(
        data, stream, strips,
        unknown ? zot::test::old_jpeg_counts::zero : zot::test::old_jpeg_counts::stated));
  }
  const std::string path =
      "/tmp/zot-bench-paged-" + std::to_string(pages) + (unknown ? "-unknown" : "-stated") + ".tif";
  zot::test::write_file_bytes(path, f.bytes());
  return made[{pages, unknown}] = path;
}

// Page `page` of the open file read whole, as a page image request reads it.
bool request(zot::ZOT_FileInputStorage* file, uint32_t page, std::vector<uint8_t>* lines) {
  zot::ZOT_DefaultManager m;
  file->rebind_manager(&m);
  bool ok = false;
  {
    zot::ZOT_TIFFFXInfo info(&m);
    zot::ZOT_Engine* e =
        file->to_begin() && info.load(file, page) ? zot::ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    ok = e != nullptr && zot::test::pull(e, lines) && m.ok();
  }
  m.finish();
  return ok;
}

uint32_t count_pages(zot::ZOT_FileInputStorage* file) {
  zot::ZOT_DefaultManager m;
  file->rebind_manager(&m);
  zot::ZOT_TIFFFXInfo info(&m);
  const uint32_t pages = file->to_begin() && info.load(file, 0u) ? info.total_pages() : 0;
  m.finish();
  return pages;
}

// A stride that visits pages spread over the whole file.
uint32_t next_page(uint32_t page, uint32_t pages) {
  return (page + 7919) % pages;
}

void OursPageRequest(benchmark::State& state) {
  const std::string& path = paged_file(state.range(0), state.range(1) != 0);
  zot::ZOT_DefaultManager open;
  zot::ZOT_FileInputStorage* file = zot::ZOT_FileInputStorage::create(&open, path.c_str());
  const uint32_t pages = count_pages(file);
  std::vector<uint8_t> lines;
  // The first request, which finds what later ones share, is left out of the timing.
  if (pages == 0 || !request(file, 0, &lines)) state.SkipWithError("the file does not read");
  uint32_t page = 0;
  for (auto _ : state) {
    page = next_page(page, pages);
    if (!request(file, page, &lines)) state.SkipWithError("a page does not read");
  }
  file->rebind_manager(&open);
  file->release();
}

void OursFirstRequest(benchmark::State& state) {
  const std::string& path = paged_file(state.range(0), state.range(1) != 0);
  std::vector<uint8_t> lines;
  for (auto _ : state) {
    zot::ZOT_DefaultManager open;
    zot::ZOT_FileInputStorage* file = zot::ZOT_FileInputStorage::create(&open, path.c_str());
    const uint32_t pages = count_pages(file);
    if (pages == 0 || !request(file, pages / 2, &lines)) state.SkipWithError("the file does not read");
    file->rebind_manager(&open);
    file->release();
  }
}

void LibtiffPageRequest(benchmark::State& state) {
  const std::string& path = paged_file(state.range(0), state.range(1) != 0);
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  const uint32_t pages = tif != nullptr ? TIFFNumberOfDirectories(tif) : 0;
  std::vector<uint32_t> raster(16 * 32);
  uint32_t page = 0;
  for (auto _ : state) {
    page = next_page(page, pages);
    if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(page)) ||
        !TIFFReadRGBAImage(tif, 16, 32, raster.data(), 0))
      state.SkipWithError("libtiff does not read a page");
  }
  if (tif != nullptr) TIFFClose(tif);
}

void Pages(benchmark::internal::Benchmark* b) {
  for (const int64_t pages : {100, 1000, 5000, 20000})
    for (const int64_t unknown : {1, 0}) b->Args({pages, unknown});
  b->ArgNames({"pages", "counts_0"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(OursPageRequest)->Apply(Pages);
BENCHMARK(OursFirstRequest)->Apply(Pages);
BENCHMARK(LibtiffPageRequest)->Apply(Pages);
BENCHMARK_MAIN();

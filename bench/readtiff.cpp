// The TIFF reader's chain page by page, beside libtiff decoding the same pages in the same process:
// a 10-page LZW RGB file (horizontal predictor, 64-row strips) and a 5-page G4 document (A4 at 300 dpi).
// Each page is opened, its chain built and pulled to the last line (the lines go nowhere), so a page's
// time includes loading its information; libtiff's includes TIFFSetDirectory and every strip decoded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/pnm.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

#include <tiffio.h>

namespace {

constexpr int kRgbPages = 10;
constexpr int kFaxPages = 5;

// Pages made once per run with tiffcp: sources written here, then compressed and joined into one file.
std::string make_file(const std::string& name, int pages, const std::vector<std::string>& args,
                      const std::function<zot::test::byte_vector(int)>& page_source) {
  const std::string dir = "/tmp", out = dir + "/zot-bench-" + name + ".tif";
  std::vector<std::string> command{"tiffcp"};
  command.insert(command.end(), args.begin(), args.end());
  for (int p = 0; p < pages; ++p) {
    const std::string source = dir + "/zot-bench-" + name + "-" + std::to_string(p) + ".tif";
    zot::test::write_file_bytes(source, page_source(p));
    command.push_back(source);
  }
  command.push_back(out);
  if (zot::test::run_tool(command) != 0) std::fprintf(stderr, "tiffcp failed for %s\n", name.c_str());
  return out;
}

const std::string& rgb_file() {
  static const std::string path = make_file("lzw-rgb", kRgbPages, {"-c", "lzw:2", "-r", "64"}, [](int p) {
    zot::test::tiff_page_spec spec{.width = 1600, .height = 1200, .bits = 8, .samples = 3, .photometric = 2};
    return zot::test::write_tiff_page(spec, {zot::test::test_rows(spec, 100 + p)});
  });
  return path;
}

const std::string& fax_file() {
  static const std::string path = make_file("g4", kFaxPages, {"-c", "g4"}, [](int p) {
    const zot::test::bilevel_image page = zot::test::text_like_page(2480, 3508, 200 + p);
    zot::test::tiff_page_spec spec{.width = page.width, .height = page.height, .bits = 1, .photometric = 0};
    return zot::test::write_tiff_page(spec, {page.bits});
  });
  return path;
}

// Builds page `page`'s chain and pulls every line; the lines delivered.
uint64_t zot_page(const std::string& path, uint32_t page) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_FileInputStorage* file = zot::ZOT_FileInputStorage::create(&m, path.c_str());
  uint64_t lines = 0;
  {
    zot::ZOT_TIFFFXInfo info(&m);
    zot::ZOT_Engine* e =
        file != nullptr && info.load(file, page) ? zot::ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
    if (reader != nullptr && reader->block_bytes(static_cast<uint32_t>(e->header()->line_bytes()))) {
      while (reader->get() != nullptr) {
        reader->release_unit();
        ++lines;
      }
      reader->release();
    }
  }
  if (!m.ok())
    std::fprintf(stderr, "page %u: 0x%08x %s\n", page, static_cast<unsigned>(m.status().code().value()),
                 m.status().function());
  if (file != nullptr) file->release();
  m.finish();
  return lines;
}

void Zot(benchmark::State& state, const std::string& (*file)()) {
  const auto page = static_cast<uint32_t>(state.range(0));
  const std::string& path = file();
  for (auto _ : state) benchmark::DoNotOptimize(zot_page(path, page));
}

void Libtiff(benchmark::State& state, const std::string& (*file)()) {
  const auto page = static_cast<tdir_t>(state.range(0));
  TIFFSetWarningHandler(nullptr);
  const std::string& path = file();
  std::vector<uint8_t> strip;
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    if (t == nullptr || !TIFFSetDirectory(t, page)) {
      state.SkipWithError("libtiff cannot open the page");
      break;
    }
    strip.resize(static_cast<std::size_t>(TIFFStripSize(t)));
    const uint32_t strips = TIFFNumberOfStrips(t);
    for (uint32_t s = 0; s < strips; ++s)
      benchmark::DoNotOptimize(TIFFReadEncodedStrip(t, s, strip.data(), -1));
    TIFFClose(t);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Zot, lzw_rgb_page, rgb_file)->DenseRange(0, kRgbPages - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zot, g4_page, fax_file)->DenseRange(0, kFaxPages - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, lzw_rgb_page, rgb_file)
    ->DenseRange(0, kRgbPages - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, g4_page, fax_file)->DenseRange(0, kFaxPages - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

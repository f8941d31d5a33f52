// An A4 page at 300 dpi (2480 x 3508) as a JPEG-compressed TIFF page (tiffcp -c jpeg:85, YCbCr 4:2:0,
// 16-row strips) through the library beside libtiff and libjpeg-turbo's tools on the same page: the
// export at 100 % (a 2480 x 3508 BMP) and fitted to 1000 x 1400, as the viewer asks for them; the TIFF
// reader's decoded rows alone (YCbCr, no conversion, each row dropped once read); tiff2rgba on the TIFF
// file (RGBA with smooth chroma, written to a file); djpeg on the same picture as one JPEG file (to RGB,
// with and without smooth chroma). The tools' times include their process start.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/a4_colour_page.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

struct fixture {
  zot::test::temp_dir dir;
  std::string tiff, jpeg, rgba;
  bool ok = false;

  fixture() {
    const zot::test::jpeg_samples picture = zot::bench::a4_colour_page();
    const auto page = zot::test::tiffcp_jpeg_page(dir.path(), picture, 16, "jpeg:85");
    const auto stream = zot::test::cjpeg_stream(dir.path(), picture, {"-quality", "85", "-sample", "2x2"});
    if (!page || !stream) return;
    tiff = dir.file("page.tif");
    jpeg = dir.file("page.jpg");
    rgba = dir.file("rgba.tif");
    ok = zot::test::write_file_bytes(tiff, page->file) && zot::test::write_file_bytes(jpeg, *stream);
  }
};

fixture& the_fixture() {
  static fixture f;
  return f;
}

// The export on an open file: one page image per iteration, as a viewer's worker asks for it.
void export_page(benchmark::State& state, uint32_t box_width, uint32_t box_height, double scale) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("tiffcp or cjpeg is not installed");
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", f.tiff.c_str());
  if (ZOTIFThreadFileOpen(&context) != ZOTIF_OK) return state.SkipWithError("the page does not open");
  for (auto _ : state) {
    request.kind = CIVREQ_PAGE_IMAGE;
    request.attributes.page = 1;
    request.attributes.rotation = 0;
    request.box_width = box_width;
    request.box_height = box_height;
    request.use_geometry = 0;
    request.size_mode = scale > 0 ? 1 : 0;
    request.scale = scale > 0 ? scale : 1.0;
    if (ZOTIFThreadCreateImage(&context) != ZOTIF_OK) {
      state.SkipWithError("the page does not render");
      break;
    }
    state.counters["width"] = request.image_width;
    state.counters["height"] = request.image_height;
    ZOTIFThreadDeleteZOTBytes(&request.image_bytes);
  }
  ZOTIFThreadFileClose(&context);
}

void BM_export_at_100_percent(benchmark::State& state) {
  export_page(state, 0, 0, 1.0);
}

void BM_export_fitted_1000x1400(benchmark::State& state) {
  export_page(state, 1000, 1400, 0);
}

// The page's rows from the TIFF-FX reader as the export's chain gets them, each row read and dropped.
bool reader_rows(const std::string& path) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_FileInputStorage* file = zot::ZOT_FileInputStorage::create(&m, path.c_str());
  if (file == nullptr) return false;
  bool pulled = false;
  {
    zot::ZOT_TIFFFXInfo info(&m);
    zot::ZOT_Engine* e = info.load(file, 0) ? zot::ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
    if (reader != nullptr) {
      uint32_t rows = 0;
      for (uint32_t length = 0; reader->get(&length) != nullptr; reader->release_unit()) ++rows;
      reader->release();
      pulled = rows == zot::bench::kA4Height && m.ok();
    }
  }
  file->release();
  zot::ZOT_Status status(&m);
  m.finish(status);
  return pulled;
}

void BM_reader_rows(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("tiffcp or cjpeg is not installed");
  for (auto _ : state) {
    if (!reader_rows(f.tiff)) state.SkipWithError("the reader failed");
  }
}

void command(benchmark::State& state, const std::vector<std::string>& args) {
  fixture& f = the_fixture();
  if (!f.ok || !zot::test::tool_available(args[0])) return state.SkipWithError("the tool is not installed");
  for (auto _ : state) {
    if (zot::test::run_tool(args) != 0) state.SkipWithError("the tool failed");
  }
}

void BM_tiff2rgba(benchmark::State& state) {
  fixture& f = the_fixture();
  command(state, {"tiff2rgba", "-c", "none", f.tiff, f.rgba});
}

void BM_djpeg(benchmark::State& state) {
  fixture& f = the_fixture();
  command(state, {"djpeg", "-outfile", "/dev/null", f.jpeg});
}

void BM_djpeg_nosmooth(benchmark::State& state) {
  fixture& f = the_fixture();
  command(state, {"djpeg", "-nosmooth", "-dct", "int", "-outfile", "/dev/null", f.jpeg});
}

BENCHMARK(BM_export_at_100_percent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_export_fitted_1000x1400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_reader_rows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tiff2rgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_djpeg_nosmooth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

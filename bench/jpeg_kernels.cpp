// JPEG kernel throughput on a 2500 x 2500 colour page (4:2:0; noisy at quality 85, smooth at 95):
// Huffman block decoding alone and with dequantisation and inverse DCT, for every kernel variant this
// processor runs, beside libjpeg-turbo on the same stream in the same run: in process (the coefficient
// reader for entropy decoding alone; the raw-data reader, islow IDCT without up-sampling or colour
// conversion, for the same work as the kernels), and djpeg as a process with and without its SIMD.
// Run the whole program with JSIMD_FORCENONE=1 to set variant 0 against libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/cjpeg_fixture.h"
#include "support/jpeg_kernel_scan.h"
#include "support/libjpeg_errors.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

constexpr int kSide = 2500;

struct page {
  std::string name, path;
  std::vector<uint8_t> bytes;
  zot::test::jpeg_baseline_scan scan;
};

struct fixture {
  zot::test::temp_dir dir;
  std::vector<page> pages;
  std::string tiny_path;
  bool ready = false;

  fixture() {
    if (!zot::test::tool_available("cjpeg") || !zot::test::tool_available("djpeg")) return;
    const std::vector<zot::test::cjpeg_case> cases = {
        {"noisy_420_q85", kSide, kSide, 3, 40, {"-quality", "85"}},
        {"smooth_420_q95", kSide, kSide, 3, 0, {"-quality", "95"}},
    };
    for (const zot::test::cjpeg_case& c : cases) {
      page p;
      p.name = c.name;
      p.path = dir.file(p.name + ".jpg");
      p.bytes = zot::test::make_cjpeg_stream(c, dir.path());
      const auto scan = zot::test::read_baseline_scan(p.bytes);
      if (p.bytes.empty() || !scan) return;
      p.scan = *scan;
      std::FILE* f = std::fopen(p.path.c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
      std::fclose(f);
      pages.push_back(std::move(p));
    }
    const zot::test::cjpeg_case tiny{"tiny", 8, 8, 3, 0, {"-quality", "85"}};
    const std::vector<uint8_t> t = zot::test::make_cjpeg_stream(tiny, dir.path());
    tiny_path = dir.file("tiny.jpg");
    std::FILE* f = std::fopen(tiny_path.c_str(), "wb");
    if (f == nullptr || t.empty()) return;
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
    ready = true;
  }
};

const fixture* inputs(benchmark::State& state) {
  static fixture f;
  if (!f.ready) state.SkipWithError("cjpeg/djpeg (libjpeg-turbo-progs) not available");
  return f.ready ? &f : nullptr;
}

void count_pixels(benchmark::State& state, const page& p) {
  state.SetLabel(p.name);
  state.counters["Mpixel/s"] =
      benchmark::Counter(double{kSide} * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.bytes.size()));
}

// range(0): page, range(1): variant, range(2): with the inverse transform.
void BM_kernels(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page& p = f->pages[static_cast<size_t>(state.range(0))];
  const int variant = static_cast<int>(state.range(1));
  if (!zot::kernel_variant_runs(variant)) {
    state.SkipWithError("variant not available on this processor");
    return;
  }
  for (auto _ : state) {
    const zot::test::jpeg_kernel_result r =
        zot::test::decode_baseline_scan(p.scan, variant, state.range(2) != 0, false);
    if (r.status != zot::kernel_ok) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  count_pixels(state, p);
}

using zot::bench::libjpeg_errors;

// One decoding with libjpeg: the coefficients only, or raw (unconverted, not up-sampled) samples.
bool libjpeg_decode(const std::vector<uint8_t>& stream, bool raw) {
  jpeg_decompress_struct info;
  libjpeg_errors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = zot::bench::on_libjpeg_error;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  if (!raw) {
    jpeg_read_coefficients(&info);
  } else {
    info.raw_data_out = TRUE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const int rows = info.max_v_samp_factor * DCTSIZE;
    std::vector<std::vector<JSAMPLE>> planes;
    std::vector<std::vector<JSAMPROW>> pointers(static_cast<size_t>(info.num_components));
    JSAMPARRAY arrays[4];
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      const size_t width = comp.width_in_blocks * DCTSIZE;
      const int comp_rows = comp.v_samp_factor * DCTSIZE;
      planes.emplace_back(width * static_cast<size_t>(comp_rows));
      for (int r = 0; r < comp_rows; ++r) pointers[c].push_back(planes.back().data() + width * r);
      arrays[c] = pointers[c].data();
    }
    while (info.output_scanline < info.output_height)
      jpeg_read_raw_data(&info, arrays, static_cast<JDIMENSION>(rows));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// range(0): page, range(1): raw samples rather than coefficients.
void BM_libjpeg(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page& p = f->pages[static_cast<size_t>(state.range(0))];
  for (auto _ : state)
    if (!libjpeg_decode(p.bytes, state.range(1) != 0)) {
      state.SkipWithError("libjpeg failed");
      return;
    }
  count_pixels(state, p);
}

double djpeg_seconds(const std::string& path, bool simd) {
  if (!simd) setenv("JSIMD_FORCENONE", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  const int status =
      zot::test::run_tool({"djpeg", "-dct", "int", "-nosmooth", "-outfile", "/dev/null", path});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!simd) unsetenv("JSIMD_FORCENONE");
  return status == 0 ? seconds : -1;
}

// The whole djpeg decoding (colour conversion and output included), as a process, less the start-up
// cost measured on an 8 x 8 stream. range(0): page, range(1): with SIMD.
void BM_djpeg_process(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  const page& p = f->pages[static_cast<size_t>(state.range(0))];
  const bool simd = state.range(1) != 0;
  double startup = 1e9;
  for (int i = 0; i < 5; ++i) startup = std::min(startup, djpeg_seconds(f->tiny_path, simd));
  for (auto _ : state) {
    const double seconds = djpeg_seconds(p.path, simd);
    if (seconds < 0) {
      state.SkipWithError("djpeg failed");
      return;
    }
    state.SetIterationTime(std::max(seconds - startup, 1e-6));
  }
  state.counters["startup_ms"] = startup * 1e3;
  count_pixels(state, p);
}

void variants(benchmark::internal::Benchmark* b) {
  for (int page = 0; page < 2; ++page)
    for (int transform = 0; transform < 2; ++transform)
      for (int v = 0; v < 6; ++v) b->Args({page, v, transform});
}

BENCHMARK(BM_kernels)->Apply(variants)->ArgNames({"page", "variant", "idct"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"page", "raw"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_djpeg_process)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"page", "simd"})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Decoding an A4 page at 300 dpi (2480 x 3508, YCbCr 4:2:0 baseline, quality 85) to rows: the JPEG
// decoding library (jdl_start and jdl_read_rows) on its dispatched path in every kernel variant the
// processor runs and on its generic path, beside libjpeg-turbo decoding the same stream in memory to the
// same rows (YCbCr, chroma replicated, accurate integer inverse DCT), and beside the djpeg command on the
// same file (to RGB, with its process start). The library's rows are checked against libjpeg's first.
// JSIMD_FORCENONE=1 in the environment turns libjpeg-turbo's SIMD off.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/qvjpeg/jdl.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "support/bilevel_pattern.h"
#include "support/decode_counters.h"
#include "support/file_bytes.h"
#include "support/jdl_rows.h"
#include "support/jpeg_fixtures.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

using zot::test::byte_vector;

constexpr int kWidth = 2480, kHeight = 3508;

// A scanned-looking page: paper with a little noise, a photograph of smooth colour, and text.
zot::test::jpeg_samples page() {
  const zot::test::bilevel_image text = zot::test::text_like_page(kWidth, kHeight, 77);
  zot::test::jpeg_samples p;
  p.width = kWidth;
  p.height = kHeight;
  p.components = 3;
  p.samples.resize(size_t{kWidth} * kHeight * 3);
  uint64_t state = 5;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const int noise = static_cast<int>((state >> 59) & 7) - 3;
      const bool photo = x > 300 && x < 2100 && y > 400 && y < 1700;
      uint8_t* s = &p.samples[(size_t{static_cast<size_t>(y)} * kWidth + x) * 3];
      for (int c = 0; c < 3; ++c) {
        int v;
        if (photo) {
          v = static_cast<int>(128 + 90 * std::sin(x / (60.0 + 25 * c)) * std::cos(y / (80.0 + 10 * c))) +
              noise;
        } else if (text.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) {
          v = 25 + noise;
        } else {
          v = 238 - c * 4 + noise;
        }
        s[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return p;
}

struct fixture {
  zot::test::temp_dir dir;
  std::string path;
  byte_vector stream;
  bool ok = false;

  fixture() {
    const auto coded = zot::test::cjpeg_stream(dir.path(), page(), {"-quality", "85", "-sample", "2x2"});
    if (!coded) return;
    stream = *coded;
    path = dir.file("page.jpg");
    ok = zot::test::write_file_bytes(path, stream);
  }
};

fixture& the_fixture() {
  static fixture f;
  return f;
}

// All rows through the library; the sum of one sample per row keeps the work observable. Strip rows
// beyond the height keep the frame on the generic path.
uint64_t jdl_rows(const byte_vector& stream, bool generic, std::vector<uint8_t>* all = nullptr) {
  return zot::bench::jdl_all_rows(stream, generic, all);
}

uint64_t libjpeg_rows(const byte_vector& stream) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_YCbCr;
  info.do_fancy_upsampling = FALSE;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  std::vector<uint8_t> row(size_t{info.output_width} * 3);
  uint64_t sum = 0;
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&info, &r, 1);
    sum += row[info.output_scanline % row.size()];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return sum;
}

void report(benchmark::State& state, const byte_vector& stream) {
  zot::bench::report_decoding(state, static_cast<double>(kWidth) * kHeight, stream.size());
}

void BM_jdl_dispatched(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("cjpeg is not installed");
  const int32_t variant = static_cast<int32_t>(state.range(0));
  const int32_t previous = zot::kernel_force_variant(variant);
  if (previous < 0) return state.SkipWithError("the processor cannot run this variant");
  for (auto _ : state) benchmark::DoNotOptimize(jdl_rows(f.stream, false));
  zot::kernel_force_variant(previous);
  report(state, f.stream);
}

void BM_jdl_generic(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("cjpeg is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(jdl_rows(f.stream, true));
  report(state, f.stream);
}

void BM_libjpeg_turbo(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("cjpeg is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(libjpeg_rows(f.stream));
  report(state, f.stream);
}

void BM_djpeg_command(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok || !zot::test::tool_available("djpeg")) return state.SkipWithError("djpeg is not installed");
  for (auto _ : state) {
    if (zot::test::run_tool({"djpeg", "-outfile", "/dev/null", f.path}) != 0)
      state.SkipWithError("djpeg failed");
  }
  report(state, f.stream);
}

BENCHMARK(BM_jdl_dispatched)->DenseRange(0, 5)->ArgName("variant")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jdl_generic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg_turbo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_djpeg_command)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zot::jdl_cpu_init();
  fixture& f = the_fixture();
  if (f.ok) {
    // The rows of both paths must be libjpeg's within one before anything is timed.
    const auto oracle = zot::test::libjpeg_decode(f.stream);
    for (bool generic : {false, true}) {
      std::vector<uint8_t> ours;
      jdl_rows(f.stream, generic, &ours);
      if (!oracle || oracle->samples.size() != ours.size()) {
        std::fprintf(stderr, "the library's rows do not have libjpeg's size\n");
        return 1;
      }
      for (size_t i = 0; i < ours.size(); ++i) {
        if (std::abs(int{ours[i]} - int{oracle->samples[i]}) > 1) {
          std::fprintf(stderr, "sample %zu differs from libjpeg's by more than 1\n", i);
          return 1;
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

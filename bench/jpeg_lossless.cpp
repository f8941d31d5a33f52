// Decoding a 2048 x 2048 16-bit lossless JPEG image made by dcmcjpeg: the JPEG decoding library (jdl_start
// and jdl_read_rows from memory) on its dispatched path in every kernel variant the processor runs and on
// its generic path, beside the dcmdjpeg command on the same DICOM file (with its process start, reading
// the file and writing the decoded file to /dev/null), for predictor 1 (reconstructed while decoded) and
// predictor 6 (differences, then reconstruction). The library's rows on both paths are checked against
// the source samples first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/decode_counters.h"
#include "support/jdl_rows.h"
#include "support/lossless_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

using zot::test::lossless_image;

constexpr int kSide = 2048;

struct fixture {
  zot::test::temp_dir dir;
  lossless_image image;
  std::vector<uint8_t> stream[2];  // predictor 1, predictor 6
  std::string dicom[2];            // the compressed DICOM files
  bool ok = false;

  fixture() : image(zot::test::lossless_picture(kSide, kSide, 1, 16, 3)) {
    const char* predictors[2] = {"1", "6"};
    for (int i = 0; i < 2; ++i) {
      const auto coded = zot::test::dcmtk_lossless_stream(dir.path(), image, {"+el", "+sv", predictors[i]},
                                                          nullptr, &dicom[i]);
      if (!coded) return;
      stream[i] = *coded;
    }
    ok = true;
  }
};

fixture& the_fixture() {
  static fixture f;
  return f;
}

// The fixture's index of a benchmark's first argument, the predictor (1 or 6).
int index_of(const benchmark::State& state) {
  return state.range(0) == 1 ? 0 : 1;
}

void report(benchmark::State& state, const std::vector<uint8_t>& stream) {
  zot::bench::report_decoding(state, static_cast<double>(kSide) * kSide, stream.size());
}

void BM_jdl_dispatched(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("dcmtk is not installed");
  const std::vector<uint8_t>& stream = f.stream[index_of(state)];
  const int32_t previous = zot::kernel_force_variant(static_cast<int32_t>(state.range(1)));
  if (previous < 0) return state.SkipWithError("the processor cannot run this variant");
  for (auto _ : state) benchmark::DoNotOptimize(zot::bench::jdl_all_rows<uint16_t>(stream, false));
  zot::kernel_force_variant(previous);
  report(state, stream);
}

void BM_jdl_generic(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("dcmtk is not installed");
  const std::vector<uint8_t>& stream = f.stream[index_of(state)];
  for (auto _ : state) benchmark::DoNotOptimize(zot::bench::jdl_all_rows<uint16_t>(stream, true));
  report(state, stream);
}

void BM_dcmdjpeg_command(benchmark::State& state) {
  fixture& f = the_fixture();
  if (!f.ok) return state.SkipWithError("dcmtk is not installed");
  const int i = index_of(state);
  for (auto _ : state) {
    if (zot::test::run_tool({"dcmdjpeg", f.dicom[i], "/dev/null"}) != 0)
      state.SkipWithError("dcmdjpeg failed");
  }
  report(state, f.stream[i]);
}

BENCHMARK(BM_jdl_dispatched)
    ->ArgsProduct({{1, 6}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"predictor", "variant"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jdl_generic)->Arg(1)->Arg(6)->ArgName("predictor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dcmdjpeg_command)
    ->Arg(1)
    ->Arg(6)
    ->ArgName("predictor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zot::jdl_cpu_init();
  fixture& f = the_fixture();
  if (f.ok) {
    // Lossless means exact: the rows of both paths must be the source's before anything is timed.
    for (const std::vector<uint8_t>& stream : f.stream) {
      for (bool generic : {false, true}) {
        std::vector<uint16_t> ours;
        zot::bench::jdl_all_rows(stream, generic, &ours);
        if (ours != f.image.samples) {
          std::fprintf(stderr, "the library's rows are not the source samples\n");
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

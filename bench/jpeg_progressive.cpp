// Decoding a 2500 x 2500 YCbCr 4:2:0 picture (quality 85) coded progressively (cjpeg's default script of
// ten scans) and with one scan per component, to whole images in the stream's colour space: the JPEG
// decoding library beside libjpeg-turbo in the same process (accurate integer inverse DCT, chroma
// replicated) and beside the djpeg command on the same file (to RGB, with its process start). The
// library's images are checked against libjpeg's first, and the memory each decoding holds at its peak
// is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/jdl_memory_use.h"
#include "support/jpeg_fixtures.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

using zot::test::byte_vector;

constexpr int kSide = 2500;

struct coded {
  std::string name;
  std::string path;
  byte_vector stream;
};

struct fixture {
  zot::test::temp_dir dir;
  std::vector<coded> streams;

  fixture() {
    const zot::test::jpeg_samples picture = zot::test::test_picture(kSide, kSide, 3, 21);
    const std::string scans = dir.file("components.scans");
    std::FILE* f = std::fopen(scans.c_str(), "w");
    if (f == nullptr) return;
    std::fputs("0: 0-63, 0, 0;\n1: 0-63, 0, 0;\n2: 0-63, 0, 0;\n", f);
    std::fclose(f);
    const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
        {"progressive", {"-progressive"}}, {"component_scans", {"-scans", scans}}};
    for (const auto& [name, options] : kinds) {
      std::vector<std::string> all{"-quality", "85", "-sample", "2x2"};
      all.insert(all.end(), options.begin(), options.end());
      const auto s = zot::test::cjpeg_stream(dir.path(), picture, all);
      if (!s) return;
      streams.push_back({name, dir.file(name + ".jpg"), *s});
      if (!zot::test::write_file_bytes(streams.back().path, *s)) return;
    }
  }
};

fixture& the_fixture() {
  static fixture f;
  return f;
}

void report(benchmark::State& state, const coded& s) {
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_MB"] = static_cast<double>(s.stream.size()) / 1e6;
}

void BM_jdl(benchmark::State& state, size_t kind) {
  fixture& f = the_fixture();
  if (f.streams.size() <= kind) return state.SkipWithError("cjpeg is not installed");
  std::vector<uint8_t> image;
  for (auto _ : state) {
    zot::test::jdl_memory_use memory(f.streams[kind].stream);
    zot::jdl_context* c = memory.create();
    benchmark::DoNotOptimize(zot::test::jdl_decode_image(c, &image));
    zot::jdl_destroy(c);
  }
  report(state, f.streams[kind]);
}

void BM_libjpeg_turbo(benchmark::State& state, size_t kind) {
  fixture& f = the_fixture();
  if (f.streams.size() <= kind) return state.SkipWithError("cjpeg is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(zot::test::libjpeg_decode(f.streams[kind].stream));
  report(state, f.streams[kind]);
}

void BM_djpeg_command(benchmark::State& state, size_t kind) {
  fixture& f = the_fixture();
  if (f.streams.size() <= kind || !zot::test::tool_available("djpeg"))
    return state.SkipWithError("djpeg is not installed");
  for (auto _ : state) {
    if (zot::test::run_tool({"djpeg", "-outfile", "/dev/null", f.streams[kind].path}) != 0)
      state.SkipWithError("djpeg failed");
  }
  report(state, f.streams[kind]);
}

BENCHMARK_CAPTURE(BM_jdl, progressive, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_libjpeg_turbo, progressive, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_djpeg_command, progressive, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_jdl, component_scans, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_libjpeg_turbo, component_scans, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_djpeg_command, component_scans, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The library's images must be libjpeg's within the generic path's tolerance before anything is timed.
  for (const coded& s : the_fixture().streams) {
    std::vector<uint8_t> ours;
    zot::test::jdl_memory_use memory(s.stream);
    zot::jdl_context* c = memory.create();
    const zot::jdl_result r = zot::test::jdl_decode_image(c, &ours);
    zot::jdl_destroy(c);
    const auto oracle = zot::test::libjpeg_decode(s.stream);
    if (r != zot::jdl_ok || !oracle || oracle->samples.size() != ours.size()) {
      std::fprintf(stderr, "%s: the library's image does not have libjpeg's size\n", s.name.c_str());
      return 1;
    }
    for (size_t i = 0; i < ours.size(); ++i) {
      if (std::abs(int{ours[i]} - int{oracle->samples[i]}) > 1) {
        std::fprintf(stderr, "%s: sample %zu differs from libjpeg's by more than 1\n", s.name.c_str(), i);
        return 1;
      }
    }
    std::printf("%s: %zu coded bytes, %.1f MB held at the peak of a decoding\n", s.name.c_str(),
                s.stream.size(), static_cast<double>(memory.peak()) / 1e6);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Scaling beside libvips and ImageMagick doing the same resize: a 5000 x 7000 bilevel page to
// 1000 x 1400 (run-length nearest neighbour), and a 2500 x 3500 RGB page to 800 x 1120 (area
// reduction) and to 5000 x 7000 (cubic). The peers run as processes on files in their own fastest
// format (.v for vips, PNM for ImageMagick). Their *_Baseline rows run the same process on the same
// files with an almost free operation giving the same output size (a crop for reductions, nearest
// neighbour for the enlargement): start-up, reading and writing, to subtract from the resize rows.
// child_cpu_ms is the CPU time the peer's process used per run, all its threads together.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/scale/scale.h"
#include "core/scale/scale_nn.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/managerimpl.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/pipeline.h"
#include "support/pnm.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

// The sizes are tied to literals further down: 0.2 takes 5000 x 7000 to 1000 x 1400, 0.32 takes
// 2500 x 3500 to 800 x 1120, and 2 takes it to 5000 x 7000. Change a size here and the vips
// factors and the literal target sizes must follow.
constexpr uint32_t kPageW = 5000, kPageH = 7000;
constexpr uint32_t kRgbW = 2500, kRgbH = 3500;

const zot::test::bilevel_image& page() {
  static zot::test::bilevel_image image = zot::test::text_like_page(kPageW, kPageH, 1);
  return image;
}

// The page as run-length lines: (start, end) of each black run, then the closing pair.
const std::vector<uint8_t>& page_runs() {
  // Built on the first call and kept, so the scan over 35 million pixels happens while the
  // benchmark's arguments are evaluated, before its timed loop.
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < kPageH; ++y) {
      for (uint32_t x = 0; x < kPageW;) {
        if (!page().pixel(x, y)) {
          ++x;
          continue;
        }
        // Ends are inclusive: black pixels 3 to 7 leave x at 8 and store (3, 7). A run touching
        // the right edge ends at 4999, because the width test stops the scan there.
        uint32_t start = x;
        while (x < kPageW && page().pixel(x, y)) ++x;
        words.insert(words.end(), {start, x - 1});
      }
      // Lines differ in length, so this pair is what separates them. A blank line consists of the
      // pair alone, 8 bytes.
      words.insert(words.end(), {0xFFFFFFFF, 0xFFFFFFFF});
    }
    // The words are copied as they lie in memory, four bytes each in the machine's own byte order.
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
  }();
  return bytes;
}

const std::vector<uint8_t>& rgb_page() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(size_t{kRgbW} * kRgbH * 3);
    // The fixed seed gives the same page in every run. Each sample is a slope plus noise of 0 to
    // 15, and the cast keeps the low byte: x = 700, y = 0, c = 2 gives 2100 / 7 = 300, which wraps
    // to 44 before noise is added.
    std::mt19937 rng(2);
    for (uint32_t y = 0; y < kRgbH; ++y)
      for (uint32_t x = 0; x < kRgbW; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          v[(size_t{y} * kRgbW + x) * 3 + c] = static_cast<uint8_t>((x * (c + 1) + y * 2) / 7 + rng() % 16);
    return v;
  }();
  return bytes;
}

// Takes a path, not a command name: access() does not search PATH, so a bare "vips" would be
// looked for in the current directory.
bool have(const char* tool) {
  return access(tool, X_OK) == 0;
}

// The peers' input files, written once: PBM and PPM, and vips's own format made from them.
const zot::test::temp_dir& inputs() {
  static zot::test::temp_dir dir;
  // The initialiser runs once, on the first call. A failure is printed and not retried, and the
  // folder is returned either way, so callers cannot tell from the result.
  static bool written = [] {
    std::string ppm_header = "P6\n" + std::to_string(kRgbW) + " " + std::to_string(kRgbH) + "\n255\n";
    std::vector<uint8_t> ppm(ppm_header.begin(), ppm_header.end());
    ppm.insert(ppm.end(), rgb_page().begin(), rgb_page().end());
    bool ok = zot::test::write_pbm(dir.file("page.pbm"), page()) &&
              zot::test::write_file_bytes(dir.file("rgb.ppm"), ppm);
    // Without vips the .v files are left out and this still counts as success, since the
    // ImageMagick rows need only the PNM files; run_peer skips the vips rows by the same test.
    if (ok && have("/usr/bin/vips")) {
      ok = zot::test::run_tool({"/usr/bin/vips", "copy", dir.file("page.pbm"), dir.file("page.v")}) == 0 &&
           zot::test::run_tool({"/usr/bin/vips", "copy", dir.file("rgb.ppm"), dir.file("rgb.v")}) == 0;
    }
    if (!ok) std::fprintf(stderr, "the peers' input files could not be written\n");
    return ok;
  }();
  (void)written;
  return dir;
}

// Asking for a path already writes the input files, so they exist by the time a row's argument
// list is complete.
std::string in(const char* name) {
  return inputs().file(name);
}
std::string out(const char* name) {
  return inputs().file(name);
}

// Pulls the chain's whole output.
uint64_t drain(zot::ZOT_Engine* e) {
  // Each unit is handed back before the next is fetched, and a null unit ends the loop. The sum
  // touches every unit's first byte and length, giving the caller a result that depends on the
  // output.
  zot::ZOT_SrcBuffer* reader = e->src_buffer();
  uint64_t sum = 0;
  uint32_t length = 0;
  while (const uint8_t* unit = reader->get(&length)) {
    sum += unit[0] + length;
    reader->release_unit();
  }
  reader->release();
  return sum;
}

// Manager, source and chain are made anew in each iteration, so building and finishing them is
// timed together with the pull. `build` receives the manager and the source and returns the last
// engine, or null when it cannot. `pixels` only feeds the throughput figure.
template <class Build>
void run_zot(benchmark::State& state, const zot::ZOT_Header& header, const std::vector<uint8_t>& bytes,
             uint32_t unit, uint64_t pixels, Build build) {
  for (auto _ : state) {
    zot::ZOT_DefaultManager m;
    zot::ZOT_Header h(&m);
    // The caller's header was made with a different manager; its description is copied into one
    // that belongs to this iteration's manager.
    h.assign(header);
    zot::ZOT_Engine* src = zot::test::memory_source(&m, h, bytes, unit);
    zot::ZOT_Engine* last = build(&m, src);
    if (last == nullptr) {
      state.SkipWithError("the chain could not be built");
      return;
    }
    benchmark::DoNotOptimize(drain(last));
    if (!m.finish()) state.SkipWithError("the chain failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}

void run_peer(benchmark::State& state, std::vector<std::string> args) {
  if (!have(args[0].c_str())) {
    state.SkipWithError("tool not installed");
    return;
  }
  // Must come before the first CPU reading: the vips copies that prepare the inputs are child
  // processes too, and their time would otherwise be charged to this row.
  inputs();
  auto child_cpu = [] {
    // The total covers all children waited for so far, so only a difference between two readings
    // is meaningful. Seconds and microseconds both become milliseconds: 1 s and 250000 us give
    // 1000 + 250 = 1250.
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
  };
  double before = child_cpu();
  for (auto _ : state) {
    if (zot::test::run_tool(args) != 0) {
      state.SkipWithError(("failed: " + args[0] + " " + args[1]).c_str());
      return;
    }
  }
  state.counters["child_cpu_ms"] = (child_cpu() - before) / static_cast<double>(state.iterations());
}

// ---- 5000 x 7000 bilevel to 1000 x 1400

void Bilevel_Zot_RunLengthNN(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, kPageW, kPageH, 1, 1, zot::ZOT_ColorType::gray());
  // Has to agree with page_runs(), whose bytes are runs and not packed pixels; the raw variant
  // below passes packed bits and leaves the encoding as describe() set it.
  h.encode_type(zot::ZOT_EncodeType::qv_rle());
  run_zot(
      state, h, page_runs(), 4096, uint64_t{kPageW} * kPageH,
      [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScaleNN(mm).engine(e, 1000, 1400); });
}
BENCHMARK(Bilevel_Zot_RunLengthNN)->Unit(benchmark::kMillisecond)->UseRealTime();

void Bilevel_Zot_RawNN(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, kPageW, kPageH, 1, 1, zot::ZOT_ColorType::gray());
  // Throughput counts the 35 million source pixels, as in the run-length row, so the two rates
  // compare directly.
  run_zot(state, h, page().bits, 0, uint64_t{kPageW} * kPageH, [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) {
    return zot::ZOT_ScaleNN(mm).engine(e, 1000, 1400);
  });
}
BENCHMARK(Bilevel_Zot_RawNN)->Unit(benchmark::kMillisecond)->UseRealTime();

void Bilevel_Vips_Nearest(benchmark::State& state) {
  run_peer(state, {"/usr/bin/vips", "resize", in("page.v"), out("o1.v"), "0.2", "--kernel", "nearest"});
}
// Wall time is needed here because the work happens in another process, whose CPU time the
// benchmark's own CPU clock does not see.
BENCHMARK(Bilevel_Vips_Nearest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Bilevel_Vips_Baseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/vips", "crop", in("page.v"), out("o2.v"), "0", "0", "1000", "1400"});
}
BENCHMARK(Bilevel_Vips_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Bilevel_ImageMagick_Sample(benchmark::State& state) {
  // The "!" makes ImageMagick take the size exactly instead of fitting the image inside it.
  run_peer(state, {"/usr/bin/convert", in("page.pbm"), "-sample", "1000x1400!", out("o3.pbm")});
}
BENCHMARK(Bilevel_ImageMagick_Sample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Bilevel_ImageMagick_Baseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/convert", in("page.pbm"), "-crop", "1000x1400+0+0", out("o4.pbm")});
}
BENCHMARK(Bilevel_ImageMagick_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- 2500 x 3500 RGB to 800 x 1120 (area) and to 5000 x 7000 (cubic)

void rgb_header(zot::ZOT_Header& h) {
  zot::test::describe(h, kRgbW, kRgbH, 8, 3, zot::ZOT_ColorType::s_rgb());
}

void Rgb_Zot_AreaReduction(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  // Counts the 8.75 million source pixels, whereas the enlargement below counts the 35 million it
  // produces; the two rates have different bases.
  run_zot(state, h, rgb_page(), 0, uint64_t{kRgbW} * kRgbH,
          [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScalePP(mm).engine(e, 800, 1120); });
}
BENCHMARK(Rgb_Zot_AreaReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

void Rgb_Zot_CubicEnlargement(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  run_zot(state, h, rgb_page(), 0, uint64_t{5000} * 7000, [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) {
    return zot::ZOT_ScaleCC(mm).engine(e, 5000, 7000);
  });
}
BENCHMARK(Rgb_Zot_CubicEnlargement)->Unit(benchmark::kMillisecond)->UseRealTime();

void Rgb_Vips_Reduce(benchmark::State& state) {
  // No kernel is named, so vips reduces with its default one.
  run_peer(state, {"/usr/bin/vips", "resize", in("rgb.v"), out("o5.v"), "0.32"});
}
BENCHMARK(Rgb_Vips_Reduce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Rgb_Vips_CubicEnlarge(benchmark::State& state) {
  run_peer(state, {"/usr/bin/vips", "resize", in("rgb.v"), out("o6.v"), "2", "--kernel", "cubic"});
}
BENCHMARK(Rgb_Vips_CubicEnlarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_Vips_ReduceBaseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/vips", "crop", in("rgb.v"), out("o7.v"), "0", "0", "800", "1120"});
}
BENCHMARK(Rgb_Vips_ReduceBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Rgb_Vips_EnlargeBaseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/vips", "resize", in("rgb.v"), out("o11.v"), "2", "--kernel", "nearest"});
}
BENCHMARK(Rgb_Vips_EnlargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_Scale(benchmark::State& state) {
  run_peer(state, {"/usr/bin/convert", in("rgb.ppm"), "-scale", "800x1120!", out("o8.ppm")});
}
BENCHMARK(Rgb_ImageMagick_Scale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_Cubic(benchmark::State& state) {
  // ImageMagick's Cubic filter is by default a smoothing B-spline; b = 0 and c = 1 turn it into an
  // interpolating cubic that passes through the source samples.
  run_peer(state, {"/usr/bin/convert", in("rgb.ppm"), "-filter", "Cubic", "-define", "filter:b=0", "-define",
                   "filter:c=1", "-resize", "5000x7000!", out("o9.ppm")});
}
BENCHMARK(Rgb_ImageMagick_Cubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Rgb_ImageMagick_ReduceBaseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/convert", in("rgb.ppm"), "-crop", "800x1120+0+0", out("o10.ppm")});
}
BENCHMARK(Rgb_ImageMagick_ReduceBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_EnlargeBaseline(benchmark::State& state) {
  run_peer(state, {"/usr/bin/convert", in("rgb.ppm"), "-sample", "5000x7000!", out("o12.ppm")});
}
BENCHMARK(Rgb_ImageMagick_EnlargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The memory source and the reader alone, the part of the Zot rows that is not scaling.
void Rgb_Zot_SourceOnly(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  // Returning the source unchanged makes drain() read it directly, with the same per-iteration
  // setup and pixel count as the area reduction row.
  run_zot(state, h, rgb_page(), 0, uint64_t{kRgbW} * kRgbH,
          [](zot::ZOT_Manager*, zot::ZOT_Engine* e) { return e; });
}
BENCHMARK(Rgb_Zot_SourceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

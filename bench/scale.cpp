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
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/scale/scale.h"
#include "core/scale/scale_nn.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"

namespace {

constexpr uint32_t kPageW = 5000, kPageH = 7000;
constexpr uint32_t kRgbW = 2500, kRgbH = 3500;

// A fax-like page as run-length lines: text lines of short runs, blank bands between them.
const std::vector<uint8_t>& bilevel_runs() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    std::mt19937 rng(1);
    auto put = [&](uint32_t v) {
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      out.insert(out.end(), b, b + 4);
    };
    for (uint32_t y = 0; y < kPageH; ++y) {
      if ((y / 40) % 3 != 2) {
        for (uint32_t x = 200 + rng() % 8; x + 10 < kPageW - 200; x += 4 + rng() % 12) {
          uint32_t len = 1 + rng() % 5;
          put(x), put(x + len - 1);
          x += len;
        }
      }
      put(0xFFFFFFFF), put(0xFFFFFFFF);
    }
    return out;
  }();
  return bytes;
}

const std::vector<uint8_t>& rgb_page() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(size_t{kRgbW} * kRgbH * 3);
    std::mt19937 rng(2);
    for (uint32_t y = 0; y < kRgbH; ++y)
      for (uint32_t x = 0; x < kRgbW; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          v[(size_t{y} * kRgbW + x) * 3 + c] = static_cast<uint8_t>((x * (c + 1) + y * 2) / 7 + rng() % 16);
    return v;
  }();
  return bytes;
}

std::string temp_dir() {
  static std::string dir = [] {
    std::string d = "/tmp/zot_bench_scale_" + std::to_string(getpid());
    std::string cmd = "mkdir -p " + d;
    if (std::system(cmd.c_str()) != 0) return std::string("/tmp");
    return d;
  }();
  return dir;
}

bool have(const char* tool) { return access(tool, X_OK) == 0; }

// The peers' input files, written once: PBM and PPM, and vips's own format made from them.
const std::string& inputs() {
  static std::string dir = [] {
    std::string d = temp_dir();
    {
      std::ofstream f(d + "/page.pbm", std::ios::binary);
      f << "P4\n" << kPageW << " " << kPageH << "\n";
      std::vector<uint8_t> row((kPageW + 7) / 8);
      const std::vector<uint8_t>& runs = bilevel_runs();
      size_t i = 0;
      for (uint32_t y = 0; y < kPageH; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (;; i += 8) {
          uint32_t v[2];
          std::memcpy(v, runs.data() + i, 8);
          if (v[0] == 0xFFFFFFFF) break;
          for (uint32_t x = v[0]; x <= v[1]; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        i += 8;
        f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
      }
    }
    {
      std::ofstream f(d + "/rgb.ppm", std::ios::binary);
      f << "P6\n" << kRgbW << " " << kRgbH << "\n255\n";
      f.write(reinterpret_cast<const char*>(rgb_page().data()), static_cast<std::streamsize>(rgb_page().size()));
    }
    if (have("/usr/bin/vips")) {
      std::string cmd = "/usr/bin/vips copy " + d + "/page.pbm " + d + "/page.v && /usr/bin/vips copy " + d +
                        "/rgb.ppm " + d + "/rgb.v";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "vips could not convert the inputs\n");
    }
    return d;
  }();
  return dir;
}

// Pulls the chain's whole output.
uint64_t drain(zot::ZOT_Engine* e) {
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

template <class Build>
void run_zot(benchmark::State& state, const zot::ZOT_Header& header, const std::vector<uint8_t>& bytes, uint32_t unit,
             uint64_t pixels, Build build) {
  for (auto _ : state) {
    zot::ZOT_DefaultManager m;
    zot::ZOT_Header h(&m);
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

void run_tool(benchmark::State& state, const char* tool, const std::string& arguments) {
  if (!have(tool)) {
    state.SkipWithError("tool not installed");
    return;
  }
  std::string cmd = std::string(tool) + " " + arguments + " >/dev/null 2>&1";
  inputs();
  auto child_cpu = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
  };
  double before = child_cpu();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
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
  h.encode_type(zot::ZOT_EncodeType::qv_rle());
  run_zot(state, h, bilevel_runs(), 4096, uint64_t{kPageW} * kPageH,
          [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScaleNN(mm).engine(e, 1000, 1400); });
}
BENCHMARK(Bilevel_Zot_RunLengthNN)->Unit(benchmark::kMillisecond)->UseRealTime();

void Bilevel_Zot_RawNN(benchmark::State& state) {
  static std::vector<uint8_t> packed = [] {
    std::ifstream f(inputs() + "/page.pbm", std::ios::binary);
    std::string magic;
    uint32_t w, hh;
    f >> magic >> w >> hh;
    f.get();
    std::vector<uint8_t> v(size_t{(kPageW + 7) / 8} * kPageH);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
    return v;
  }();
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, kPageW, kPageH, 1, 1, zot::ZOT_ColorType::gray());
  run_zot(state, h, packed, 0, uint64_t{kPageW} * kPageH,
          [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScaleNN(mm).engine(e, 1000, 1400); });
}
BENCHMARK(Bilevel_Zot_RawNN)->Unit(benchmark::kMillisecond)->UseRealTime();

void Bilevel_Vips_Nearest(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "resize " + inputs() + "/page.v " + temp_dir() + "/o1.v 0.2 --kernel nearest");
}
BENCHMARK(Bilevel_Vips_Nearest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Bilevel_Vips_Baseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "crop " + inputs() + "/page.v " + temp_dir() + "/o2.v 0 0 1000 1400");
}
BENCHMARK(Bilevel_Vips_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Bilevel_ImageMagick_Sample(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert", inputs() + "/page.pbm -sample 1000x1400! " + temp_dir() + "/o3.pbm");
}
BENCHMARK(Bilevel_ImageMagick_Sample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Bilevel_ImageMagick_Baseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert", inputs() + "/page.pbm -crop 1000x1400+0+0 " + temp_dir() + "/o4.pbm");
}
BENCHMARK(Bilevel_ImageMagick_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- 2500 x 3500 RGB to 800 x 1120 (area) and to 5000 x 7000 (cubic)

void rgb_header(zot::ZOT_Header& h) { zot::test::describe(h, kRgbW, kRgbH, 8, 3, zot::ZOT_ColorType::s_rgb()); }

void Rgb_Zot_AreaReduction(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  run_zot(state, h, rgb_page(), 0, uint64_t{kRgbW} * kRgbH,
          [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScalePP(mm).engine(e, 800, 1120); });
}
BENCHMARK(Rgb_Zot_AreaReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

void Rgb_Zot_CubicEnlargement(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  run_zot(state, h, rgb_page(), 0, uint64_t{5000} * 7000,
          [](zot::ZOT_Manager* mm, zot::ZOT_Engine* e) { return zot::ZOT_ScaleCC(mm).engine(e, 5000, 7000); });
}
BENCHMARK(Rgb_Zot_CubicEnlargement)->Unit(benchmark::kMillisecond)->UseRealTime();

void Rgb_Vips_Reduce(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "resize " + inputs() + "/rgb.v " + temp_dir() + "/o5.v 0.32");
}
BENCHMARK(Rgb_Vips_Reduce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Rgb_Vips_CubicEnlarge(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "resize " + inputs() + "/rgb.v " + temp_dir() + "/o6.v 2 --kernel cubic");
}
BENCHMARK(Rgb_Vips_CubicEnlarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_Vips_ReduceBaseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "crop " + inputs() + "/rgb.v " + temp_dir() + "/o7.v 0 0 800 1120");
}
BENCHMARK(Rgb_Vips_ReduceBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Rgb_Vips_EnlargeBaseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/vips", "resize " + inputs() + "/rgb.v " + temp_dir() + "/o11.v 2 --kernel nearest");
}
BENCHMARK(Rgb_Vips_EnlargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_Scale(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert", inputs() + "/rgb.ppm -scale 800x1120! " + temp_dir() + "/o8.ppm");
}
BENCHMARK(Rgb_ImageMagick_Scale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_Cubic(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert",
           inputs() + "/rgb.ppm -filter Cubic -define filter:b=0 -define filter:c=1 -resize 5000x7000! " +
               temp_dir() + "/o9.ppm");
}
BENCHMARK(Rgb_ImageMagick_Cubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Rgb_ImageMagick_ReduceBaseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert", inputs() + "/rgb.ppm -crop 800x1120+0+0 " + temp_dir() + "/o10.ppm");
}
BENCHMARK(Rgb_ImageMagick_ReduceBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Rgb_ImageMagick_EnlargeBaseline(benchmark::State& state) {
  run_tool(state, "/usr/bin/convert", inputs() + "/rgb.ppm -sample 5000x7000! " + temp_dir() + "/o12.ppm");
}
BENCHMARK(Rgb_ImageMagick_EnlargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The memory source and the reader alone, the part of the Zot rows that is not scaling.
void Rgb_Zot_SourceOnly(benchmark::State& state) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  rgb_header(h);
  run_zot(state, h, rgb_page(), 0, uint64_t{kRgbW} * kRgbH, [](zot::ZOT_Manager*, zot::ZOT_Engine* e) { return e; });
}
BENCHMARK(Rgb_Zot_SourceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A bilevel A4 page at 600 dpi (4960 x 7016) turned by 90 degrees: the raw and the run-length rotation
// in process, beside ImageMagick `-rotate 90` and libvips `rot d90` on the same page as a PBM file
// (their process start and file reading are measured by the same command without the turn).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/rotate/rotate90.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"

namespace {

constexpr uint32_t kWidth = 4960, kHeight = 7016;
constexpr uint32_t kLineBytes = (kWidth + 7) / 8;

// A text-like page: lines of glyph boxes drawn with 7-pixel strokes, about a tenth of it black.
struct Page {
  std::vector<uint8_t> packed;  // 1 = black, most significant bit first
  std::vector<uint8_t> runs;    // the same pixels as run-length lines

  Page() : packed(size_t{kLineBytes} * kHeight, 0) {
    std::mt19937 random(600);
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
      for (uint32_t y = y0; y < y0 + h && y < kHeight; ++y) {
        for (uint32_t x = x0; x < x0 + w && x < kWidth; ++x) packed[size_t{y} * kLineBytes + x / 8] |= 0x80 >> (x % 8);
      }
    };
    for (uint32_t line = 400; line + 90 < kHeight - 400; line += 110) {
      for (uint32_t x = 400; x + 60 < kWidth - 400;) {
        uint32_t w = 30 + random() % 30, h = 60 + random() % 20;
        uint32_t top = line + 80 - h;
        uint32_t strokes = random();
        if (strokes & 1) fill(x, top, 7, h);
        if (strokes & 2) fill(x + w - 7, top, 7, h);
        if (strokes & 4) fill(x, top, w, 7);
        if (strokes & 8) fill(x, top + h / 2, w, 7);
        if (strokes & 16) fill(x, top + h - 7, w, 7);
        if ((strokes & 31) == 0) fill(x + w / 2 - 3, top, 7, h);
        x += w + 12 + (random() % 6 == 0 ? 40 : 0);
      }
    }
    std::vector<uint32_t> values;
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint8_t* l = packed.data() + size_t{y} * kLineBytes;
      for (uint32_t x = 0; x < kWidth;) {
        if (!(l[x / 8] & (0x80 >> (x % 8)))) {
          ++x;
          continue;
        }
        uint32_t s = x;
        while (x < kWidth && (l[x / 8] & (0x80 >> (x % 8)))) ++x;
        values.push_back(s);
        values.push_back(x - 1);
      }
      values.push_back(0xFFFFFFFFu);
      values.push_back(0xFFFFFFFFu);
    }
    runs.resize(values.size() * 4);
    std::memcpy(runs.data(), values.data(), runs.size());
  }
};

const Page& page() {
  static Page p;
  return p;
}

std::filesystem::path work_dir() {
  static std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "zot_bench_rotate";
    std::filesystem::create_directories(d);
    std::ofstream pbm(d / "page.pbm", std::ios::binary);
    pbm << "P4\n" << kWidth << " " << kHeight << "\n";
    pbm.write(reinterpret_cast<const char*>(page().packed.data()), static_cast<std::streamsize>(page().packed.size()));
    // ImageMagick's system policy caps its memory at 256 MiB, which sends this page's pixel cache to
    // disk; a policy of our own lets it work in memory like the others.
    std::ofstream policy(d / "policy.xml");
    policy << "<policymap><policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>"
              "<policy domain=\"resource\" name=\"map\" value=\"4GiB\"/></policymap>\n";
    return d;
  }();
  return dir;
}

// The turned page's packed lines through the library (raw source) or its run-length lines.
std::vector<uint8_t> rotate_with_zot(bool run_length) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_Header h(&m);
  zot::test::describe(h, kWidth, kHeight, 1, 1, zot::ZOT_ColorType::gray());
  zot::ZOT_Engine* source = nullptr;
  if (run_length) {
    h.encode_type(zot::ZOT_EncodeType::qv_rle());
    source = zot::test::memory_source(&m, h, page().runs, 4096);
  } else {
    source = zot::test::raster_source(&m, h, page().packed);
  }
  zot::ZOT_Engine* e = zot::ZOT_Rotate90(&m).engine(source, 90);
  std::vector<uint8_t> out;
  out.reserve(run_length ? page().runs.size() : page().packed.size());
  if (e != nullptr) zot::test::pull(e, &out);
  m.finish();
  return out;
}

void ZotRaw(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rotate_with_zot(false).size());
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(ZotRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZotRunLength(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rotate_with_zot(true).size());
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(ZotRunLength)->Unit(benchmark::kMillisecond)->UseRealTime();

void run(benchmark::State& state, const std::string& command) {
  std::string line = "cd " + work_dir().string() + " && MAGICK_CONFIGURE_PATH=" + work_dir().string() + " " +
                     command + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(line.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
}

// The peers read the PBM page and write nothing (ImageMagick) or their own uncompressed format (vips),
// so that output encoding does not hide the turn; each "ReadOnly" line is the same command unturned.
void ImageMagickRotate90(benchmark::State& state) { run(state, "/usr/bin/convert page.pbm -rotate 90 null:"); }
BENCHMARK(ImageMagickRotate90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void ImageMagickReadOnly(benchmark::State& state) { run(state, "/usr/bin/convert page.pbm null:"); }
BENCHMARK(ImageMagickReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void VipsRot90(benchmark::State& state) { run(state, "vips rot page.pbm out.v d90"); }
BENCHMARK(VipsRot90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
void VipsReadOnly(benchmark::State& state) { run(state, "vips copy page.pbm out.v"); }
BENCHMARK(VipsReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Once, before the timings: the raw and run-length results must be the pixels vips gives.
void Agreement(benchmark::State& state) {
  std::string command = "cd " + work_dir().string() + " && vips rot page.pbm vips.pbm d90";
  std::vector<uint8_t> vips;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(work_dir() / "vips.pbm", std::ios::binary);
    std::string magic, token;
    in >> magic;
    std::vector<uint32_t> size;
    while (size.size() < 2 && in >> token) {
      if (token[0] == '#') {
        std::getline(in, token);
      } else {
        size.push_back(static_cast<uint32_t>(std::stoul(token)));
      }
    }
    in.get();
    vips.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<uint8_t> raw = rotate_with_zot(false), runs = rotate_with_zot(true);
  // The run-length result as packed lines of the turned page (kHeight wide, kWidth high).
  const uint32_t out_bytes = (kHeight + 7) / 8;
  std::vector<uint8_t> painted(size_t{out_bytes} * kWidth, 0);
  uint32_t y = 0;
  for (size_t i = 0; i + 8 <= runs.size(); i += 8) {
    uint32_t v[2];
    std::memcpy(v, runs.data() + i, 8);
    if (v[0] == 0xFFFFFFFFu) {
      ++y;
      continue;
    }
    for (uint32_t x = v[0]; x <= v[1]; ++x) painted[size_t{y} * out_bytes + x / 8] |= 0x80 >> (x % 8);
  }
  bool same = raw == vips && painted == vips;
  for (auto _ : state) benchmark::DoNotOptimize(same);
  state.counters["raw_equals_vips"] = raw == vips;
  state.counters["runs_equal_vips"] = painted == vips;
  double black = 0;
  for (uint8_t b : page().packed) black += __builtin_popcount(b);
  state.counters["black_percent"] = 100.0 * black / (double(kWidth) * kHeight);
  state.counters["run_bytes"] = static_cast<double>(page().runs.size());
}
BENCHMARK(Agreement)->Iterations(1);

}  // namespace

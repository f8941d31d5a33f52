// Colour-space conversion of whole pages to sRGB: a 2500 x 3500 CIELab page (8-bit ICC Lab codes) and
// a CMYK page of the same size, beside the same conversions by lcms (Pillow's ImageCms) and Pillow,
// timed in a subprocess in the same run. Our figures include planning (sampling the grid table) and
// the pipeline's per-line buffer traffic; Pillow's include only the conversion call.
#include <benchmark/benchmark.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/colorspace/colorspace.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/enginecreator.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"

namespace {

constexpr uint32_t kWidth = 2500, kHeight = 3500;
constexpr double kMegapixels = kWidth * double{kHeight} / 1e6;

// Delivers the lines of a page held by the caller, without a copy of the whole page.
class PageSource final : public zot::ZOT_BufferOutputEngine {
 public:
  using zot::ZOT_BufferOutputEngine::ZOT_BufferOutputEngine;
  bool initiate(const zot::ZOT_Header* header, zot::ZOT_DstBuffer* dst, const uint8_t* page) {
    if (!ZOT_BufferOutputEngine::initiate(header, dst)) return false;
    page_ = page;
    line_ = static_cast<uint32_t>(header->line_bytes());
    return dst_->block_bytes(line_);
  }
  bool execute() override {
    if (y_ >= header_.height()) return false;
    uint8_t* out = dst_->get();
    if (out == nullptr) return false;
    std::memcpy(out, page_ + uint64_t{y_++} * line_, line_);
    return dst_->release(line_);
  }

 private:
  const uint8_t* page_ = nullptr;
  uint32_t line_ = 0;
  uint32_t y_ = 0;
};

const std::vector<uint8_t>& page(uint16_t channels) {
  static std::vector<uint8_t> pages[5];
  std::vector<uint8_t>& p = pages[channels];
  if (p.empty()) {
    p.resize(size_t{kWidth} * kHeight * channels);
    uint32_t seed = 12345;
    for (size_t i = 0; i < p.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // Smooth areas with some noise, like a scanned page.
      p[i] = static_cast<uint8_t>(((i / channels) % kWidth) / 10 + (i % channels) * 40 + ((seed >> 16) & 15));
    }
  }
  return p;
}

// pull false: the chain is built (the plan's table sampled and copied) but not run.
void Convert(benchmark::State& state, const zot::ZOT_ColorType* from, uint16_t channels, bool pull = true) {
  const std::vector<uint8_t>& bytes = page(channels);
  uint64_t sum = 0;
  double total_ms = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    zot::ZOT_DefaultManager m;
    zot::ZOT_Header h(&m);
    zot::test::describe(h, kWidth, kHeight, 8, channels, from);
    zot::ZOT_EngineCreator creator(&m);
    zot::ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
    zot::ZOT_Engine* e =
        creator.connect_engine(zot::create<PageSource>(&m, &h, proxy, bytes.data()), nullptr, proxy);
    e = zot::ZOT_ColorSpace(&m).engine(e, zot::ZOT_ColorType::s_rgb());
    if (e == nullptr) {
      state.SkipWithError("conversion refused");
      break;
    }
    zot::ZOT_SrcBuffer* reader = e->src_buffer();
    while (const uint8_t* line = pull ? reader->get() : nullptr) {
      sum += line[kWidth];
      reader->release_unit();
    }
    reader->release();
    m.finish();
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  if (pull) state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["ms_per_Mpx"] = total_ms / std::max<int64_t>(state.iterations(), 1) / kMegapixels;
}

// The best of five runs of the conversion in Pillow, as printed by the test script.
void Pillow(benchmark::State& state, const char* kind) {
  const std::string command = std::string("/usr/bin/python3 ") + ZOT_SOURCE_DIR +
                              "/tests/fixtures/pillow_colour.py time " + kind + " " + std::to_string(kWidth) +
                              " " + std::to_string(kHeight) + " 5";
  double total_ms = 0.0;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double ms = -1.0;
    if (p == nullptr || std::fscanf(p, "%lf", &ms) != 1 || pclose(p) != 0 || ms < 0) {
      state.SkipWithError("Pillow did not run");
      break;
    }
    state.SetIterationTime(ms / 1e3);
    total_ms += ms;
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["ms_per_Mpx"] = total_ms / std::max<int64_t>(state.iterations(), 1) / kMegapixels;
}

void LabPageToSrgb(benchmark::State& state) {
  Convert(state, zot::ZOT_ColorType::icc_lab(), 3);
}
void CmykPageToSrgb(benchmark::State& state) {
  Convert(state, zot::ZOT_ColorType::cmyk(), 4);
}
void LabToSrgbPlanOnly(benchmark::State& state) {
  Convert(state, zot::ZOT_ColorType::icc_lab(), 3, false);
}
void CmykToSrgbPlanOnly(benchmark::State& state) {
  Convert(state, zot::ZOT_ColorType::cmyk(), 4, false);
}
void LabPageToSrgbLcms(benchmark::State& state) {
  Pillow(state, "lab2rgb");
}
void CmykPageToSrgbPillow(benchmark::State& state) {
  Pillow(state, "cmyk2rgb");
}

BENCHMARK(LabToSrgbPlanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(CmykToSrgbPlanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(LabPageToSrgb)->Unit(benchmark::kMillisecond);
BENCHMARK(LabPageToSrgbLcms)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(CmykPageToSrgb)->Unit(benchmark::kMillisecond);
BENCHMARK(CmykPageToSrgbPillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

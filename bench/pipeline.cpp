// The pipeline's own cost: a six-stage pass-through chain over a 5000 x 7000 8-bit image, per line,
// beside a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/nop.h"
#include "framework/manager/managerimpl.h"
#include "support/pipeline.h"

namespace {

constexpr uint32_t kWidth = 5000, kHeight = 7000;

const std::vector<uint8_t>& image() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 31);
    return v;
  }();
  return bytes;
}

// Appends a pass-through stage that rewrites the header to itself.
zot::ZOT_Engine* pass(zot::ZOT_Manager* m, zot::ZOT_Engine* e) {
  zot::ZOT_RewriteHeader rewrite(m);
  return rewrite.engine(e, e->header());
}

void SixStagePassThrough(benchmark::State& state) {
  for (auto _ : state) {
    zot::ZOT_DefaultManager m;
    zot::ZOT_Header h(&m);
    zot::test::describe(h, kWidth, kHeight, 8, 1, zot::ZOT_ColorType::gray());
    zot::ZOT_Engine* e = zot::test::raster_source(&m, h, image());
    for (int i = 0; i < 6; ++i) e = pass(&m, e);
    zot::ZOT_SrcBuffer* reader = e->src_buffer();
    uint64_t sum = 0;
    while (const uint8_t* line = reader->get()) {
      sum += line[0];
      reader->release_unit();
    }
    reader->release();
    m.finish();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(SixStagePassThrough)->Unit(benchmark::kMillisecond);

// The copy the source stage makes plus one copy per stage, as plain memcpy line by line.
void MemcpySevenCopies(benchmark::State& state) {
  std::vector<uint8_t> a(size_t{kWidth} * kHeight), b(kWidth);
  for (auto _ : state) {
    std::memcpy(a.data(), image().data(), a.size());
    for (int stage = 0; stage < 6; ++stage) {
      for (uint32_t y = 0; y < kHeight; ++y) std::memcpy(b.data(), a.data() + size_t{y} * kWidth, kWidth);
    }
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(MemcpySevenCopies)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

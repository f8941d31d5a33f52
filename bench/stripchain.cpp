// Reading a strip byte by byte through the storage chain the TIFF reader builds (shared mutex storage,
// move-in-move-out reader, window, bit reversal, buffer), beside the C library's buffered getc on the
// same file with a buffer of the same size. Arguments: the buffer capacity, and 1 to reverse the bits
// (FillOrder 2) on the way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/io/fileinputstorage.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "support/stripchain.h"

namespace {

constexpr int64_t kStrip = 32 << 20;

const std::string& strip_file() {
  static const std::string path = [] {
    std::string p = "/tmp/zot-bench-strip.bin";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + i / 977);
    for (int64_t done = 0; done < kStrip + 4096; done += static_cast<int64_t>(block.size())) {
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void StripChainGetByte(benchmark::State& state) {
  const int64_t capacity = state.range(0);
  const bool reversed = state.range(1) != 0;
  for (auto _ : state) {
    zot::ZOT_DefaultManager m;
    auto* file = zot::ZOT_FileInputStorage::create(&m, strip_file().c_str());
    auto* shared = zot::ZOT_MutexInputStorage::create(&m, file);
    file->release();
    zot::ZOT_InputStorageBuffer* strip =
        zot::test::strip_storage(&m, shared, 4096, kStrip, reversed, capacity);
    uint64_t sum = 0;
    for (int64_t i = 0; i < kStrip; ++i) sum += static_cast<unsigned>(strip->get_byte());
    benchmark::DoNotOptimize(sum);
    strip->release();
    shared->release();
  }
  state.SetBytesProcessed(state.iterations() * kStrip);
}

void StdioGetc(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  std::vector<char> buffer(capacity);
  for (auto _ : state) {
    std::FILE* f = std::fopen(strip_file().c_str(), "rb");
    std::setvbuf(f, buffer.data(), _IOFBF, capacity);
    std::fseek(f, 4096, SEEK_SET);
    uint64_t sum = 0;
    for (int64_t i = 0; i < kStrip; ++i) sum += static_cast<unsigned>(getc_unlocked(f));
    benchmark::DoNotOptimize(sum);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kStrip);
}

}  // namespace

BENCHMARK(StripChainGetByte)
    ->ArgsProduct({{1024, 64 << 10, 256 << 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StdioGetc)->Arg(1024)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

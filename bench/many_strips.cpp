// Reading 64 x 20,000 pages of one-row strips beside tiff2rgba on the same files: G3 2-D, G4 and LZW pages
// with their byte counts intact, with one count 0 and without StripByteCounts, an RGB Deflate page, and
// planar RGB pages of LZW and Deflate (60,000 strips). Google Benchmark times the library's read (the
// page's chain built and pulled to its last line) and tiff2rgba's run (the CPU time of its process); the
// table printed after gives, for each file, the CPU time and peak memory of a process that reads it once,
// ours beside tiff2rgba's and beside ours on the same page with intact counts.
//   bench_many_strips            benchmarks, then the table
//   bench_many_strips --table    the table alone (for code whose reads take many seconds)
//   bench_many_strips --read F   reads file F once and exits with 0 when every line came (the table's runs)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/many_strips_pages.h"

namespace {

using zot::bench::many_strips_page;
using zot::bench::strip_counts;

const std::vector<many_strips_page>& pages() {
  static const std::vector<many_strips_page> list = {
      {.name = "g3-2d", .coding = {"-c", "g3:2d"}, .bits = 1},
      {.name = "g4", .coding = {"-c", "g4"}, .bits = 1},
      {.name = "rgb-lzw", .coding = {"-c", "lzw"}, .samples = 3},
      {.name = "rgb-deflate", .coding = {"-c", "zip"}, .samples = 3},
      {.name = "planar-rgb-lzw", .coding = {"-c", "lzw", "-p", "separate"}, .samples = 3},
      {.name = "planar-rgb-deflate", .coding = {"-c", "zip", "-p", "separate"}, .samples = 3},
  };
  return list;
}

// The byte-count forms each page is read in: the pages of the codecs that join their strips into one
// stream with their counts damaged too.
std::vector<strip_counts> forms(const many_strips_page& page) {
  if (page.name.find("deflate") != std::string::npos || page.name.rfind("planar", 0) == 0)
    return {strip_counts::intact};
  return {strip_counts::intact, strip_counts::one_zero, strip_counts::absent};
}

// Builds the page's chain and pulls every line; the lines delivered, or 0 after a failure.
uint64_t zot_read(const std::string& path) {
  zot::ZOT_DefaultManager m;
  zot::ZOT_FileInputStorage* file = zot::ZOT_FileInputStorage::create(&m, path.c_str());
  uint64_t lines = 0, height = 0;
  {
    zot::ZOT_TIFFFXInfo info(&m);
    zot::ZOT_Engine* e =
        file != nullptr && info.load(file, 0u) ? zot::ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    zot::ZOT_SrcBuffer* reader = e != nullptr ? e->src_buffer() : nullptr;
    if (reader != nullptr && reader->block_bytes(static_cast<uint32_t>(e->header()->line_bytes()))) {
      height = e->header()->height();
      while (reader->get() != nullptr) {
        reader->release_unit();
        ++lines;
      }
      reader->release();
    }
  }
  const bool ok = m.ok();
  if (!ok)
    std::fprintf(stderr, "%s: 0x%08x %s\n", path.c_str(), static_cast<unsigned>(m.status().code().value()),
                 m.status().function());
  if (file != nullptr) file->release();
  m.finish();
  return ok && lines == height ? lines : 0;
}

void Zot(benchmark::State& state, const many_strips_page& page, strip_counts counts) {
  const std::string path = zot::bench::many_strips_file(page, counts);
  for (auto _ : state) {
    if (zot_read(path) != page.height) {
      state.SkipWithError("the page did not read whole");
      break;
    }
  }
}

void Tiff2rgba(benchmark::State& state, const many_strips_page& page, strip_counts counts) {
  const std::string path = zot::bench::many_strips_file(page, counts);
  for (auto _ : state) {
    const auto cost = zot::bench::run_measured({"tiff2rgba", path, "/tmp/zot-bench-many-strips-rgba.tif"});
    if (!cost.ok || cost.complained) {
      state.SkipWithError("tiff2rgba does not read this file whole");
      break;
    }
    state.SetIterationTime(cost.cpu_seconds);
  }
}

std::string form_name(const many_strips_page& page, strip_counts counts) {
  std::string name = page.name + "/" + zot::bench::strip_counts_name(counts);
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

void register_benchmarks() {
  for (const many_strips_page& page : pages()) {
    for (const strip_counts counts : forms(page)) {
      benchmark::RegisterBenchmark(("Zot/" + form_name(page, counts)).c_str(), Zot, page, counts)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Tiff2rgba/" + form_name(page, counts)).c_str(), Tiff2rgba, page, counts)
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

std::string cost_text(const zot::bench::process_cost& c) {
  char text[64];
  if (!c.ok) return "fails";
  std::snprintf(text, sizeof text, "%8.3f s %7.1f MB%s", c.cpu_seconds,
                static_cast<double>(c.peak_bytes) / 1e6, c.complained ? " !" : "");
  return text;
}

// One read per file in a process of its own: ours, ours on the page with intact counts, tiff2rgba.
void print_table() {
  std::printf("\n%-20s %-20s | %-20s | %-20s | %-20s\n", "page", "byte counts", "ours", "ours, intact counts",
              "tiff2rgba");
  for (const many_strips_page& page : pages()) {
    const std::string intact = zot::bench::many_strips_file(page, strip_counts::intact);
    const auto reference = zot::bench::run_measured({"/proc/self/exe", "--read", intact});
    for (const strip_counts counts : forms(page)) {
      const std::string path = zot::bench::many_strips_file(page, counts);
      const auto ours = counts == strip_counts::intact
                            ? reference
                            : zot::bench::run_measured({"/proc/self/exe", "--read", path});
      const auto peer = zot::bench::run_measured({"tiff2rgba", path, "/tmp/zot-bench-many-strips-rgba.tif"});
      std::printf("%-20s %-20s | %-20s | %-20s | %-20s\n", page.name.c_str(),
                  zot::bench::strip_counts_name(counts), cost_text(ours).c_str(),
                  cost_text(reference).c_str(), cost_text(peer).c_str());
      std::fflush(stdout);
    }
  }
  std::printf("! the run wrote errors: tiff2rgba does not read that file whole, or at all\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return zot_read(argv[2]) != 0 ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "--table") == 0) {
    print_table();
    return 0;
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}

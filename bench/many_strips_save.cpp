// The save of pages of many one-row strips beside tiffcp copying the same file: a 1-pixel-wide page of
// uncompressed strips and a 64-pixel-wide gray page of Deflate strips, each at two strip counts so that
// the cost per strip shows whether it grows with the page. Each side runs in a process of its own (the
// save through the exported interface, as the viewer calls it, every page turned by 90 degrees), and the
// figures are that process's CPU time (user + system) and peak resident memory, the best of the
// iterations. The manual time is the save's CPU time; zot/tiffcp is the ratio of the CPU times.
// Usage: bench_many_strips_save [benchmark flags]   (the pages are made in a new folder under
// $TMPDIR, /tmp by default)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/tool.h"
#include "zot_interface.h"

namespace {

enum Kind : int64_t { kUncompressed = 0, kDeflate = 1 };

std::string g_dir;

std::string page_path(Kind kind, uint32_t strips) {
  return g_dir + (kind == kUncompressed ? "/none-" : "/deflate-") + std::to_string(strips) + ".tif";
}

// A gray page of `strips` one-row strips, 1 pixel wide uncompressed or 64 wide in Deflate, written by
// libtiff; its samples mix a ramp with noise so that Deflate has work to do.
bool make_page(const std::string& path, Kind kind, uint32_t strips) {
  const uint32_t width = kind == kUncompressed ? 1 : 64;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, strips);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               kind == kUncompressed ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<uint8_t> row(width);
  uint32_t noise = 12345;
  bool ok = true;
  for (uint32_t y = 0; ok && y < strips; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      row[x] = static_cast<uint8_t>(x * 3 + y + ((noise >> 16) & 15));
    }
    ok = TIFFWriteEncodedStrip(tif, y, row.data(), width) == static_cast<tmsize_t>(width);
  }
  TIFFClose(tif);
  return ok;
}

// The save as the viewer asks for it, in this process: open, save under a new name with every page
// turned by 90 degrees, close. The process's exit status.
int save_in_this_process(const char* source, const char* destination) {
  static CIVRequest request;
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", source);
  if (ZOTIFThreadFileOpen(&context) != ZOTIF_OK) return 2;
  std::vector<uint32_t> rotations(request.page_count, 90);
  request.kind = CIVREQ_SAVE;
  request.rotations = rotations.data();
  std::snprintf(request.destination_path, sizeof request.destination_path, "%s", destination);
  const ZOTIFResult saved = ZOTIFThreadFileSave(&context);
  ZOTIFThreadFileClose(&context);
  return saved == ZOTIF_OK ? 0 : 3;
}

struct Usage {
  double cpu_ms = -1;  // user + system
  double peak_mb = -1;
};

// Runs the program in a process of its own and reports what it used; cpu_ms stays -1 when it failed.
Usage run_measured(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(use.ru_utime) + ms(use.ru_stime), use.ru_maxrss / 1024.0};
}

void BM_SaveBesideTiffcp(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto strips = static_cast<uint32_t>(state.range(1));
  const std::string source = page_path(kind, strips);
  const std::string saved = g_dir + "/saved.tif", copied = g_dir + "/tiffcp.tif";
  Usage zot{1e300, 1e300}, peer{1e300, 1e300};
  for (auto _ : state) {
    const Usage ours = run_measured({"/proc/self/exe", "--save", source, saved});
    const Usage theirs = run_measured({"tiffcp", source, copied});
    if (ours.cpu_ms < 0 || theirs.cpu_ms < 0) {
      state.SkipWithError(ours.cpu_ms < 0 ? "the save failed" : "tiffcp failed");
      return;
    }
    state.SetIterationTime(ours.cpu_ms / 1e3);
    zot = {std::min(zot.cpu_ms, ours.cpu_ms), std::min(zot.peak_mb, ours.peak_mb)};
    peer = {std::min(peer.cpu_ms, theirs.cpu_ms), std::min(peer.peak_mb, theirs.peak_mb)};
  }
  state.SetLabel(std::string(kind == kUncompressed ? "uncompressed 1 x " : "Deflate 64 x ") +
                 std::to_string(strips));
  state.counters["zot_cpu_ms"] = zot.cpu_ms;
  state.counters["tiffcp_cpu_ms"] = peer.cpu_ms;
  state.counters["zot/tiffcp"] = zot.cpu_ms / std::max(peer.cpu_ms, 1.0);
  state.counters["zot_us_per_strip"] = 1e3 * zot.cpu_ms / strips;
  state.counters["zot_peak_MB"] = zot.peak_mb;
  state.counters["tiffcp_peak_MB"] = peer.peak_mb;
}

const int64_t kPages[][2] = {
    {kUncompressed, 20000}, {kUncompressed, 40000}, {kDeflate, 10000}, {kDeflate, 20000}};

BENCHMARK(BM_SaveBesideTiffcp)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (const auto& page : kPages) b->Args({page[0], page[1]});
    })
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--save") == 0) return save_in_this_process(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (!zot::test::tool_available("tiffcp")) {
    std::fprintf(stderr, "tiffcp is needed beside the save\n");
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/zot-bench-many-strips-saveXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_dir = pattern;
  TIFFSetWarningHandler(nullptr);
  for (const auto& page : kPages) {
    const Kind kind = static_cast<Kind>(page[0]);
    const auto strips = static_cast<uint32_t>(page[1]);
    if (!make_page(page_path(kind, strips), kind, strips)) {
      std::fprintf(stderr, "could not write %s\n", page_path(kind, strips).c_str());
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zot::test::run_tool({"rm", "-rf", g_dir});
  return 0;
}

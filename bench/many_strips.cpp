// Pages of many one-row strips, read and saved, each beside a peer tool doing the same work on the same
// file.
// Reading: 64 x 20,000 pages of G3 2-D, G4 and LZW with their byte counts intact, with one count 0 and
// without StripByteCounts, an RGB Deflate page, and planar RGB pages of LZW and Deflate (60,000 strips),
// beside tiff2rgba and beside ours on the same page with intact counts.
// Saving: a 1-pixel-wide gray page of uncompressed strips and a 64-pixel-wide gray page of Deflate strips,
// each at two strip counts so that the cost per strip shows whether it grows with the page, saved through
// the exported interface as the viewer asks for it (under a new name, every page turned by 90 degrees,
// the copy read back against the source) beside tiffcp copying the same file.
// Google Benchmark times the library's work in this process (a read: the page's chain built and pulled to
// its last line; a save: with and without its read-back) and the peer's run (the CPU time of its
// process). The table printed after gives, for each file, the CPU time and peak memory of a process that
// does the work once (the best of three), ours beside the peer's.
//   bench_many_strips                 benchmarks, then the table
//   bench_many_strips --table         the table alone (for code whose work takes many seconds)
//   bench_many_strips --read F        reads file F once; 0 when every line came (the table's runs)
//   bench_many_strips --save F OUT    saves file F as OUT once; 0 when the save answered 0
//   bench_many_strips --measure U C…  runs command C, its cost written to file U (the table's measure)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/filesave.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/many_strips_pages.h"
#include "zot_interface.h"

namespace {

using zot::bench::best_run;
using zot::bench::many_strips_page;
using zot::bench::process_cost;
using zot::bench::strip_counts;

const char* const kRgbaOut = "/tmp/zot-bench-many-strips-rgba.tif";
const char* const kSaved = "/tmp/zot-bench-many-strips-saved.tif";
const char* const kCopied = "/tmp/zot-bench-many-strips-tiffcp.tif";

const std::vector<many_strips_page>& read_pages() {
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

const std::vector<many_strips_page>& save_pages() {
  static const std::vector<many_strips_page> list = {
      {.name = "gray-none-1x20000", .coding = {"-c", "none"}, .width = 1, .height = 20000},
      {.name = "gray-none-1x40000", .coding = {"-c", "none"}, .width = 1, .height = 40000},
      {.name = "gray-deflate-64x10000", .coding = {"-c", "zip"}, .height = 10000},
      {.name = "gray-deflate-64x20000", .coding = {"-c", "zip"}, .height = 20000},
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

// The save as the viewer asks for it: open, save under a new name with every page turned by 90 degrees
// (the copy read back against the source when `check`), close. The save's answer.
ZOTIFResult zot_save(const std::string& source, const char* destination, bool check) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", source.c_str());
  if (ZOTIFThreadFileOpen(&context) != ZOTIF_OK) return ZOTIF_CANNOT_OPEN;
  std::vector<uint32_t> rotations(request.page_count, 90);
  request.kind = CIVREQ_SAVE;
  request.rotations = rotations.data();
  std::snprintf(request.destination_path, sizeof request.destination_path, "%s", destination);
  zot::save_hooks().check = check;
  const ZOTIFResult saved = ZOTIFThreadFileSave(&context);
  zot::save_hooks().check = true;
  ZOTIFThreadFileClose(&context);
  if (saved != ZOTIF_OK) std::fprintf(stderr, "%s: the save answered %d\n", source.c_str(), saved);
  return saved;
}

void ZotRead(benchmark::State& state, const many_strips_page& page, strip_counts counts) {
  const std::string path = zot::bench::many_strips_file(page, counts);
  for (auto _ : state) {
    if (zot_read(path) != page.height) {
      state.SkipWithError("the page did not read whole");
      break;
    }
  }
}

void ZotSave(benchmark::State& state, const many_strips_page& page, bool check) {
  const std::string path = zot::bench::many_strips_file(page);
  for (auto _ : state) {
    if (zot_save(path, kSaved, check) != ZOTIF_OK) {
      state.SkipWithError("the save failed");
      break;
    }
  }
}

// A peer tool's run on the page; its CPU time is the iteration's.
void Peer(benchmark::State& state, const std::vector<std::string>& command) {
  for (auto _ : state) {
    const process_cost cost = zot::bench::run_measured(command);
    if (!cost.ok || cost.complained) {
      state.SkipWithError("the tool does not do this file's work whole");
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

std::vector<std::string> tiff2rgba(const std::string& path) {
  return {"tiff2rgba", path, kRgbaOut};
}
std::vector<std::string> tiffcp(const std::string& path) {
  return {"tiffcp", path, kCopied};
}

void register_peer(const std::string& name, const std::vector<std::string>& command) {
  benchmark::RegisterBenchmark(name.c_str(), Peer, command)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
}

void register_benchmarks() {
  for (const many_strips_page& page : read_pages()) {
    for (const strip_counts counts : forms(page)) {
      benchmark::RegisterBenchmark(("ZotRead/" + form_name(page, counts)).c_str(), ZotRead, page, counts)
          ->Unit(benchmark::kMillisecond);
      register_peer("Tiff2rgba/" + form_name(page, counts),
                    tiff2rgba(zot::bench::many_strips_file(page, counts)));
    }
  }
  for (const many_strips_page& page : save_pages()) {
    for (const bool check : {true, false}) {
      const std::string name = "ZotSave/" + page.name + (check ? "" : "/without_read-back");
      benchmark::RegisterBenchmark(name.c_str(), ZotSave, page, check)->Unit(benchmark::kMillisecond);
    }
    register_peer("Tiffcp/" + page.name, tiffcp(zot::bench::many_strips_file(page)));
  }
}

std::string cost_text(const process_cost& c) {
  char text[64];
  if (!c.ok) return "fails";
  std::snprintf(text, sizeof text, "%8.3f s %7.1f MB%s", c.cpu_seconds,
                static_cast<double>(c.peak_bytes) / 1e6, c.complained ? " !" : "");
  return text;
}

std::string ratio_text(const process_cost& ours, const process_cost& peer) {
  char text[32];
  if (!ours.ok || !peer.ok || peer.cpu_seconds <= 0) return "-";
  std::snprintf(text, sizeof text, "%6.1fx", ours.cpu_seconds / peer.cpu_seconds);
  return text;
}

void print_row(const char* work, const std::string& page, const char* counts, const process_cost& ours,
               const std::string& intact, const char* peer_name, const process_cost& peer) {
  std::printf("%-5s %-22s %-19s | %-20s | %-20s | %-9s %-20s | %s\n", work, page.c_str(), counts,
              cost_text(ours).c_str(), intact.c_str(), peer_name, cost_text(peer).c_str(),
              ratio_text(ours, peer).c_str());
  std::fflush(stdout);
}

// Each file's work in processes of their own, the best of three runs: ours (on a damaged page also ours
// on the page with intact counts) and the peer's; the last column is our CPU time over the peer's.
void print_table() {
  const std::string self = zot::bench::self_path();
  std::printf("\n%-5s %-22s %-19s | %-20s | %-20s | %-30s | %s\n", "work", "page", "byte counts", "ours",
              "ours, intact counts", "peer", "ours/peer");
  for (const many_strips_page& page : read_pages()) {
    const std::string intact = zot::bench::many_strips_file(page, strip_counts::intact);
    const process_cost reference = best_run({self, "--read", intact});
    for (const strip_counts counts : forms(page)) {
      const std::string path = zot::bench::many_strips_file(page, counts);
      const process_cost ours = counts == strip_counts::intact ? reference : best_run({self, "--read", path});
      print_row("read", page.name, zot::bench::strip_counts_name(counts), ours, cost_text(reference),
                "tiff2rgba", best_run(tiff2rgba(path)));
    }
  }
  for (const many_strips_page& page : save_pages()) {
    const std::string path = zot::bench::many_strips_file(page);
    const process_cost ours = best_run({self, "--save", path, kSaved});
    print_row("save", page.name, zot::bench::strip_counts_name(strip_counts::intact), ours, "-", "tiffcp",
              best_run(tiffcp(path)));
  }
  std::printf("! the run wrote errors: the tool does not do that file's work whole, or at all\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return zot::bench::measure_command(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return zot_read(argv[2]) != 0 ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--save") == 0)
    return zot_save(argv[2], argv[3], true) == ZOTIF_OK ? 0 : 1;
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

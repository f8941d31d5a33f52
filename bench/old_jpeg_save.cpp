// The save of gray old-style JPEG pages of many strips, one library build against another in the same
// run, beside `tiffcp -c none`. The pages (bench/make_cost_growth.py DIR --old-jpeg-saves): 1,000 strips,
// 4,000 strips whose interchange stream carries 1,000,000 bytes of empty APP segments, and 8,000 strips,
// 8 pixels wide, one restart interval a strip, each with StripByteCounts 0 and with the lengths stated.
// Each figure is one save in a fresh process (this program again, with --measure) that loads one build:
// its user and system CPU milliseconds apart, and its minor page faults, taken with getrusage around the
// save alone; the builds run A B A B, and the table gives the best and the median of the runs. tiffcp
// copies the page with the lengths stated (it refuses the pages of counts 0), its CPU time the child's,
// start-up included. The copies of the two builds are compared byte for byte. Pin the run to one core
// with taskset: the system time of the saves is mostly their file reads.
//
//   bench_old_jpeg_save [--base LIBZOT.so] [--library LIBZOT.so] [--runs N] [--pages DIR]
//   bench_old_jpeg_save --measure LIBZOT.so PAGE COPY
//
// Without --base the library runs alone; --library replaces the build's own (this tree's is built with
// -O3, the release tree's with -O2: compare builds of one kind). Without --pages the pages are made in a
// new folder.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/run_self.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::Library;


// One save's CPU time, user and system apart, and its minor page faults; user_ms is -1 on a failure.
struct Cost {
  double user_ms = -1, system_ms = 0, faults = 0;
  double cpu_ms() const { return user_ms + system_ms; }
};

double ms(const timeval& t) {
  return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

Cost difference(const rusage& before, const rusage& after) {
  return {ms(after.ru_utime) - ms(before.ru_utime), ms(after.ru_stime) - ms(before.ru_stime),
          static_cast<double>(after.ru_minflt - before.ru_minflt)};
}

// Opens the page, saves it unturned as `copy` and closes it, timed in this process.
Cost save_once(const Library& lib, const std::string& page, const std::string& copy) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", page.c_str());
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  if (lib.open(&context) != ZOTIF_OK) return {};
  std::vector<uint32_t> rotations(request.page_count, 0);
  request.kind = CIVREQ_SAVE;
  request.rotations = rotations.data();
  std::snprintf(request.destination_path, sizeof request.destination_path, "%s", copy.c_str());
  const ZOTIFResult result = lib.save(&context);
  lib.close(&context);
  getrusage(RUSAGE_SELF, &after);
  return result == ZOTIF_OK ? difference(before, after) : Cost{};
}

// The save in a fresh process that loads `library` (this program again, with --measure).
Cost save_apart(const std::string& library, const std::string& page, const std::string& copy) {
  const std::string text = zot::bench::run_self({"bench_old_jpeg_save", "--measure", library, page, copy});
  Cost c;
  if (std::sscanf(text.c_str(), "%lf %lf %lf", &c.user_ms, &c.system_ms, &c.faults) != 3) return {};
  return c;
}

// A tool's run as a child: its CPU time and faults, user_ms -1 when it failed.
Cost tool_cost(const std::vector<std::string>& args) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  if (zot::test::run_tool(args) != 0) return {};
  getrusage(RUSAGE_CHILDREN, &after);
  return difference(before, after);
}

// The best and the median of runs of one kind.
struct Spread {
  Cost best, median;
};

Spread spread(std::vector<Cost> runs) {
  if (runs.empty() || std::any_of(runs.begin(), runs.end(), [](const Cost& c) { return c.user_ms < 0; }))
    return {};
  std::sort(runs.begin(), runs.end(), [](const Cost& a, const Cost& b) { return a.cpu_ms() < b.cpu_ms(); });
  return {runs.front(), runs[runs.size() / 2]};
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string argument(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

void print_build(const char* build, const Spread& s) {
  std::printf("  %-8s user %7.2f %7.2f  system %7.2f %7.2f  cpu %7.2f %7.2f  faults %5.0f\n", build,
              s.best.user_ms, s.median.user_ms, s.best.system_ms, s.median.system_ms, s.best.cpu_ms(),
              s.median.cpu_ms(), s.median.faults);
}

// One page: the builds in turns, then tiffcp on the twin with the lengths stated.
void print_page(const std::string& base, const std::string& current, const std::string& dir,
                const std::string& strips, const std::string& counts, int runs) {
  const std::string name = "old-jpeg-save-" + strips + counts;
  const std::string page = dir + "/" + name + ".tif", twin = dir + "/old-jpeg-save-" + strips + "-counts.tif";
  const std::string base_copy = dir + "/copy-base.tif", copy = dir + "/copy.tif";
  std::vector<Cost> by_base, by_current, by_tiffcp;
  for (int r = 0; r < runs; ++r) {
    if (!base.empty()) by_base.push_back(save_apart(base, page, base_copy));
    by_current.push_back(save_apart(current, page, copy));
    by_tiffcp.push_back(tool_cost({"tiffcp", "-c", "none", twin, dir + "/copy-tiffcp.tif"}));
  }
  const Spread b = spread(by_base), c = spread(by_current), t = spread(by_tiffcp);
  std::printf("%s (best, median ms)%s\n", name.c_str(),
              base.empty() ? "" : file_bytes(base_copy) == file_bytes(copy) ? ", copies alike" : ", COPIES DIFFER");
  if (!base.empty()) print_build("base", b);
  print_build("this", c);
  print_build("tiffcp", t);
  if (!base.empty() && b.median.cpu_ms() > 0)
    std::printf("  this / base: best %.2f, median %.2f\n", c.best.cpu_ms() / b.best.cpu_ms(),
                c.median.cpu_ms() / b.median.cpu_ms());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
    Library lib;
    if (!lib.load(argv[2])) return 1;
    const Cost c = save_once(lib, argv[3], argv[4]);
    std::printf("%.4f %.4f %.0f\n", c.user_ms, c.system_ms, c.faults);
    return c.user_ms < 0 ? 1 : 0;
  }
  const std::string base = argument(argc, argv, "--base", "");
  const std::string library = argument(argc, argv, "--library", ZOT_LIBRARY);
  const int runs = std::max(1, std::atoi(argument(argc, argv, "--runs", "15").c_str()));
  std::string dir = argument(argc, argv, "--pages", "");
  if (dir.empty()) {
    char folder[] = "/tmp/zot-bench-old-jpeg-saveXXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    dir = folder;
    if (zot::test::run_tool({"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_cost_growth.py", dir,
                             "--old-jpeg-saves"}) != 0) {
      std::fprintf(stderr, "could not make the pages (python3 with Pillow, cjpeg, tiff2rgba and djpeg)\n");
      return 1;
    }
  }
  std::printf("%d runs a figure, each save in a process of its own; this %s%s\n", runs, library.c_str(),
              base.empty() ? "" : ("; base " + base).c_str());
  for (const char* strips : {"1000", "4000-padded", "8000"}) {
    for (const char* counts : {"", "-counts"}) {
      print_page(base, library, dir, strips, counts, runs);
    }
  }
  return 0;
}

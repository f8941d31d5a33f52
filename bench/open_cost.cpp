// The cost of opening a file and reading its pages through the exports, one library build against another
// in the same run, beside libtiff's tiffinfo going through the same file's directories, for files whose
// child directories are packed so densely that their entries and lists of offsets overlap
// (bench/make_dense_directories.py): a reader that goes through a byte again for every directory reaching it
// pays for it many times over. Figures are medians over fresh processes: the CPU milliseconds of the open
// and of the open and every page read at 100 % (measured inside the process, the library loaded), and the
// whole process's CPU (its start-up and the library's loading included, as a user meets it); the answers
// of the open and of each page are printed beside them.
//
//   bench_open_cost [--base LIBZOT.so] [--runs N] [--files DIR]
//   bench_open_cost --measure FILE [--library LIBZOT.so]
//
// Without --base the build's own library runs alone; without --files the files are made in a folder of
// their own.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "interface/request_fields.h"
#include "support/library.h"
#include "support/run_self.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::Library;

const char* const kFiles[] = {"dense-100k.tif", "dense-30k.tif", "ascending-60k.tif", "window-16320.tif",
                              "zero-head.tif"};


double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double children_cpu_ms() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Opens the file and reads every page at 100 %: prints the open's and the whole's CPU milliseconds, then
// the answers ("0 0" for an open and one page read).
int measure(const Library& lib, const std::string& path) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  request.kind = CIVREQ_OPEN;
  zot::test::copy_path(request.source_path, path);
  const double start = cpu_ms();
  const ZOTIFResult opened = lib.open(&context);
  const double open_ms = cpu_ms() - start;
  std::string answers = std::to_string(opened);
  const uint32_t pages = opened == ZOTIF_OK ? request.page_count : 0;
  for (uint32_t page = 1; page <= pages; ++page) {
    zot::test::prepare_image_request(request, CIVREQ_PAGE_IMAGE, page, 0);
    request.size_mode = 1;
    request.scale = 1.0;
    request.image_bytes = nullptr;
    answers += " " + std::to_string(lib.create_image(&context));
    if (request.image_bytes != nullptr) lib.delete_bytes(&request.image_bytes);
  }
  const double all_ms = cpu_ms() - start;
  if (context.storage != nullptr) lib.close(&context);
  std::printf("%.3f %.3f %s\n", open_ms, all_ms, answers.c_str());
  return 0;
}

struct Figures {
  double open_ms = -1, all_ms = -1, process_ms = -1;
  std::string answers;
};

// The medians of `runs` fresh processes measuring the file with the library.
Figures figures(const std::string& library, const std::string& path, int runs) {
  std::vector<double> open, all, process;
  Figures f;
  for (int r = 0; r < runs; ++r) {
    const double before = children_cpu_ms();
    const std::string text = zot::bench::run_self({"bench_open_cost", "--measure", path, "--library", library});
    process.push_back(children_cpu_ms() - before);
    double o = 0, a = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%lf %lf %n", &o, &a, &used) < 2) return {};
    open.push_back(o);
    all.push_back(a);
    f.answers = text.substr(static_cast<std::size_t>(used));
    while (!f.answers.empty() && f.answers.back() == '\n') f.answers.pop_back();
  }
  f.open_ms = median(open);
  f.all_ms = median(all);
  f.process_ms = median(process);
  return f;
}

// tiffinfo reading the file's directories and printing them (no strip data), its process CPU milliseconds.
double tiffinfo_ms(const std::string& path, int runs) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const double before = children_cpu_ms();
    zot::test::run_tool({"tiffinfo", path}, "/dev/null");
    t.push_back(children_cpu_ms() - before);
  }
  return median(t);
}

std::string argument(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

void print_row(const char* name, const char* build, const Figures& f, double tiffinfo) {
  std::printf("%-18s %-8s %9.2f %9.2f %10.2f %10.2f   %s\n", name, build, f.open_ms, f.all_ms, f.process_ms,
              tiffinfo, f.answers.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Library current;
  if (!current.load(argument(argc, argv, "--library", ZOT_LIBRARY))) return 1;
  const std::string single = argument(argc, argv, "--measure", "");
  if (!single.empty()) return measure(current, single);
  const std::string base = argument(argc, argv, "--base", "");
  const int runs = std::max(1, std::atoi(argument(argc, argv, "--runs", "5").c_str()));
  std::string dir = argument(argc, argv, "--files", "");
  if (dir.empty()) {
    char folder[] = "/tmp/zot-bench-open-costXXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    dir = folder;
    if (zot::test::run_tool({"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_dense_directories.py",
                             dir}) != 0) {
      std::fprintf(stderr, "could not make the files (python3 and jbigkit's pbmtojbg are needed)\n");
      return 1;
    }
  }
  std::printf("CPU ms, medians of %d processes: the open and open+read inside the process, the whole process;\n"
              "tiffinfo's process; the answers of the open and each page\n",
              runs);
  std::printf("%-18s %-8s %9s %9s %10s %10s   %s\n", "file", "build", "open", "open+read", "process",
              "tiffinfo", "answers");
  for (const char* name : kFiles) {
    const std::string path = dir + "/" + name;
    const double tiffinfo = tiffinfo_ms(path, runs);
    if (!base.empty()) print_row(name, "base", figures(base, path, runs), tiffinfo);
    print_row(name, "current", figures(current.path, path, runs), tiffinfo);
    std::fflush(stdout);
  }
  return 0;
}

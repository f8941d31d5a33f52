// The page road through the exports, one library build against another in the same run, beside
// `tiffcp -c none` and vipsthumbnail. The documents (bench/make_documents.py --road): ten-page A4
// bilevel documents in G4, G3 2-D and PackBits, three-page A4 RGB documents in LZW and Deflate with the
// predictor, in JPEG and in old-style JPEG (a restart interval a strip), and one A3 page at 600 dpi in G4.
// Each is rendered at 100 %, fitted into 1000 x 1400 and as 128 x 128 thumbnails. Figures are CPU milliseconds per page (the process's own
// for the libraries, the children's for the tools) and minor page faults per page, medians of the
// runs, taken A B A B; pin the whole run to one core with taskset. Each library figure comes from a
// fresh process that loads one build and makes at least three page images before the timed render.
// Every page image of the two builds is compared byte for byte first.
//
//   bench_page_road [--base LIBZOT.so] [--runs N] [--documents DIR]
//   bench_page_road --documents DIR --profile DOCUMENT MODE [--library LIBZOT.so] [--repeat N]
//   bench_page_road --documents DIR --measure DOCUMENT MODE [--library LIBZOT.so]
//
// Without --base the build's own library runs alone. --profile renders one document in one mode
// repeatedly and nothing else, for a profiler; --measure prints the figures of one timed render.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/run_self.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::Library;


struct Mode {
  const char* name;
  uint32_t kind, box_width, box_height, size_mode;
};

const Mode kModes[] = {{"100%", CIVREQ_PAGE_IMAGE, 0, 0, 1},
                       {"1000x1400", CIVREQ_PAGE_IMAGE, 1000, 1400, 0},
                       {"128x128", CIVREQ_THUMBNAIL, 128, 128, 0}};

// Runs per figure (--runs).
int g_runs = 5;

const char* const kDocuments[] = {"g4.tif",          "g3-2d.tif",    "packbits.tif",     "lzw-rgb.tif",
                                  "deflate-rgb.tif", "jpeg-rgb.tif", "old-jpeg-rgb.tif", "a3-g4.tif"};

// One measurement: CPU milliseconds and minor page faults, per page.
struct Figures {
  double ms = -1;
  double faults = 0;
  uint32_t pages = 0;
};

long minor_faults() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt;
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Opens the document, renders every page in the mode, closes it. Each page's BMP goes to `keep`
// when given. The figures per page; ms is -1 on a failure.
Figures render(const Library& lib, const std::string& path, const Mode& mode,
               std::vector<std::vector<uint8_t>>* keep = nullptr) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", path.c_str());
  const long faults = minor_faults();
  const double start = cpu_ms();
  if (lib.open(&context) != ZOTIF_OK) return {};
  const uint32_t pages = request.page_count;
  for (uint32_t page = 1; page <= pages; ++page) {
    request.kind = mode.kind;
    request.attributes.page = page;
    request.attributes.rotation = 0;
    request.box_width = mode.box_width;
    request.box_height = mode.box_height;
    request.use_geometry = 0;
    request.size_mode = mode.size_mode;
    request.scale = 1.0;
    if (lib.create_image(&context) != ZOTIF_OK) return {};
    if (keep != nullptr) keep->emplace_back(request.image_bytes, request.image_bytes + request.image_size);
    lib.delete_bytes(&request.image_bytes);
  }
  lib.close(&context);
  const double n = std::max<uint32_t>(pages, 1);
  return {(cpu_ms() - start) / n, (minor_faults() - faults) / n, pages};
}

// The figures of one build in a fresh process (this program again, with --measure): it loads the
// library, warms up and renders the document once timed, so that each figure is the steady state of
// one build on a heap of its own, as a viewer's process would have it.
Figures render_apart(const std::string& library, const std::string& dir, const char* document,
                     const Mode& mode) {
  const std::string text = zot::bench::run_self(
      {"bench_page_road", "--measure", document, mode.name, "--library", library, "--documents", dir});
  Figures f;
  if (std::sscanf(text.c_str(), "%lf %lf", &f.ms, &f.faults) != 2) return {};
  return f;
}

const Mode* find_mode(const std::string& name) {
  for (const Mode& m : kModes)
    if (name == m.name) return &m;
  std::fprintf(stderr, "unknown mode %s\n", name.c_str());
  return nullptr;
}

// Runs a tool and returns the CPU milliseconds of it and its children, or -1.
double tool_ms(const std::vector<std::string>& args) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  if (zot::test::run_tool(args) != 0) return -1;
  getrusage(RUSAGE_CHILDREN, &after);
  auto ms = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
  };
  return ms(after) - ms(before);
}

uint32_t page_count(const Library& lib, const std::string& path) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  ZOTIFThreadContext context{};
  context.request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", path.c_str());
  if (lib.open(&context) != ZOTIF_OK) return 0;
  const uint32_t n = request.page_count;
  lib.close(&context);
  return n;
}

// vipsthumbnail over every page in one call; at 100 % the box is the page itself.
std::vector<std::string> vips_args(const std::string& path, uint32_t pages, const Mode& mode,
                                   const std::string& out) {
  std::vector<std::string> args = {"vipsthumbnail"};
  for (uint32_t p = 0; p < pages; ++p) args.push_back(path + "[page=" + std::to_string(p) + "]");
  const std::string size = mode.size_mode == 1
                               ? "20000x20000>"
                               : std::to_string(mode.box_width) + "x" + std::to_string(mode.box_height);
  args.insert(args.end(), {"--size", size, "-o", out + "/vips-%s.ppm"});
  return args;
}

std::string argument(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

// Renders the document until at least three page images were made, so that the heap has settled
// (the C library maps the first large blocks afresh and keeps later ones).
bool warm_up(const Library& lib, const std::string& path, const Mode& mode) {
  for (uint32_t made = 0; made < 3;) {
    const Figures f = render(lib, path, mode);
    if (f.ms < 0 || f.pages == 0) return false;
    made += f.pages;
  }
  return true;
}

// Warms up, then renders the document `repeat` times. With ZOT_PERF_CONTROL naming perf's control
// fifo (perf record -D -1 --control fifo:PATH), the profile starts after the warm-up.
int profile(const Library& lib, const std::string& path, const Mode& mode, int repeat) {
  if (!warm_up(lib, path, mode)) return 1;
  if (const char* control = std::getenv("ZOT_PERF_CONTROL")) {
    if (FILE* f = std::fopen(control, "w")) {
      std::fputs("enable\n", f);
      std::fclose(f);
    }
  }
  for (int i = 0; i < repeat; ++i)
    if (render(lib, path, mode).ms < 0) return 1;
  return 0;
}

// Warms up, then one timed render; prints its figures.
int measure(const Library& lib, const std::string& path, const Mode& mode) {
  if (!warm_up(lib, path, mode)) return 1;
  const Figures f = render(lib, path, mode);
  std::printf("%.4f %.2f\n", f.ms, f.faults);
  return f.ms < 0 ? 1 : 0;
}

// vipsthumbnail's start-up and shut-down, taken off its figures: the median of calls on a 1 x 1 image.
double vips_startup_ms(const std::string& scratch) {
  const std::string tiny = scratch + "/tiny.pgm";
  if (FILE* f = std::fopen(tiny.c_str(), "wb")) {
    std::fputs("P5 1 1 255\n\x80", f);
    std::fclose(f);
  }
  std::vector<double> t;
  for (int i = 0; i < 5; ++i)
    t.push_back(tool_ms({"vipsthumbnail", tiny, "--size", "1x1", "-o", scratch + "/t.ppm"}));
  return median(t);
}

// Every page image of both builds in one mode, byte for byte.
bool same_bytes(const Library& base, const Library& current, const std::string& path, const Mode& mode,
                uint32_t pages) {
  std::vector<std::vector<uint8_t>> a, b;
  if (render(base, path, mode, &a).ms < 0 || render(current, path, mode, &b).ms < 0) return false;
  return a == b && a.size() == pages;
}

// One row of the table: both builds and vipsthumbnail, A B A B, beside tiffcp's figure.
void print_row(const Library* base, const Library& current, const std::string& dir, const char* name,
               const Mode& mode, uint32_t pages, double tiffcp, double vips_startup,
               const std::string& scratch, const char* bytes) {
  const std::string path = dir + "/" + name;
  std::vector<double> t_base, t_new, t_vips, f_base, f_new;
  for (int r = 0; r < g_runs; ++r) {
    if (base != nullptr) {
      const Figures f = render_apart(base->path, dir, name, mode);
      t_base.push_back(f.ms);
      f_base.push_back(f.faults);
    }
    const Figures f = render_apart(current.path, dir, name, mode);
    t_new.push_back(f.ms);
    f_new.push_back(f.faults);
    if (vips_startup >= 0)
      t_vips.push_back((tool_ms(vips_args(path, pages, mode, scratch)) - vips_startup) / pages);
  }
  const double mb = median(t_base), mn = median(t_new), mv = median(t_vips);
  char faults[32];
  std::snprintf(faults, sizeof faults, "%.0f/%.0f", median(f_base), median(f_new));
  std::printf("%-16s %-9s %8.2f %8.2f %8.2f %8.2f %7.2f %8.2f %7.2f %11s %s\n", name, mode.name, mb, mn,
              mb > 0 ? mn / mb : 0.0, tiffcp, mn / tiffcp, mv, mv > 0 ? mn / mv : 0.0, faults, bytes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base_path = argument(argc, argv, "--base", "");
  g_runs = std::atoi(argument(argc, argv, "--runs", "5").c_str());
  std::string dir = argument(argc, argv, "--documents", "");
  Library current;
  if (!current.load(argument(argc, argv, "--library", ZOT_LIBRARY))) return 1;
  for (const std::string single : {"--profile", "--measure"}) {
    const int at = static_cast<int>(std::find(argv, argv + argc, single) - argv);
    if (at >= argc) continue;
    const Mode* mode = at + 2 < argc ? find_mode(argv[at + 2]) : nullptr;
    if (dir.empty() || mode == nullptr) return 2;
    const std::string path = dir + "/" + argv[at + 1];
    if (single == "--measure") return measure(current, path, *mode);
    return profile(current, path, *mode, std::atoi(argument(argc, argv, "--repeat", "5").c_str()));
  }
  Library base;
  if (!base_path.empty() && !base.load(base_path)) return 1;
  const bool made = dir.empty();
  if (made) {
    char folder[] = "/tmp/zot-bench-roadXXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    dir = folder;
    if (zot::test::run_tool({"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_documents.py",
                             dir, "--road"}) != 0) {
      std::fprintf(stderr, "could not make the documents (python3 with Pillow and tiffcp are needed)\n");
      return 1;
    }
  }
  char scratch_name[] = "/dev/shm/zot-bench-road-outXXXXXX";
  if (mkdtemp(scratch_name) == nullptr) return 1;
  const std::string scratch = scratch_name;
  setenv("VIPS_CONCURRENCY", "1", 1);
  const double vips_startup = zot::test::tool_available("vipsthumbnail") ? vips_startup_ms(scratch) : -1;

  std::printf(
      "CPU ms per page, medians of %d runs; vipsthumbnail net of %.1f ms start-up per call;\n"
      "faults: minor page faults per page (base/new)\n",
      g_runs, vips_startup);
  std::printf("%-16s %-9s %8s %8s %8s %8s %7s %8s %7s %11s %s\n", "document", "mode", "base", "new",
              "new/base", "tiffcp", "new/tcp", "vips", "new/vip", "faults", "bytes");
  bool identical_everywhere = true;
  for (const char* name : kDocuments) {
    const std::string path = dir + "/" + name;
    const uint32_t pages = page_count(current, path);
    if (pages == 0) {
      std::fprintf(stderr, "%s: cannot open\n", path.c_str());
      return 1;
    }
    std::vector<double> tiffcp;
    for (int r = 0; r < g_runs; ++r)
      tiffcp.push_back(tool_ms({"tiffcp", "-c", "none", path, scratch + "/copy.tif"}) / pages);
    for (const Mode& mode : kModes) {
      const bool same = base.handle == nullptr || same_bytes(base, current, path, mode, pages);
      identical_everywhere = identical_everywhere && same;
      print_row(base.handle != nullptr ? &base : nullptr, current, dir, name, mode, pages, median(tiffcp),
                vips_startup, scratch,
                base.handle == nullptr ? "-"
                : same                 ? "identical"
                                       : "DIFFER");
    }
  }
  if (base.handle != nullptr)
    std::printf("%s\n",
                identical_everywhere ? "every page image identical in both builds" : "PAGE IMAGES DIFFER");
  zot::test::run_tool({"rm", "-rf", scratch});
  if (made) zot::test::run_tool({"rm", "-rf", dir});
  return identical_everywhere ? 0 : 1;
}

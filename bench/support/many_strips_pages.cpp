// Making the tall pages of one-row strips, and measuring runs in processes of their own.
#include "support/many_strips_pages.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::bench {

namespace {

// The uncompressed source of the page, in one strip.
test::byte_vector source_page(const many_strips_page& page) {
  // Photometric 0 means a zero bit is white. The size comes from the generated image, so the spec
  // matches its bits.
  if (page.bits == 1) {
    const test::bilevel_image image = test::text_like_page(page.width, page.height, 31);
    test::tiff_page_spec spec{.width = image.width, .height = image.height, .bits = 1, .photometric = 0};
    return test::write_tiff_page(spec, {image.bits});
  }
  // Three samples are stored as RGB (photometric 2), any other number as grey with zero as black
  // (1).
  test::tiff_page_spec spec{.width = page.width,
                            .height = page.height,
                            .bits = page.bits,
                            .samples = page.samples,
                            .photometric = uint16_t(page.samples == 3 ? 2 : 1)};
  return test::write_tiff_page(spec, {test::test_rows(spec, 37)});
}

// Writes the one-strip source, then has tiffcp recode it with the page's strip height and coding
// options. The answer is the coded file's path, or an empty string when either step fails.
std::string made(const many_strips_page& page) {
  const std::string base = "/tmp/zot-bench-many-strips-" + page.name;
  const std::string source = base + "-source.tif", out = base + ".tif";
  if (!test::write_file_bytes(source, source_page(page))) return "";
  std::vector<std::string> command{"tiffcp", "-r", std::to_string(page.rows_per_strip)};
  command.insert(command.end(), page.coding.begin(), page.coding.end());
  command.insert(command.end(), {source, out});
  if (test::run_tool(command) != 0) {
    std::fprintf(stderr, "tiffcp could not make %s\n", out.c_str());
    return "";
  }
  return out;
}

// What measure_command wrote: "microseconds-of-CPU peak-kilobytes status".
bool read_usage(const std::string& path, process_cost* cost) {
  const auto bytes = test::read_file_bytes(path);
  if (!bytes || bytes->empty()) return false;
  const std::string text(bytes->begin(), bytes->end());
  unsigned long long microseconds = 0, kilobytes = 0;
  int status = 0;
  if (std::sscanf(text.c_str(), "%llu %llu %d", &microseconds, &kilobytes, &status) != 3) return false;
  cost->cpu_seconds = static_cast<double>(microseconds) / 1e6;
  cost->peak_bytes = kilobytes * 1024;
  // The third number is the raw wait status, so it goes through the wait macros. A command ended
  // by a signal has exit code -1 and is not ok.
  cost->ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Past the soft CPU limit the kernel sends SIGXCPU, past the hard one SIGKILL.
  cost->stopped = WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL);
  return true;
}

}  // namespace

// These texts also form the cache key in many_strips_file, so each variant needs its own.
const char* strip_counts_name(strip_counts counts) {
  switch (counts) {
    case strip_counts::intact:
      return "intact counts";
    case strip_counts::one_zero:
      return "one count 0";
    case strip_counts::absent:
      return "no StripByteCounts";
  }
  return "";
}

// Makes each variant once per process and remembers its path under the page's name, so pages must
// have distinct names. A failure is remembered as an empty path and not tried again.
std::string many_strips_file(const many_strips_page& page, strip_counts counts) {
  static std::map<std::string, std::string> files;
  const std::string key = page.name + "/" + strip_counts_name(counts);
  if (auto it = files.find(key); it != files.end()) return it->second;
  std::string path = made(page);
  if (!path.empty() && counts != strip_counts::intact) {
    auto file = test::read_file_bytes(path);
    const auto layout = file ? test::read_strip_layout(*file) : std::nullopt;
    bool ok = layout.has_value();
    // Tag 279 is StripByteCounts. The zeroed entry is the middle one: of 3000 counts, index 1500.
    if (ok && counts == strip_counts::one_zero)
      ok = test::set_field_value(*file, 279, layout->counts.size() / 2, 0);
    if (ok && counts == strip_counts::absent) ok = test::drop_field(*file, 279);
    // Inserts the suffix before the four characters of ".tif", so the changed copy never
    // overwrites the intact file: "a.tif" becomes "a-no-counts.tif".
    path.insert(path.size() - 4, counts == strip_counts::one_zero ? "-one-count-0" : "-no-counts");
    if (!ok || !test::write_file_bytes(path, *file)) {
      std::fprintf(stderr, "could not make %s\n", path.c_str());
      path.clear();
    }
  }
  files[key] = path;
  return path;
}

std::string self_path() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}

// The inner half of run_measured: argv[2] names the result file and the command starts at argv[3].
// It returns 0 once the usage is written, even if the command failed, because the command's status
// travels in the file; 2 means wrong arguments, 1 that measuring failed.
int measure_command(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "--measure") != 0) return 2;
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    // Reached only when the exec failed. _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
  // User and system time are added: 1.7 s and 0.6 s give 1000000 + 1300000 = 2300000.
  const auto microseconds =
      static_cast<unsigned long long>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000ULL +
      static_cast<unsigned long long>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%llu %ld %d\n", microseconds, usage.ru_maxrss, status);
  // Buffered output may fail only on closing, so fclose decides the result.
  return std::fclose(out) == 0 ? 0 : 1;
}

namespace {

// Sets the limits in a child before it runs the measuring program, whose command inherits them.
void set_limits(const run_limits& limits) {
  // Zero means no limit. With 10, SIGXCPU comes at 10 s of CPU and SIGKILL at 12 s if the process
  // survives; the core limit of 0 keeps SIGXCPU from leaving a core file.
  if (limits.cpu_seconds != 0) {
    const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 2};
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_CORE, &no_core);
  }
  if (limits.address_bytes != 0) {
    const rlimit space{limits.address_bytes, limits.address_bytes};
    setrlimit(RLIMIT_AS, &space);
  }
}

}  // namespace

// Runs the command under the limits with its standard output discarded and its error output caught
// in a file; any text there sets complained. The process id in the file names keeps concurrent
// benchmark processes apart.
process_cost run_measured(const std::vector<std::string>& args, const run_limits& limits) {
  const std::string base = "/tmp/zot-bench-many-strips-" + std::to_string(getpid());
  const std::string errors = base + "-errors.txt", usage = base + "-usage.txt";
  // A fresh run of this program measures the command: a child forked from here would start its peak
  // memory at this process's size (the pages made), which a peer's small run never reaches.
  std::vector<std::string> command = {self_path(), "--measure", usage};
  command.insert(command.end(), args.begin(), args.end());
  // The pointers refer to the strings in command, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) dup2(null, 1);
    if (error_file >= 0) dup2(error_file, 2);
    // Set after the fork, so this process stays unlimited. The measuring program runs under the
    // address limit too.
    set_limits(limits);
    execv(argv[0], argv.data());
    _exit(127);
  }
  process_cost cost;
  int status = 0;
  // Exit code 0 here means only that measuring worked; read_usage then sets ok from the command's
  // own status.
  const bool measured = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0 && read_usage(usage, &cost);
  if (!measured) cost.ok = false;
  const auto written = test::read_file_bytes(errors);
  cost.complained = written.has_value() && !written->empty();
  unlink(errors.c_str());
  unlink(usage.c_str());
  return cost;
}

process_cost best_run(const std::vector<std::string>& command, const run_limits& limits,
                      double repeat_below) {
  process_cost best = run_measured(command, limits);
  // At most three runs, and repeats only while the best time is below repeat_below: with 1.0, a
  // first run of 1.5 s stands alone.
  for (int run = 1; run < 3 && best.ok && best.cpu_seconds < repeat_below; ++run)
    keep_best(&best, run_measured(command, limits));
  return best;
}

// Time and memory are minimised separately, so they may come from different runs. One failure or
// complaint marks the whole result, while exit_code and stopped stay those of the first run.
void keep_best(process_cost* best, const process_cost& again) {
  best->ok = best->ok && again.ok;
  best->complained = best->complained || again.complained;
  best->cpu_seconds = std::min(best->cpu_seconds, again.cpu_seconds);
  best->peak_bytes = std::min(best->peak_bytes, again.peak_bytes);
}

}  // namespace zot::bench

// Making the tall pages of one-row strips, and measuring runs in processes of their own.
#include "support/many_strips_pages.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::bench {

namespace {

// The uncompressed source of the page, in one strip.
test::byte_vector source_page(const many_strips_page& page) {
  if (page.bits == 1) {
    const test::bilevel_image image = test::text_like_page(page.width, page.height, 31);
    test::tiff_page_spec spec{.width = image.width, .height = image.height, .bits = 1, .photometric = 0};
    return test::write_tiff_page(spec, {image.bits});
  }
  test::tiff_page_spec spec{.width = page.width,
                            .height = page.height,
                            .bits = page.bits,
                            .samples = page.samples,
                            .photometric = uint16_t(page.samples == 3 ? 2 : 1)};
  return test::write_tiff_page(spec, {test::test_rows(spec, 37)});
}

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

process_cost cost_of(pid_t child) {
  process_cost cost;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return cost;
  cost.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

}  // namespace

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

std::string many_strips_file(const many_strips_page& page, strip_counts counts) {
  static std::map<std::string, std::string> files;
  const std::string key = page.name + "/" + strip_counts_name(counts);
  if (auto it = files.find(key); it != files.end()) return it->second;
  std::string path = made(page);
  if (!path.empty() && counts != strip_counts::intact) {
    auto file = test::read_file_bytes(path);
    const auto layout = file ? test::read_strip_layout(*file) : std::nullopt;
    bool ok = layout.has_value();
    if (ok && counts == strip_counts::one_zero)
      ok = test::set_field_value(*file, 279, layout->counts.size() / 2, 0);
    if (ok && counts == strip_counts::absent) ok = test::drop_field(*file, 279);
    path.insert(path.size() - 4, counts == strip_counts::one_zero ? "-one-count-0" : "-no-counts");
    if (!ok || !test::write_file_bytes(path, *file)) {
      std::fprintf(stderr, "could not make %s\n", path.c_str());
      path.clear();
    }
  }
  files[key] = path;
  return path;
}

process_cost run_measured(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string errors = "/tmp/zot-bench-many-strips-errors-" + std::to_string(getpid()) + ".txt";
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) dup2(null, 1);
    if (error_file >= 0) dup2(error_file, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  process_cost cost = cost_of(child);
  const auto written = test::read_file_bytes(errors);
  cost.complained = written.has_value() && !written->empty();
  unlink(errors.c_str());
  return cost;
}

}  // namespace zot::bench

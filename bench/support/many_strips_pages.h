// Tall pages of one-row strips for the benchmarks of pages of many strips (reading and saving): made once
// per run in /tmp with tiffcp from a page written here, also with one strip byte count 0 or without
// StripByteCounts; and the cost of a run (CPU time and peak memory) measured in a process of its own, so
// that a peer tool and the library are held to the same measure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::bench {

struct many_strips_page {
  std::string name;                 // part of the file name, e.g. "g4" or "planar-rgb-lzw"
  std::vector<std::string> coding;  // tiffcp's options, e.g. {"-c", "g4"} or {"-c", "zip", "-p", "separate"}
  uint32_t width = 64;
  uint32_t height = 20000;
  uint16_t bits = 8;     // 1 makes a text-like bilevel page (WhiteIsZero), 8 a page of test samples
  uint16_t samples = 1;  // 3 makes an RGB page
  uint32_t rows_per_strip = 1;
};

// How the page's StripByteCounts are kept: as tiffcp wrote them, the middle strip's count 0, or the tag
// taken out of the directory.
enum class strip_counts { intact, one_zero, absent };

const char* strip_counts_name(strip_counts counts);

// The page's file with its counts so, made on first use in the run and reused after; empty when tiffcp
// failed (reported on stderr).
std::string many_strips_file(const many_strips_page& page, strip_counts counts = strip_counts::intact);

// What a run cost: CPU seconds (user and system) and the peak resident memory of its process; `ok` when it
// ended with status 0, `complained` when it wrote to its error output (libtiff's tools end with 0 after
// "Invalid strip byte count" or a missing StripByteCounts, having read only part of the page or none);
// its exit status (-1 when it did not exit), and `stopped` when its CPU limit ended it.
struct process_cost {
  double cpu_seconds = 0;
  uint64_t peak_bytes = 0;
  bool ok = false;
  bool complained = false;
  int exit_code = -1;
  bool stopped = false;
};

// Limits of a measured run, 0 for none: CPU seconds (the run is stopped past them) and address space.
struct run_limits {
  unsigned cpu_seconds = 0;
  uint64_t address_bytes = 0;
};

// This program's own file (a benchmark runs itself to measure the library the same way as a peer tool).
std::string self_path();

// Runs a program to its end (or to its limits), its output discarded, measured by a fresh run of this
// program through measure_command.
process_cost run_measured(const std::vector<std::string>& args, const run_limits& limits = {});

// The best of runs of a command, each in a process of its own: the least CPU time and the least peak memory
// (the machine is shared; a run slowed by others says nothing of the work). Three runs, or one when the
// first takes `repeat_below` CPU seconds or more, or fails.
process_cost best_run(const std::vector<std::string>& command, const run_limits& limits = {},
                      double repeat_below = 1e300);
// Takes another run of the same command into the best so far.
void keep_best(process_cost* best, const process_cost& again);

// The measuring run, `PROGRAM --measure USAGE COMMAND ARGS...`: runs the command in a child, writes its
// CPU time, peak memory and status to the file USAGE, and answers 0 once they are written. A benchmark's
// main hands its arguments here when the first is "--measure".
int measure_command(int argc, char** argv);

}  // namespace zot::bench

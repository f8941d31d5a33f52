// Holds a build of the library, loaded by path, to the checks the old-style JPEG tables made and
// ZOT_LAYOUT_DUMP recorded: every recorded page on every route against djpeg's image of it, as the tables
// check it (shownroutes.h's checked_routes, with the same scaled twin), and every source file saved
// turned by 0 and 90 with that build, the copy's pages checked the same way against djpeg's image turned
// as the copy shows it (the twin shown turned alike).
// Usage: zot_layout_check [--jobs N] [--timeout SECONDS] LIBRARY MANIFEST OUT
// MANIFEST is the record's manifest.tsv, its files and oracles in the folders beside it. OUT gets a line
// for each page and route:
//   FAMILY KIND FILE PAGE ROTATION ROUTE ANSWER DIFFERENCE TOLERANCE VERDICT RATIO
// KIND `source` (ROTATION 0) or `copy` (FILE, the source, saved turned by ROTATION; PAGE the copy's page);
// ROUTE 100%, fit, thumbnail, turned or print; ANSWER the route's code (for a copy the save's, where that
// is not 0), or `crash` / `timeout` where the file's work ended so; DIFFERENCE the largest difference from
// the oracle (-1: no image of its size); VERDICT `right` (0 within TOLERANCE), `refused` (another
// answer), `wrong` (0 with pixels off beyond the tolerance, or an image of another size) or `crashed`;
// RATIO the copy's size over its source's, "-" for a source's page or where no copy was made.
// The files' work runs in child processes (N at once, 4 by default), each file under a time limit
// (120 s by default) and a limit of address space (ZOT_LAYOUT_MEMORY_MB, 6144), so that a build that
// crashes or hangs on a file costs the lines of that file only. Exits 0 once OUT is written, 1 when the
// manifest names no page, 2 on a wrong call or a library that does not load.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"

namespace zot::test {

namespace {

Exports loaded;

template <typename F>
bool bind(void* handle, const char* name, F* to) {
  *to = reinterpret_cast<F>(dlsym(handle, name));
  if (*to == nullptr) std::fprintf(stderr, "layout_check: the library has no %s\n", name);
  return *to != nullptr;
}

bool load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "layout_check: %s\n", dlerror());
    return false;
  }
  return bind(handle, "ZOTIFThreadFileOpen", &loaded.open) &&
         bind(handle, "ZOTIFThreadFileSave", &loaded.save) &&
         bind(handle, "ZOTIFThreadFileClose", &loaded.close) &&
         bind(handle, "ZOTIFThreadGetAtt", &loaded.attributes) &&
         bind(handle, "ZOTIFThreadCreateImage", &loaded.create_image) &&
         bind(handle, "ZOTIFThreadDeleteZOTBytes", &loaded.delete_bytes) &&
         bind(handle, "LZOTStatusCode", &loaded.status_code);
}

}  // namespace

const Exports& program_exports() {
  return loaded;
}

namespace {

// A manifest line: a page a table held to djpeg (see oldjpegoracles.cpp).
struct Record {
  std::string family, row, kind, file;
  uint32_t page = 0;
  std::string oracle;
  int level = 0;
  std::string twin;
  uint32_t twin_page = 0;
  std::string source;
  uint32_t rotation = 0;
};

// One page to check on every route: a source's page, or a page of the source saved turned by `rotation`.
struct Check {
  const Record* record;
  bool copy;
  uint32_t rotation;
  // A copy of a source's page: held to the source's oracle turned by `rotation`, the twin shown so; a
  // copy the table itself checked keeps the oracle and twin it was checked against.
  bool turned_as_copy;
};

// The checks of one source file, in the order their lines are written.
struct FileChecks {
  std::string source;
  std::vector<Check> checks;
};

std::vector<Record> read_manifest(const std::string& path, size_t& unattributed) {
  std::vector<Record> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (!f.empty() && f[0] == "unattributed") ++unattributed;
    if (f.size() != 12 || f[0] != "page") continue;
    Record r{f[1],
             f[2],
             f[3],
             f[4],
             static_cast<uint32_t>(std::stoul(f[5])),
             f[6],
             std::stoi(f[7]),
             f[8],
             static_cast<uint32_t>(std::stoul(f[9])),
             f[10],
             static_cast<uint32_t>(std::stoul(f[11]))};
    records.push_back(std::move(r));
  }
  return records;
}

// The records grouped by the source file they check, in the manifest's order: its pages, then each
// turn's copy of every such page, then the copies the tables checked that those do not cover.
std::vector<FileChecks> plan(const std::vector<Record>& records) {
  std::vector<FileChecks> files;
  std::map<std::string, size_t> index;
  for (const Record& r : records)
    if (index.emplace(r.source, files.size()).second) files.push_back({r.source, {}});
  for (FileChecks& f : files) {
    std::set<uint32_t> rotations;
    std::set<std::tuple<std::string, uint32_t, std::string>> sources;  // family, page, oracle
    for (const Record& r : records) {
      if (r.source != f.source) continue;
      if (r.kind == "source") {
        f.checks.push_back({&r, false, 0, false});
        sources.insert({r.family, r.page, r.oracle});
        rotations.insert({0, 90});
      } else {
        rotations.insert(r.rotation);
      }
    }
    for (const uint32_t rotation : rotations) {
      std::set<std::pair<std::string, uint32_t>> covered;  // family, page
      for (const Record& r : records)
        if (r.source == f.source && r.kind == "source" && covered.insert({r.family, r.page}).second)
          f.checks.push_back({&r, true, rotation, true});
      for (const Record& r : records)
        if (r.source == f.source && r.kind == "copy" && r.rotation == rotation &&
            covered.insert({r.family, r.page}).second)
          f.checks.push_back({&r, true, rotation, false});
    }
  }
  return files;
}

std::optional<Samples> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Samples s;
  int maxval = 0;
  if (!(in >> magic >> s.width >> s.height >> maxval) || magic != "P6" || maxval != 255) return std::nullopt;
  in.get();
  s.bits = 8;
  s.samples = 3;
  s.bytes.resize(size_t{s.width} * s.height * 3);
  if (!in.read(reinterpret_cast<char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size())))
    return std::nullopt;
  return s;
}

std::string route_name(const char* name) {
  std::string n = name;
  n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
  return n;
}

// The start of a line of a check's route: FAMILY KIND FILE PAGE ROTATION ROUTE.
std::string line_head(const Check& c, const FileChecks& f, const ShownRoute& route) {
  return c.record->family + " " + (c.copy ? "copy " : "source ") + (c.copy ? f.source : c.record->file) +
         " " + std::to_string(c.record->page) + " " + std::to_string(c.rotation) + " " +
         route_name(route.name);
}

// The checker of one child process: the files it is given, with the twins and oracles it has shown or
// read kept for the next file.
class Checker {
 public:
  Checker(std::string folder, std::string work) : folder_(std::move(folder)), work_(std::move(work)) {}

  // The file's lines, written to `out` a page at a time.
  void check(const FileChecks& f, std::FILE* out) {
    const std::optional<std::vector<uint8_t>> bytes = read_file_bytes(file_path(f.source));
    std::map<uint32_t, Copy> copies;
    for (const Check& c : f.checks) {
      std::string ratio = "-";
      std::vector<RouteCheck> checks;
      const std::optional<Samples>& oracle = oracle_of(c.record->oracle);
      if (!c.copy) {
        checks =
            checked_against(shown_on_every_route(file_path(c.record->file), c.record->page), oracle, c, 0);
      } else {
        auto made = copies.find(c.rotation);
        if (made == copies.end()) made = copies.emplace(c.rotation, copy_of(bytes, c.rotation)).first;
        const Copy& copy = made->second;
        if (copy.ratio > 0) {
          char text[32];
          std::snprintf(text, sizeof text, "%.3f", copy.ratio);
          ratio = text;
        }
        if (copy.result != ZOTIF_OK) {
          for (const ShownRoute& route : kShownRoutes) checks.push_back({route.name, copy.result});
        } else {
          checks = checked_against(shown_on_every_route(copy.path, c.record->page), oracle, c,
                                   c.turned_as_copy ? c.rotation : 0);
        }
      }
      for (size_t r = 0; r < checks.size(); ++r) {
        const RouteCheck& k = checks[r];
        const char* verdict = k.right() ? "right" : k.answer != ZOTIF_OK ? "refused" : "wrong";
        std::fprintf(out, "%s %d %d %d %s %s\n", line_head(c, f, kShownRoutes[r]).c_str(), k.answer,
                     k.difference, k.tolerance, verdict, ratio.c_str());
      }
      std::fflush(out);
    }
  }

 private:
  struct Copy {
    ZOTIFResult result = ZOTIF_ERROR;
    std::string path;
    double ratio = 0;
  };

  std::string file_path(const std::string& name) const { return folder_ + "/files/" + name; }

  const std::optional<Samples>& oracle_of(const std::string& name) {
    if (auto found = oracles_.find(name); found != oracles_.end()) return found->second;
    return oracles_[name] = read_ppm(folder_ + "/oracles/" + name);
  }

  // The twin's images, shown turned by `extra`, each once.
  const std::vector<PageImage>& twin(const Record& r, uint32_t extra) {
    const auto key = std::make_tuple(r.twin, r.twin_page, extra);
    if (auto found = twins_.find(key); found != twins_.end()) return found->second;
    return twins_[key] = shown_on_every_route(file_path(r.twin), r.twin_page, extra);
  }

  // The images held to the oracle (turned by `turn`) and to the twin shown so (an oracle that does not
  // read holds them to no image: every route that answers 0 is wrong).
  std::vector<RouteCheck> checked_against(const std::vector<PageImage>& shown,
                                          const std::optional<Samples>& oracle, const Check& c,
                                          uint32_t turn) {
    return checked_routes(shown, oracle ? turned(*oracle, turn) : Samples{}, twin(*c.record, turn),
                          c.record->level);
  }

  // The source saved turned by `rotation` with the library, the copy written for its pages to be shown.
  Copy copy_of(const std::optional<std::vector<uint8_t>>& source, uint32_t rotation) {
    Copy copy;
    if (!source || source->empty()) return copy;
    const SavedFile saved = save_file(*source, rotation);
    copy.result = saved.result;
    if (saved.copy && saved.result == ZOTIF_OK)
      copy.ratio = static_cast<double>(saved.copy->size()) / static_cast<double>(source->size());
    copy.path = work_ + "/copy" + std::to_string(rotation) + ".tif";
    if (copy.result == ZOTIF_OK && (!saved.copy || !write_file_bytes(copy.path, *saved.copy)))
      copy.result = ZOTIF_ERROR;
    return copy;
  }

  std::string folder_, work_;
  std::map<std::string, std::optional<Samples>> oracles_;
  std::map<std::tuple<std::string, uint32_t, uint32_t>, std::vector<PageImage>> twins_;
};

struct Options {
  unsigned jobs = 4;
  unsigned timeout = 120;
  std::string library, manifest, out;
  std::string folder;  // the manifest's, which holds its files and oracles
};

// The lines of a file whose work ended before they were written: its answer `crash` or `timeout`.
void ended_lines(const FileChecks& f, size_t written, const std::string& how,
                 std::vector<std::string>& lines) {
  size_t n = 0;
  for (const Check& c : f.checks)
    for (const ShownRoute& route : kShownRoutes)
      if (n++ >= written) lines.push_back(line_head(c, f, route) + " " + how + " -1 0 crashed -");
}

// Runs the files of `batch` in a child process writing to `path`: a line `done` after each file's lines.
pid_t start_child(const std::vector<FileChecks>& files, const std::vector<size_t>& batch,
                  const std::string& path, const std::string& work, const Options& o) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const char* memory = std::getenv("ZOT_LAYOUT_MEMORY_MB");
  const rlim_t bytes = rlim_t{memory != nullptr ? std::strtoul(memory, nullptr, 10) : 6144ul} << 20;
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) _exit(3);
  std::filesystem::create_directories(work);
  Checker checker(o.folder, work);
  for (const size_t i : batch) {
    alarm(o.timeout);
    checker.check(files[i], out);
    std::fputs("done\n", out);
    std::fflush(out);
  }
  alarm(0);
  std::fclose(out);
  _exit(0);
}

// Every file's lines, `jobs` children at once. A child that ends otherwise than by finishing its batch
// leaves its file's lines written so far, the rest as crashed, and its later files go to another child.
std::vector<std::vector<std::string>> run_all(const std::vector<FileChecks>& files, const Options& o,
                                              const std::string& work) {
  std::vector<std::vector<std::string>> lines(files.size());
  const size_t size = std::clamp<size_t>(files.size() / (size_t{o.jobs} * 6), 1, 24);
  std::deque<std::vector<size_t>> queue;
  for (size_t i = 0; i < files.size(); i += size) {
    std::vector<size_t> batch;
    for (size_t j = i; j < std::min(files.size(), i + size); ++j) batch.push_back(j);
    queue.push_back(batch);
  }
  struct Running {
    std::vector<size_t> batch;
    std::string path;
  };
  std::map<pid_t, Running> running;
  size_t started = 0;
  while (!queue.empty() || !running.empty()) {
    while (!queue.empty() && running.size() < o.jobs) {
      const std::string path = work + "/batch" + std::to_string(started);
      const pid_t pid = start_child(files, queue.front(), path + ".lines", path, o);
      ++started;
      if (pid < 0) {
        std::perror("layout_check: fork");
        std::exit(2);
      }
      running[pid] = {queue.front(), path};
      queue.pop_front();
    }
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) break;
    const auto child = running.find(pid);
    if (child == running.end()) continue;
    const Running r = child->second;
    running.erase(child);
    std::ifstream in(r.path + ".lines");
    size_t done = 0;
    std::vector<std::string> partial;
    for (std::string line; done < r.batch.size() && std::getline(in, line);) {
      if (line == "done") {
        lines[r.batch[done++]] = std::move(partial);
        partial.clear();
      } else {
        partial.push_back(line);
      }
    }
    std::filesystem::remove_all(r.path);
    std::filesystem::remove(r.path + ".lines");
    if (done == r.batch.size()) continue;
    const bool timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    const FileChecks& ended = files[r.batch[done]];
    const std::string how = timed_out             ? "ran out of time"
                            : WIFSIGNALED(status) ? "ended on signal " + std::to_string(WTERMSIG(status))
                                                  : "ended early";
    std::fprintf(stderr, "layout_check: %s %s\n", ended.source.c_str(), how.c_str());
    lines[r.batch[done]] = partial;
    ended_lines(ended, partial.size(), timed_out ? "timeout" : "crash", lines[r.batch[done]]);
    if (done + 1 < r.batch.size())
      queue.push_front(std::vector<size_t>(r.batch.begin() + done + 1, r.batch.end()));
  }
  return lines;
}

bool parse(int argc, char** argv, Options& o) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--jobs" || a == "--timeout") && i + 1 < argc) {
      const unsigned v = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      (a == "--jobs" ? o.jobs : o.timeout) = std::max(1u, v);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3) return false;
  o.library = rest[0];
  o.manifest = rest[1];
  o.out = rest[2];
  return true;
}

}  // namespace
}  // namespace zot::test

int main(int argc, char** argv) {
  using namespace zot::test;
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: zot_layout_check [--jobs N] [--timeout SECONDS] LIBRARY MANIFEST OUT\n");
    return 2;
  }
  if (!load(o.library.c_str())) return 2;
  size_t unattributed = 0;
  const std::vector<Record> records = read_manifest(o.manifest, unattributed);
  if (unattributed != 0)
    std::fprintf(stderr, "layout_check: %zu checks of the tables name no file they were shown from\n",
                 unattributed);
  if (records.empty()) {
    std::fprintf(stderr, "layout_check: %s names no page\n", o.manifest.c_str());
    return 1;
  }
  o.folder = std::filesystem::absolute(o.manifest).parent_path().string();
  const std::string& folder = o.folder;
  for (const Record& r : records)
    for (const std::string& name :
         {"files/" + r.file, "files/" + r.twin, "files/" + r.source, "oracles/" + r.oracle})
      if (!std::filesystem::exists(folder + "/" + name)) {
        std::fprintf(stderr, "layout_check: %s/%s, named in the manifest, is missing\n", folder.c_str(),
                     name.c_str());
        return 2;
      }
  const std::vector<FileChecks> files = plan(records);

  // The children's copies and temporary folders go below a folder of the run's own, removed at its end.
  std::string pattern = (std::filesystem::temp_directory_path() / "zot-layout-check-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string work = pattern;
  setenv("ZOT_TEST_TMP", work.c_str(), 1);
  unsetenv("ZOT_KEEP_TEST_FILES");
  const std::vector<std::vector<std::string>> lines = run_all(files, o, work);
  std::error_code error;
  std::filesystem::remove_all(work, error);

  std::ofstream out(o.out);
  out << "# layout check: library " << o.library << ", " << records.size() << " pages recorded in "
      << o.manifest << ", " << files.size() << " source files\n"
      << "# family kind file page rotation route answer difference tolerance verdict ratio\n";
  std::map<std::string, size_t> verdicts;
  for (const auto& file : lines)
    for (const std::string& line : file) {
      out << line << "\n";
      std::istringstream fields(line);
      std::string family, kind, skip, verdict;
      fields >> family >> kind;
      for (int i = 0; i < 7; ++i) fields >> skip;
      fields >> verdict;
      ++verdicts[kind + " " + verdict];
    }
  std::fprintf(stderr, "layout_check: %zu files;", files.size());
  for (const auto& [what, n] : verdicts) std::fprintf(stderr, " %s %zu;", what.c_str(), n);
  std::fprintf(stderr, " lines in %s\n", o.out.c_str());
  return out ? 0 : 2;
}

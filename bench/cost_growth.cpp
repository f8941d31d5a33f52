// How the cost of the exports grows with the work, beside libtiff on the same files: documents of 500,
// 2,000 and 8,000 pages read (each page's attributes and a 128 x 128 thumbnail, as the viewer's thumbnails
// ask) and saved; the save of a page whose Exif directory holds 4,096, 16,384 and 65,535 entries; pages
// whose strips are stored in a shuffled order, each beside its in-order twin on every route (100 %, fitted,
// thumbnail, turned, saved): 60,000 planar one-row LZW strips, and 64 uncompressed gray strips of 256 KiB
// and of 1 MiB; pages whose one small strip declares far more rows than it holds, at 100 % and as a
// thumbnail; and the saves of files that share one block among many places (100 and 1,000 pages sharing
// one ICC profile, or naming one Exif directory that holds a MakerNote of 60,000 bytes, and a FillOrder 2
// page whose 504 strips lead to one block), with the sizes of the copies; and gray old-style JPEG pages of
// 2,000 and 4,000 strips of unknown length (StripByteCounts 0, one restart interval each) whose
// interchange stream carries 500,000 or 1,000,000 bytes of empty APP segments, each beside its twin without
// them on every route. The files are made in a new folder by bench/make_cost_growth.py (Pillow, tiffcp,
// cjpeg, and tiff2rgba and djpeg to check the old-style JPEG pages).
// Each case runs in a process of its own (this program again) under a CPU limit and a limit of address
// space; the table gives its CPU time (user + system) and peak memory, the best of three runs when a run
// takes under a second (of seven, run in turns, for ours on the twin pages, or one where a run takes 5 s
// or more), ours beside the peer's, then the copy sizes of the saves of shared blocks, and after them the
// bounds the figures are held to.
//   bench_cost_growth [--cap SECONDS] [--keep FOLDER] [--only TEXT]
//                                          the table (the files kept in FOLDER when given; only the cases
//                                          whose name holds TEXT when given, e.g. "old-style JPEG")
// The runs of one case:
//   bench_cost_growth --read-pages F N     opens F (N pages), then every page's attributes and thumbnail
//   bench_cost_growth --save F OUT         saves every page of F, unturned, as OUT
//   bench_cost_growth --image F MODE       page 1 of F: MODE 100%, fit (into 1000 x 1400), 128x128 (a
//                                          thumbnail) or turned (by 90 degrees, at 100 %)
//   bench_cost_growth --libtiff-pages F    every page: TIFFSetDirectory, then TIFFReadRGBAImage
//   bench_cost_growth --libtiff-exif F     the first page's directory, then TIFFReadEXIFDirectory
//   bench_cost_growth --libtiff-rgba F     the first page through TIFFReadRGBAImage, stopping at an error
// Ours exit with the first answer of an export that is not 0 (0 when every one answered 0), the
// libtiff runs with 1 when libtiff failed.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "support/counted_page.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/many_strips_pages.h"
#include "support/tool.h"
#include "zot_interface.h"

namespace {

using zot::bench::process_cost;
using zot::bench::run_limits;

// The request record of this run, cleared, naming the file.
CIVRequest& fresh_request(const char* path, ZOTIFThreadContext* context) {
  static CIVRequest request;
  std::memset(&request, 0, sizeof request);
  *context = {};
  context->request = &request;
  std::snprintf(request.source_path, sizeof request.source_path, "%s", path);
  return request;
}

// The routes of a page image, as the viewer asks for them: at 100 %, fitted into its view, as a
// thumbnail, and turned at 100 %.
struct Route {
  const char* name;
  uint32_t kind, box_width, box_height, size_mode, rotation;
};
constexpr Route kFull{"100%", CIVREQ_PAGE_IMAGE, 0, 0, 1, 0};
constexpr Route kThumbnail{"128x128", CIVREQ_THUMBNAIL, 128, 128, 0, 0};
constexpr Route kRoutes[] = {kFull,
                             {"fit", CIVREQ_PAGE_IMAGE, 1000, 1400, 0, 0},
                             kThumbnail,
                             {"turned", CIVREQ_PAGE_IMAGE, 0, 0, 1, 90}};

// Page `page` (from 1) as a BMP by the route; the BMP is let go.
ZOTIFResult page_image(ZOTIFThreadContext* context, uint32_t page, const Route& route) {
  CIVRequest& r = *context->request;
  r.kind = route.kind;
  r.attributes.page = page;
  r.attributes.rotation = route.rotation;
  r.box_width = route.box_width;
  r.box_height = route.box_height;
  r.use_geometry = 0;
  r.size_mode = route.size_mode;
  r.scale = 1.0;
  const ZOTIFResult answer = ZOTIFThreadCreateImage(context);
  if (r.image_bytes != nullptr) ZOTIFThreadDeleteZOTBytes(&r.image_bytes);
  return answer;
}

// A page count other than `pages` answers kOtherPageCount: a chain cut short would read as cheaper.
constexpr int kOtherPageCount = 100;

int read_pages(const char* path, const char* pages) {
  ZOTIFThreadContext context;
  CIVRequest& r = fresh_request(path, &context);
  ZOTIFResult answer = ZOTIFThreadFileOpen(&context);
  if (answer != ZOTIF_OK) return answer;
  if (r.page_count != std::strtoul(pages, nullptr, 10)) answer = kOtherPageCount;
  for (uint32_t page = 1; answer == ZOTIF_OK && page <= r.page_count; ++page) {
    r.kind = CIVREQ_ATTRIBUTES;
    r.attributes.page = page;
    r.attributes.rotation = 0;
    answer = ZOTIFThreadGetAtt(&context);
    if (answer == ZOTIF_OK) answer = page_image(&context, page, kThumbnail);
  }
  ZOTIFThreadFileClose(&context);
  return answer;
}

int save(const char* source, const char* destination) {
  ZOTIFThreadContext context;
  CIVRequest& r = fresh_request(source, &context);
  ZOTIFResult answer = ZOTIFThreadFileOpen(&context);
  if (answer != ZOTIF_OK) return answer;
  std::vector<uint32_t> rotations(r.page_count, 0);
  r.kind = CIVREQ_SAVE;
  r.rotations = rotations.data();
  std::snprintf(r.destination_path, sizeof r.destination_path, "%s", destination);
  answer = ZOTIFThreadFileSave(&context);
  ZOTIFThreadFileClose(&context);
  return answer;
}

int image(const char* path, const char* mode) {
  const Route* route = nullptr;
  for (const Route& r : kRoutes)
    if (std::strcmp(mode, r.name) == 0) route = &r;
  if (route == nullptr) return 2;
  ZOTIFThreadContext context;
  fresh_request(path, &context);
  ZOTIFResult answer = ZOTIFThreadFileOpen(&context);
  if (answer != ZOTIF_OK) return answer;
  answer = page_image(&context, 1, *route);
  ZOTIFThreadFileClose(&context);
  return answer;
}

TIFF* libtiff_open(const char* path) {
  // Warnings (an unknown tag each, in the Exif directories) would only add the cost of printing them.
  TIFFSetWarningHandler(nullptr);
  return TIFFOpen(path, "r");
}

int libtiff_pages(const char* path) {
  TIFF* tif = libtiff_open(path);
  if (tif == nullptr) return 1;
  const tdir_t pages = TIFFNumberOfDirectories(tif);
  std::vector<uint32_t> raster;
  bool ok = true;
  for (tdir_t page = 0; ok && page < pages; ++page) {
    uint32_t width = 0, height = 0;
    ok = TIFFSetDirectory(tif, page) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
         TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    raster.resize(size_t{width} * height);
    ok = ok && TIFFReadRGBAImage(tif, width, height, raster.data(), 1);
  }
  TIFFClose(tif);
  return ok ? 0 : 1;
}

int libtiff_exif(const char* path) {
  TIFF* tif = libtiff_open(path);
  if (tif == nullptr) return 1;
  toff_t exif = 0;
  const bool ok = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif) && TIFFReadEXIFDirectory(tif, exif);
  TIFFClose(tif);
  return ok ? 0 : 1;
}

// The raster spans the whole declared page but only its first 4 GiB can be written (top-down, so that the
// rows the file holds come first): a page of 2^31 rows does not become 64 GiB of memory, and a read that
// went on writing rows the file does not hold past that ends with a fault instead of filling the machine.
int libtiff_rgba(const char* path) {
  TIFF* tif = libtiff_open(path);
  uint32_t width = 0, height = 0;
  if (tif == nullptr || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return 1;
  const size_t bytes = size_t{width} * height * 4, writable = std::min<size_t>(bytes, size_t{4} << 30);
  void* raster = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raster == MAP_FAILED || mprotect(raster, writable, PROT_READ | PROT_WRITE) != 0) return 1;
  const bool ok =
      TIFFReadRGBAImageOriented(tif, width, height, static_cast<uint32_t*>(raster), ORIENTATION_TOPLEFT, 1);
  TIFFClose(tif);
  return ok ? 0 : 1;
}

// The size of a file in bytes, -1 when there is none.
int64_t file_bytes(const std::string& path) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(bytes);
}

// One row of the table: our run and the peer's on the same file (no peer when `peer` is empty). Rows of
// one `series` grow by 4x in N; a run stopped at its CPU limit is not repeated for a larger N. A save whose
// source shares one block among many places (`source_bytes` 0 or more) keeps the sizes of both copies.
struct Case {
  std::string work;
  std::string n;
  std::vector<std::string> ours;
  std::string peer_name;
  std::vector<std::string> peer;
  std::string series{};
  bool peer_raster = false;  // the peer maps a raster of the declared page (no limit of address space)
  bool in_turns = false;     // ours is run in turns with the next case's (and not again for that one)
  int64_t source_bytes = -1, ours_copy_bytes = -1, peer_copy_bytes = -1;
  bool sized() const { return source_bytes >= 0; }
  process_cost ours_cost{}, peer_cost{};
  bool ours_run = false, peer_run = false;
};

// Pages made with a twin that differs in one thing only, FILE-TWIN.tif and FILE-CHANGED.tif, and the
// bound of the changed page's cost over its twin's on every route: pages stored in a shuffled order
// beside their in-order twins, and old-style JPEG pages whose interchange stream carries padding beside
// their twins without it. libtiff fails on old-style JPEG strips of unknown length, so its runs on those
// read FILE-TWIN-counts.tif and FILE-CHANGED-counts.tif (the strips' lengths stated), and tiffcp decodes
// them (-c none: it writes no old-style JPEG).
struct TwinPages {
  const char* file;
  const char* page;
  const char* twin;
  const char* changed;
  double bound;
  bool peers_read_stated_counts = false;
  // The cjpeg stream (in the folder) whose djpeg image both pages show; the changed page shows its first
  // band of 8 rows over and over when `changed_repeats_first_band`: so the changed page with its lengths
  // stated (-counts), every strip its first band's bytes. Of unknown length, each of those strips runs on
  // over the bands after the first, neither holding exactly its rows nor running out inside them: the
  // page may answer 9 or 10 instead.
  const char* stream = nullptr;
  bool changed_repeats_first_band = false;
};
constexpr TwinPages kTwinPages[] = {
    {"planar-lzw", "64 x 20,000 planar LZW", "in-order", "shuffled", 1.5},
    {"gray-16m", "4096 x 4096 gray, 64 strips of 256 KiB", "in-order", "shuffled", 1.5},
    {"gray-64m", "8192 x 8192 gray, 64 strips of 1 MiB", "in-order", "shuffled", 1.5},
    {"old-jpeg-2000-strips",
     "8 x 16,000 old-style JPEG gray, 2,000 strips of unknown length (padding 500,000 B)", "twin", "padded",
     3, true, "old-jpeg-2000-strips.jpg"},
    {"old-jpeg-4000-strips",
     "8 x 32,000 old-style JPEG gray, 4,000 strips of unknown length (padding 1,000,000 B)", "twin", "padded",
     3, true, "old-jpeg-4000-strips.jpg"},
    {"old-jpeg-strip-0",
     "64 x 32,000 old-style JPEG gray, 4,000 strips of unknown length (all naming strip 0's bytes)", "twin",
     "shared", 3, true, "old-jpeg-strip-0.jpg", true},
    {"old-jpeg-zeros-1000",
     "8 x 8 old-style JPEG gray, 1,000 entries naming its data before 1 MB of zeros (twin: 1 entry)", "twin",
     "entries", 3, true, "old-jpeg-zeros.jpg"},
    {"old-jpeg-zeros-8000",
     "8 x 8 old-style JPEG gray, 8,000 entries naming its data before 1 MB of zeros (twin: 1 entry)", "twin",
     "entries", 3, true, "old-jpeg-zeros.jpg"}};

// The routes the twins are held to: a page image's (mode as --image takes it) or the save (no mode).
struct TwinRoute {
  const char* work;
  const char* mode;
};
constexpr TwinRoute kTwinRoutes[] = {{"read 100 %", "100%"},
                                     {"read fit", "fit"},
                                     {"read 128x128", "128x128"},
                                     {"read turned", "turned"},
                                     {"save", nullptr}};

std::string twin_work(const TwinRoute& route, const char* order, const TwinPages& twins) {
  return std::string(route.work) + ", " + order + " " + twins.page;
}

struct Folder {
  std::string dir, saved;
  std::string file(const std::string& name) const { return dir + "/" + name; }
};

// Page 1 of an old-style JPEG page held to djpeg's image of its stream: our answer at 100 % and the
// largest difference of its gray samples from djpeg's (-1 when the reader gave no image to compare).
struct DjpegCheck {
  std::string page;
  ZOTIFResult answer = ZOTIF_ERROR;
  int difference = -1;
  bool may_refuse = false;  // the page may answer 9 or 10 instead
  bool refused() const { return answer == ZOTIF_DAMAGED_DATA || answer == ZOTIF_UNKNOWN_FORMAT; }
  bool met() const {
    return (answer == ZOTIF_OK && difference >= 0 && difference <= 3) || (may_refuse && refused());
  }
};

// The answer of page 1 at 100 % through this process's exports.
ZOTIFResult our_answer(const std::string& path) {
  ZOTIFThreadContext context;
  fresh_request(path.c_str(), &context);
  ZOTIFResult answer = ZOTIFThreadFileOpen(&context);
  if (answer != ZOTIF_OK) return answer;
  answer = page_image(&context, 1, kFull);
  ZOTIFThreadFileClose(&context);
  return answer;
}

// The page's answer, and its samples as the library's reader gives them at their own size (the exports
// cap an image's side at 2,500 pixels, and these pages are up to 32,000 rows high) against djpeg's.
DjpegCheck against_djpeg(const Folder& f, const std::string& file, const char* stream,
                         bool repeats_first_band) {
  DjpegCheck check{file};
  check.answer = our_answer(f.file(file));
  const zot::test::CountedRead ours = zot::test::read_counted_page(f.file(file));
  const auto bytes = zot::test::read_file_bytes(f.file(stream));
  const auto djpeg = bytes ? zot::test::djpeg_samples(f.dir, *bytes, {"-grayscale"}) : std::nullopt;
  if (!ours.ok || !djpeg || djpeg->components != 1 || djpeg->width <= 0 ||
      ours.lines.size() % static_cast<std::size_t>(djpeg->width) != 0 ||
      (!repeats_first_band && ours.lines.size() != djpeg->samples.size()))
    return check;
  check.difference = 0;
  const std::size_t width = static_cast<std::size_t>(djpeg->width);
  for (std::size_t i = 0; i < ours.lines.size(); ++i) {
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    const int expected = *djpeg->at(x, repeats_first_band ? y % 8 : y);
    check.difference = std::max(check.difference, std::abs(ours.lines[i] - expected));
  }
  return check;
}

// Page 1 of each old-style JPEG page the run holds, against djpeg.
std::vector<DjpegCheck> check_against_djpeg(const Folder& f, const std::vector<Case>& list) {
  std::vector<DjpegCheck> checks;
  for (const TwinPages& twins : kTwinPages) {
    const bool run = std::any_of(list.begin(), list.end(),
                                 [&](const Case& c) { return c.work.find(twins.page) != std::string::npos; });
    if (twins.stream == nullptr || !run) continue;
    const std::string base = std::string(twins.file) + "-";
    checks.push_back(against_djpeg(f, base + twins.twin + ".tif", twins.stream, false));
    checks.push_back(
        against_djpeg(f, base + twins.changed + ".tif", twins.stream, twins.changed_repeats_first_band));
    if (!twins.changed_repeats_first_band) continue;
    checks.back().may_refuse = true;
    checks.push_back(against_djpeg(f, base + twins.changed + "-counts.tif", twins.stream, true));
  }
  return checks;
}

void print_djpeg_checks(const std::vector<DjpegCheck>& checks) {
  if (checks.empty()) return;
  std::printf(
      "\nOld-style JPEG pages against djpeg's image of their stream (page 1 at 100 %%, ours):\n\n"
      "| page | answer | largest difference |\n|---|---|---|\n");
  for (const DjpegCheck& c : checks) {
    std::printf("| %s | %d | %s |\n", c.page.c_str(), c.answer,
                c.difference < 0 ? "-" : std::to_string(c.difference).c_str());
  }
}

// The saves of files that share one block among many places, beside tiffcp (which copies the block once
// for each place, and does not copy Exif).
void add_shared_block_saves(const Folder& f, const std::string& self, std::vector<Case>& list) {
  const char* const shared[][3] = {
      {"icc-pages-100.tif", "save, pages sharing one 3,144-byte ICC profile", "100"},
      {"icc-pages-1000.tif", "save, pages sharing one 3,144-byte ICC profile", "1000"},
      {"exif-makernote-pages-100.tif", "save, pages naming one Exif directory, 60,000-byte MakerNote", "100"},
      {"exif-makernote-pages-1000.tif", "save, pages naming one Exif directory, 60,000-byte MakerNote",
       "1000"},
      {"fill-order-2-shared-strips.tif", "save, FillOrder 2 8-bit page, 504 strips at one block", "1"}};
  for (const auto& [file, work, n] : shared) {
    const std::string path = f.file(file);
    list.push_back({.work = work,
                    .n = n,
                    .ours = {self, "--save", path, f.saved},
                    .peer_name = "tiffcp",
                    .peer = {"tiffcp", path, f.saved},
                    .source_bytes = file_bytes(path)});
  }
}

std::vector<Case> cases(const Folder& f) {
  const std::string self = zot::bench::self_path();
  std::vector<Case> list;
  const char* const counts[] = {"500", "2000", "8000"};
  for (const char* n : counts) {
    const std::string g4 = f.file(std::string("pages-g4-") + n + ".tif");
    list.push_back({.work = "read pages, G4 16 x 16",
                    .n = n,
                    .ours = {self, "--read-pages", g4, n},
                    .peer_name = "libtiff pages",
                    .peer = {self, "--libtiff-pages", g4},
                    .series = "read-g4"});
  }
  for (const char* kind : {"g4", "gray"}) {
    for (const char* n : counts) {
      const std::string path = f.file(std::string("pages-") + kind + "-" + n + ".tif");
      list.push_back(
          {.work = std::strcmp(kind, "g4") == 0 ? "save pages, G4 16 x 16" : "save pages, gray 1 x 1",
           .n = n,
           .ours = {self, "--save", path, f.saved},
           .peer_name = "tiffcp",
           .peer = {"tiffcp", path, f.saved},
           .series = std::string("save-") + kind});
    }
  }
  for (const char* n : {"4096", "16384", "65535"}) {
    const std::string path = f.file(std::string("exif-") + n + ".tif");
    list.push_back({.work = "save, Exif of N SHORT entries",
                    .n = n,
                    .ours = {self, "--save", path, f.saved},
                    .peer_name = "libtiff Exif read",
                    .peer = {self, "--libtiff-exif", path},
                    .series = "save-exif"});
  }
  // Each changed page beside its twin, route by route; libtiff reads at 100 % only.
  for (const TwinPages& twins : kTwinPages) {
    for (const TwinRoute& route : kTwinRoutes) {
      for (const char* order : {twins.twin, twins.changed}) {
        const std::string name = std::string(twins.file) + "-" + order;
        const std::string path = f.file(name + ".tif");
        const std::string peer_path = twins.peers_read_stated_counts ? f.file(name + "-counts.tif") : path;
        Case c{.work = twin_work(route, order, twins), .n = "1", .ours = {}, .peer_name = {}, .peer = {}};
        c.in_turns = order == twins.twin;
        if (route.mode == nullptr) {
          c.ours = {self, "--save", path, f.saved};
          c.peer_name = twins.peers_read_stated_counts ? "tiffcp -c none" : "tiffcp";
          c.peer = {"tiffcp", peer_path, f.saved};
          if (twins.peers_read_stated_counts) c.peer.insert(c.peer.begin() + 1, {"-c", "none"});
        } else {
          c.ours = {self, "--image", path, route.mode};
          if (route.mode == std::string(kFull.name)) {
            c.peer_name = "tiff2rgba";
            c.peer = {"tiff2rgba", peer_path, f.saved};
          }
        }
        list.push_back(c);
      }
    }
  }
  const char* const far[][2] = {{"far-lzw-bilevel.tif", "LZW bilevel, 2^31-1 rows"},
                                {"far-lzw-gray.tif", "LZW gray, 100,000,000 rows"},
                                {"far-jpeg-gray.tif", "JPEG gray, 100,000,000 rows"}};
  for (const auto& [file, page] : far) {
    for (const char* mode : {"100%", "128x128"}) {
      list.push_back({.work = std::string(mode) + ", " + page,
                      .n = "1",
                      .ours = {self, "--image", f.file(file), mode},
                      .peer_name = "libtiff RGBA",
                      .peer = {self, "--libtiff-rgba", f.file(file)},
                      .peer_raster = true});
    }
  }
  add_shared_block_saves(f, self, list);
  return list;
}

std::string cpu_text(const process_cost& c, bool run, unsigned cap) {
  char text[64];
  if (!run) return "not run (smaller N stopped)";
  if (c.stopped) {
    std::snprintf(text, sizeof text, ">%u s (stopped)", cap);
    return text;
  }
  if (c.exit_code < 0) return "crashed";
  std::snprintf(text, sizeof text, "%.3f", c.cpu_seconds);
  return text;
}

// A run stopped at its limit shows the peak it had reached.
std::string peak_text(const process_cost& c, bool run) {
  char text[32];
  if (!run || (c.exit_code < 0 && !c.stopped)) return "-";
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(c.peak_bytes) / (1 << 20));
  return text;
}

// Our CPU time over the peer's, where both ran to their end and the peer did the work (a peer that failed
// may have refused the file at once).
std::string ratio_text(const Case& c) {
  char text[32];
  if (!c.ours_run || !c.peer_run || c.ours_cost.exit_code < 0 || c.peer_cost.exit_code != 0 ||
      c.peer_cost.cpu_seconds <= 0)
    return "-";
  std::snprintf(text, sizeof text, "%.1fx", c.ours_cost.cpu_seconds / c.peer_cost.cpu_seconds);
  return text;
}

// The peer's exit, when it is not a clean 0: libtiff failing ("failed") or writing warnings ("warned").
std::string peer_note(const process_cost& c) {
  if (c.exit_code > 0) return " (failed)";
  return c.exit_code == 0 && c.complained ? " (warned)" : "";
}

void print_row(const Case& c, unsigned cap) {
  const std::string answer =
      !c.ours_run || c.ours_cost.exit_code < 0 ? "-" : std::to_string(c.ours_cost.exit_code);
  const bool peer = !c.peer.empty();
  std::printf("| %s | %s | %s | %s | %s | %s | %s%s | %s | %s |\n", c.work.c_str(), c.n.c_str(),
              cpu_text(c.ours_cost, c.ours_run, cap).c_str(), peak_text(c.ours_cost, c.ours_run).c_str(),
              answer.c_str(), peer ? c.peer_name.c_str() : "-",
              peer ? cpu_text(c.peer_cost, c.peer_run, cap).c_str() : "-",
              c.peer_run ? peer_note(c.peer_cost).c_str() : "", peak_text(c.peer_cost, c.peer_run).c_str(),
              ratio_text(c).c_str());
  std::fflush(stdout);
}

// Ours of two cases run in turns, the best of seven runs each: the ratio of twins a tenth of a second apart
// needs the load of the shared machine to fall on both alike. A case whose run takes kRepeatBelow seconds
// or more is not run again (one such run says what the case costs, and seven would take minutes).
constexpr double kRepeatBelow = 5.0;

void best_in_turns(Case& a, Case& b, const run_limits& limits) {
  a.ours_cost = zot::bench::run_measured(a.ours, limits);
  b.ours_cost = zot::bench::run_measured(b.ours, limits);
  const bool repeat_a = a.ours_cost.ok && a.ours_cost.cpu_seconds < kRepeatBelow;
  const bool repeat_b = b.ours_cost.ok && b.ours_cost.cpu_seconds < kRepeatBelow;
  for (int run = 1; run < 7; ++run) {
    if (repeat_a) zot::bench::keep_best(&a.ours_cost, zot::bench::run_measured(a.ours, limits));
    if (repeat_b) zot::bench::keep_best(&b.ours_cost, zot::bench::run_measured(b.ours, limits));
  }
}

// Runs the cases in order; a larger N of a series whose run was stopped at the limit is not run.
void run_cases(std::vector<Case>& list, const Folder& f, unsigned cap) {
  const run_limits ours{cap, uint64_t{8} << 30}, raster{cap, 0};
  std::printf(
      "| case | N | ours CPU s | ours peak MiB | answer | peer | peer CPU s | peer peak MiB | ours/peer |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < list.size(); ++i) {
    Case& c = list[i];
    const Case* smaller =
        i > 0 && !c.series.empty() && list[i - 1].series == c.series ? &list[i - 1] : nullptr;
    c.ours_run = smaller == nullptr || (smaller->ours_run && !smaller->ours_cost.stopped);
    c.peer_run =
        !c.peer.empty() && (smaller == nullptr || (smaller->peer_run && !smaller->peer_cost.stopped));
    const bool turned_before = i > 0 && list[i - 1].in_turns;
    if (c.in_turns && i + 1 < list.size())
      best_in_turns(c, list[i + 1], ours);
    else if (c.ours_run && !turned_before)
      c.ours_cost = zot::bench::best_run(c.ours, ours, 1.0);
    if (c.sized()) c.ours_copy_bytes = file_bytes(f.saved);
    std::remove(f.saved.c_str());
    if (c.peer_run) c.peer_cost = zot::bench::best_run(c.peer, c.peer_raster ? raster : ours, 1.0);
    if (c.sized()) c.peer_copy_bytes = file_bytes(f.saved);
    std::remove(f.saved.c_str());
    print_row(c, cap);
  }
}

// A copy's size in bytes and over its source's, "-" where no copy was written.
std::string copy_text(int64_t copy, int64_t source) {
  if (copy < 0) return "- | -";
  char text[64];
  std::snprintf(text, sizeof text, "%lld | %.2fx", static_cast<long long>(copy),
                source > 0 ? static_cast<double>(copy) / static_cast<double>(source) : 0.0);
  return text;
}

// The sizes of the saves whose source shares one block among many places.
void print_copy_sizes(const std::vector<Case>& list) {
  std::printf(
      "\nCopy sizes of the saves of shared blocks (\"-\": no copy written):\n\n"
      "| case | N | source bytes | answer | copy bytes | copy/source |"
      " tiffcp copy bytes | tiffcp copy/source |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : list) {
    if (!c.sized()) continue;
    const std::string answer = c.ours_cost.exit_code < 0 ? "-" : std::to_string(c.ours_cost.exit_code);
    std::printf("| %s | %s | %lld | %s | %s | %s |\n", c.work.c_str(), c.n.c_str(),
                static_cast<long long>(c.source_bytes), answer.c_str(),
                copy_text(c.ours_copy_bytes, c.source_bytes).c_str(),
                copy_text(c.peer_copy_bytes, c.source_bytes).c_str());
  }
}

const Case* find(const std::vector<Case>& list, const std::string& work, const std::string& n) {
  for (const Case& c : list)
    if (c.work == work && c.n == n) return &c;
  return nullptr;
}

bool measured(const Case* c) {
  return c != nullptr && c->ours_run && c->ours_cost.exit_code >= 0 && !c->ours_cost.stopped;
}

void print_bound(const char* what, bool known, bool met, double figure, const char* unit) {
  if (!known)
    std::printf("  %-104s not measured (stopped, crashed or not run)\n", what);
  else
    std::printf("  %-104s %8.2f%s  %s\n", what, figure, unit, met ? "met" : "NOT met");
}

// 2,000 pages read at most 20x libtiff + 0.5 s.
void print_read_bound(const Case& read) {
  const bool known = measured(&read) && read.peer_run && read.peer_cost.exit_code == 0;
  const double allowed = known ? 20 * read.peer_cost.cpu_seconds + 0.5 : 0;
  print_bound("read 2,000 pages, ours over (20 x libtiff + 0.5 s)", known,
              known && read.ours_cost.cpu_seconds <= allowed,
              known ? read.ours_cost.cpu_seconds / allowed : 0, "x");
}

// Each changed page over its twin on every route, for the twins the run holds.
void print_twin_bounds(const std::vector<Case>& list) {
  for (const TwinPages& twins : kTwinPages) {
    for (const TwinRoute& route : kTwinRoutes) {
      const Case* twin = find(list, twin_work(route, twins.twin, twins), "1");
      const Case* changed = find(list, twin_work(route, twins.changed, twins), "1");
      if (twin == nullptr && changed == nullptr) continue;
      char bound[96];
      std::snprintf(bound, sizeof bound, " over %s (at most %gx)", twins.twin, twins.bound);
      const std::string what = twin_work(route, twins.changed, twins) + bound;
      // A changed page stopped at the CPU limit is over its bound by at least the CPU it had taken.
      if (measured(twin) && twin->ours_cost.cpu_seconds > 0 && changed != nullptr &&
          changed->ours_cost.stopped) {
        std::printf("  %-104s >%7.2fx  NOT met (stopped at the CPU limit)\n", what.c_str(),
                    changed->ours_cost.cpu_seconds / twin->ours_cost.cpu_seconds);
        continue;
      }
      const bool known = measured(twin) && measured(changed) && twin->ours_cost.cpu_seconds > 0;
      const double ratio = known ? changed->ours_cost.cpu_seconds / twin->ours_cost.cpu_seconds : 0;
      print_bound(what.c_str(), known, ratio <= twins.bound, ratio, "x");
    }
  }
}

// The bounds of the figures: 4x the pages or entries costs at most 6x; 2,000 pages read at most 20x
// libtiff + 0.5 s; each shuffled page at most 1.5x its in-order twin and each padded old-style JPEG page
// at most 3x its twin without the padding on every route; every page that
// declares far more rows than it holds answers within 2 s of CPU; a copy of a source that shares one block
// among many places is at most 1.5x its source + 64 KiB (a save that refused wrote no copy: not met).
void print_bounds(const std::vector<Case>& list, const std::vector<DjpegCheck>& djpeg) {
  std::printf("\nBounds (ours; CPU time, the size of the copies, and images against djpeg):\n");
  for (const DjpegCheck& c : djpeg) {
    const std::string what =
        c.page + ": page 1 within 3 levels of djpeg" + (c.may_refuse ? ", or 9 or 10" : "");
    if (c.answer != ZOTIF_OK)
      std::printf("  %-104s answered %d  %s\n", what.c_str(), c.answer, c.met() ? "met" : "NOT met");
    else
      print_bound(what.c_str(), c.difference >= 0, c.met(), c.difference, " levels");
  }
  for (size_t i = 1; i < list.size(); ++i) {
    const Case& a = list[i - 1];
    const Case& b = list[i];
    if (b.series.empty() || a.series != b.series) continue;
    const std::string what = b.work + ", " + b.n + " over " + a.n + " (at most 6x)";
    const bool known = measured(&a) && measured(&b) && a.ours_cost.cpu_seconds > 0;
    const double growth = known ? b.ours_cost.cpu_seconds / a.ours_cost.cpu_seconds : 0;
    print_bound(what.c_str(), known, growth <= 6, growth, "x");
  }
  const Case* read = find(list, "read pages, G4 16 x 16", "2000");
  if (read != nullptr) print_read_bound(*read);
  print_twin_bounds(list);
  for (const Case& c : list) {
    if (!c.peer_raster) continue;
    const std::string what = c.work + " (at most 2 s)";
    print_bound(what.c_str(), measured(&c), c.ours_cost.cpu_seconds <= 2, c.ours_cost.cpu_seconds, " s");
  }
  for (const Case& c : list) {
    if (!c.sized()) continue;
    const std::string what = c.work + ", " + c.n + ": copy over (1.5 x source + 64 KiB)";
    const bool refused = measured(&c) && c.ours_cost.exit_code != 0;
    if (refused) {
      std::printf("  %-104s answered %d  NOT met\n", what.c_str(), c.ours_cost.exit_code);
      continue;
    }
    const double allowed = 1.5 * static_cast<double>(c.source_bytes) + 65536;
    const bool known = measured(&c) && c.ours_copy_bytes >= 0;
    const double ratio = known ? static_cast<double>(c.ours_copy_bytes) / allowed : 0;
    print_bound(what.c_str(), known, ratio <= 1, ratio, "x");
  }
}
std::string argument(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

int print_table(int argc, char** argv) {
  const unsigned cap = static_cast<unsigned>(std::atoi(argument(argc, argv, "--cap", "120").c_str()));
  const std::string keep = argument(argc, argv, "--keep", "");
  Folder f;
  if (keep.empty()) {
    char dir[] = "/tmp/zot-bench-cost-growth-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    f.dir = dir;
  } else {
    f.dir = keep;
  }
  f.saved = f.file("saved.tif");
  std::printf("Making the files in %s\n", f.dir.c_str());
  std::fflush(stdout);
  if (zot::test::run_tool(
          {"/usr/bin/python3", std::string(ZOT_SOURCE_DIR) + "/bench/make_cost_growth.py", f.dir}) != 0) {
    std::fprintf(stderr, "could not make the files (python3 with Pillow, tiffcp and cjpeg are needed)\n");
    return 1;
  }
  std::vector<Case> list = cases(f);
  // A twin and its changed page share the page's name, so a text that picks one picks both.
  const std::string only = argument(argc, argv, "--only", "");
  std::erase_if(list, [&](const Case& c) { return c.work.find(only) == std::string::npos; });
  const std::vector<DjpegCheck> djpeg = check_against_djpeg(f, list);
  run_cases(list, f, cap);
  std::printf(
      "\nanswer: the first non-zero answer of an export of ours (0: all answered 0; 100: the open\n"
      "counted other than N pages). CPU: user + system of the case's process, best of three when\n"
      "under 1 s (ours on the twin pages: best of seven, the two run in turns, one run where a run\n"
      "takes 5 s or more);\n"
      "\"stopped\": ended at the CPU limit (the peak is the one it had reached). Peers: \"-\" none (the\n"
      "twin pages have one at 100 %% and saved only: tiff2rgba reads at 100 %%; on the old-style JPEG\n"
      "pages, which libtiff fails to read with StripByteCounts 0, tiff2rgba and tiffcp -c none read\n"
      "the same pages with their strips' lengths stated);\n"
      "\"libtiff pages\" TIFFSetDirectory + TIFFReadRGBAImage of every page; tiffcp copies the file\n"
      "without its Exif directories, so the peer of the save of N SHORT Exif entries is libtiff reading\n"
      "the page and its Exif directory (TIFFReadEXIFDirectory, no save), which refuses directories of\n"
      "more than 4,096 entries; \"libtiff RGBA\" TIFFReadRGBAImage of the page, stopping at its first\n"
      "error. \"(failed)\": the peer answered an error; no ratio is given then.\n");
  print_copy_sizes(list);
  print_djpeg_checks(djpeg);
  print_bounds(list, djpeg);
  if (keep.empty()) std::filesystem::remove_all(f.dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return zot::bench::measure_command(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--read-pages") == 0) return read_pages(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--save") == 0) return save(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--image") == 0) return image(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--libtiff-pages") == 0) return libtiff_pages(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--libtiff-exif") == 0) return libtiff_exif(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--libtiff-rgba") == 0) return libtiff_rgba(argv[2]);
  return print_table(argc, argv);
}

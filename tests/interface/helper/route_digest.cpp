// What every route of the exports gives for one TIFF file, as lines to compare between two builds of the
// library: the library is loaded by path at run time, so one program digests a file with any build.
// Usage: zot_route_digest LIBRARY FILE [NAME]   (without FILE: only checks that the library loads)
// Each line is `NAME PAGE ROUTE RESULT FIELDS... HASH`, HASH the FNV-1a 64 of the BMP (of the attribute
// fields for `attributes`, 0 where there is nothing to hash):
//   NAME 0 open R pages=N 0
//   NAME P attributes R WIDTHxHEIGHT compression=C color=K HASH       (every page up to 64)
//   NAME P full|fit|thumb|turn|print R bytes=N place=X,Y,W,H HASH
//   NAME P reopen R - 0                          (only when opening again after a refused page fails)
//   NAME 0 save-as|save-as-turned|save-in-place R bytes=N source=same|changed 0
//   NAME 0 save-as.open R pages=N 0, then NAME P save-as.full R bytes=N place=X,Y,W,H HASH a page
// The saves work on copies in a private folder: under a new name unturned, under a new name with every
// page turned by 90 degrees, and in place (a copy of the file) turned by 90; `bytes` is the saved file's
// size (-1: none). The program exits 0 once the lines are written, 2 when it could
// not load the library or read the file. With ZOT_ROUTE_DUMP set to a folder, every image of the file's
// own pages is also written there as PAGE-ROUTE.bmp, to look at what two builds show differently.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "request_fields.h"
#include "zot_interface.h"

namespace {

using zot::test::copy_path;
using zot::test::prepare_image_request;

// The seven exports of the loaded library, bound by their names.
struct Exports {
  decltype(&ZOTIFThreadFileOpen) open = nullptr;
  decltype(&ZOTIFThreadFileSave) save = nullptr;
  decltype(&ZOTIFThreadFileClose) close = nullptr;
  decltype(&ZOTIFThreadGetAtt) attributes = nullptr;
  decltype(&ZOTIFThreadCreateImage) create_image = nullptr;
  decltype(&ZOTIFThreadDeleteZOTBytes) delete_bytes = nullptr;
  decltype(&LZOTStatusCode) status_code = nullptr;

  template <typename F>
  static bool bind(void* handle, const char* name, F* to) {
    *to = reinterpret_cast<F>(dlsym(handle, name));
    if (*to == nullptr) std::fprintf(stderr, "route_digest: the library has no %s\n", name);
    return *to != nullptr;
  }

  bool load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "route_digest: %s\n", dlerror());
      return false;
    }
    return bind(handle, "ZOTIFThreadFileOpen", &open) && bind(handle, "ZOTIFThreadFileSave", &save) &&
           bind(handle, "ZOTIFThreadFileClose", &close) && bind(handle, "ZOTIFThreadGetAtt", &attributes) &&
           bind(handle, "ZOTIFThreadCreateImage", &create_image) &&
           bind(handle, "ZOTIFThreadDeleteZOTBytes", &delete_bytes) &&
           bind(handle, "LZOTStatusCode", &status_code);
  }
};

Exports library;

// FNV-1a 64 over bytes, continuing from `h`.
uint64_t fnv1a(const void* data, std::size_t size, uint64_t h = 0xcbf29ce484222325ull) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line of output, written at once: a crash later in the file keeps the lines before it.
void emit(const std::string& name, uint32_t page, const std::string& route, ZOTIFResult result,
          const std::string& fields, uint64_t hash) {
  std::printf("%s %u %s %d %s %llx\n", name.c_str(), page, route.c_str(), result, fields.c_str(),
              static_cast<unsigned long long>(hash));
  std::fflush(stdout);
}

struct Image {
  ZOTIFResult result = ZOTIF_ERROR;
  std::size_t bytes = 0;
  uint64_t hash = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> bmp;  // kept only for ZOT_ROUTE_DUMP

  std::string fields() const {
    return "bytes=" + std::to_string(bytes) + " place=" + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(width) + "," + std::to_string(height);
  }
};

// A caller of the exports as the viewer's worker is one: one context and one request record, with the
// record fields each kind of request sets (the tests' Session does the same with the linked library).
class Caller {
 public:
  Caller() { context_.request = &request_; }
  ~Caller() {
    if (context_.storage != nullptr) library.close(&context_);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  ZOTIFResult open(const std::string& path) {
    path_ = path;
    request_.kind = CIVREQ_OPEN;
    copy_path(request_.source_path, path);
    return library.open(&context_);
  }

  uint32_t page_count() const { return request_.page_count; }

  ZOTIFResult attributes(uint32_t page, CIVPageAttributes* out) {
    request_.kind = CIVREQ_ATTRIBUTES;
    request_.request_id += 1;
    request_.attributes = CIVPageAttributes{};
    request_.attributes.page = page;
    const ZOTIFResult r = library.attributes(&context_);
    *out = request_.attributes;
    return r;
  }

  Image fit(uint32_t page, uint32_t rotation, uint32_t box_width, uint32_t box_height, uint32_t kind) {
    prepare(kind, page, rotation);
    request_.box_width = box_width;
    request_.box_height = box_height;
    return image();
  }

  Image zoom(uint32_t page, uint32_t rotation, double scale) {
    prepare(CIVREQ_PAGE_IMAGE, page, rotation);
    request_.size_mode = 1;
    request_.scale = scale;
    return image();
  }

  Image print(uint32_t page, const CIVPrintGeometry& geometry) {
    prepare(CIVREQ_PAGE_IMAGE, page, 0);
    request_.use_geometry = 1;
    request_.geometry = geometry;
    return image();
  }

  // Every page turned by `rotation`, saved as `destination` ("" saves in place).
  ZOTIFResult save(const std::string& destination, uint32_t rotation) {
    std::vector<uint32_t> rotations(request_.page_count, rotation);
    request_.kind = CIVREQ_SAVE;
    copy_path(request_.source_path, path_);
    copy_path(request_.destination_path, destination.empty() ? path_ : destination);
    request_.rotations = rotations.data();
    const ZOTIFResult r = library.save(&context_);
    request_.rotations = nullptr;
    return r;
  }

 private:
  void prepare(uint32_t kind, uint32_t page, uint32_t rotation) {
    prepare_image_request(request_, kind, page, rotation);
  }

  Image image() {
    Image out;
    request_.image_bytes = nullptr;
    out.result = library.create_image(&context_);
    if (out.result == ZOTIF_OK && request_.image_bytes != nullptr) {
      out.bytes = request_.image_size;
      out.hash = fnv1a(request_.image_bytes, request_.image_size);
      if (std::getenv("ZOT_ROUTE_DUMP") != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(request_.image_bytes);
        out.bmp.assign(bytes, bytes + request_.image_size);
      }
    }
    if (request_.image_bytes != nullptr) library.delete_bytes(&request_.image_bytes);
    out.x = request_.image_x;
    out.y = request_.image_y;
    out.width = request_.image_width;
    out.height = request_.image_height;
    return out;
  }

  ZOTIFThreadContext context_{};
  CIVRequest request_{};
  std::string path_;
};

// Pages past this many are not digested (as the corpus checksums do).
constexpr uint32_t kPageCap = 64;

// An A4 sheet on a 300 dpi printer (2480 x 3508 device pixels, a printable area of 2400 x 3400 at
// (40, 54)), the page fitted to the paper.
constexpr CIVPrintGeometry kA4At300{1, 1, 2480, 3508, 2400, 3400, 40, 54, 300, 300, 0};

struct Route {
  const char* name;
  Image (*run)(Caller&, uint32_t page);
};

const Route kRoutes[] = {
    {"full", [](Caller& c, uint32_t page) { return c.zoom(page, 0, 1.0); }},
    {"fit", [](Caller& c, uint32_t page) { return c.fit(page, 0, 1000, 1400, CIVREQ_PAGE_IMAGE); }},
    {"thumb", [](Caller& c, uint32_t page) { return c.fit(page, 0, 128, 128, CIVREQ_THUMBNAIL); }},
    {"turn", [](Caller& c, uint32_t page) { return c.zoom(page, 90, 1.0); }},
    {"print", [](Caller& c, uint32_t page) { return c.print(page, kA4At300); }},
};

// The attribute fields as a hash: the numbers and the texts up to their ends.
uint64_t attributes_hash(const CIVPageAttributes& a) {
  const uint32_t numbers[] = {a.compression,     a.color, a.x_resolution, a.y_resolution,
                              a.resolution_unit, a.width, a.height};
  uint64_t h = fnv1a(numbers, sizeof numbers);
  for (const char* text : {a.format_name, a.encode_name, a.color_name, a.software})
    h = fnv1a(text, strnlen(text, 512) + 1, h);
  return h;
}

std::string attributes_fields(const CIVPageAttributes& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) +
         " compression=" + std::to_string(a.compression) + " color=" + std::to_string(a.color);
}

// Opens the file again after a request that answered other than 0 (a refused page may have left the file
// closed in some builds); false, with its line, when that open fails.
bool reopen(Caller& caller, const std::string& path, const std::string& name, uint32_t page) {
  const ZOTIFResult r = caller.open(path);
  if (r != ZOTIF_OK) emit(name, page, "reopen", r, "-", 0);
  return r == ZOTIF_OK;
}

// The open line, then every page (up to the cap) on every route. False when the file did not open.
bool digest_pages(const std::string& path, const std::string& name, const std::string& prefix,
                  bool all_routes) {
  Caller caller;
  const ZOTIFResult opened = caller.open(path);
  emit(name, 0, prefix + "open", opened,
       "pages=" + std::to_string(opened == ZOTIF_OK ? caller.page_count() : 0), 0);
  if (opened != ZOTIF_OK) return false;
  const uint32_t count = std::min(caller.page_count(), kPageCap);
  for (uint32_t page = 1; page <= count; ++page) {
    if (all_routes) {
      CIVPageAttributes a{};
      const ZOTIFResult r = caller.attributes(page, &a);
      emit(name, page, prefix + "attributes", r, attributes_fields(a),
           r == ZOTIF_OK ? attributes_hash(a) : 0);
      if (r != ZOTIF_OK && !reopen(caller, path, name, page)) return true;
    }
    for (const Route& route : kRoutes) {
      const Image image = route.run(caller, page);
      emit(name, page, prefix + route.name, image.result, image.fields(), image.hash);
      if (const char* dump = std::getenv("ZOT_ROUTE_DUMP");
          dump != nullptr && all_routes && !image.bmp.empty()) {
        std::ofstream(std::string(dump) + "/" + std::to_string(page) + "-" + route.name + ".bmp",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(image.bmp.data()),
                   static_cast<std::streamsize>(image.bmp.size()));
      }
      if (image.result != ZOTIF_OK && !reopen(caller, path, name, page)) return true;
      if (!all_routes) break;  // a saved copy is digested at 100 % only
    }
  }
  return true;
}

bool same_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  return std::filesystem::file_size(path, error) == bytes.size() && !error && read_bytes(path) == bytes;
}

// One save of the file, its line, and the copy's pages at 100 % when it opens. The save reads a copy of
// the file in the private folder (in place: it saves that copy), so no build under test can touch the file
// itself; `source` says whether that copy still holds the file's bytes afterwards.
void digest_save(const std::string& path, const std::vector<uint8_t>& original, const std::string& folder,
                 const std::string& name, const char* route, uint32_t rotation, bool in_place) {
  const std::string source = folder + "/" + route + "-source.tif";
  const std::string copy = in_place ? source : folder + "/" + route + ".tif";
  std::error_code error;
  std::filesystem::copy_file(path, source, std::filesystem::copy_options::overwrite_existing, error);
  // The file may be read-only (a shared corpus); its copy is the caller's own, to be written.
  if (!error)
    std::filesystem::permissions(source,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  ZOTIFResult r = ZOTIF_ERROR;
  if (!error) {
    Caller caller;
    r = caller.open(source);
    if (r == ZOTIF_OK) r = caller.save(in_place ? "" : copy, rotation);
  }
  const auto size = std::filesystem::file_size(copy, error);
  const std::string kept = same_bytes(source, original) ? "same" : "changed";
  emit(name, 0, route, r, "bytes=" + (error ? std::string("-1") : std::to_string(size)) + " source=" + kept,
       0);
  if (!error) digest_pages(copy, name, std::string(route) + ".", false);
  std::filesystem::remove(source, error);
  std::filesystem::remove(copy, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zot_route_digest LIBRARY [FILE [NAME]]\n");
    return 2;
  }
  if (!library.load(argv[1])) return 2;
  if (argc == 2) return 0;
  const std::string path = argv[2], name = argc > 3 ? argv[3] : argv[2];
  const std::vector<uint8_t> original = read_bytes(path);
  if (original.empty()) {
    std::fprintf(stderr, "route_digest: cannot read %s\n", path.c_str());
    return 2;
  }
  if (!digest_pages(path, name, "", true)) return 0;

  // Below $TMPDIR when set: the comparison script gives each run a folder it removes, so that a digest
  // ended by its time limit leaves nothing behind.
  std::string pattern = (std::filesystem::temp_directory_path() / "zot-route-digest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string folder = pattern;
  digest_save(path, original, folder, name, "save-as", 0, false);
  digest_save(path, original, folder, name, "save-as-turned", 90, false);
  digest_save(path, original, folder, name, "save-in-place", 90, true);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return 0;
}

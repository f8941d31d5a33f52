// djpeg's images of streams and the routes' images of their whole-stream pages, each made once; and the
// record of every page the tables hold to djpeg, kept when ZOT_LAYOUT_DUMP asks for it.
#include "oldjpegoracles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "support/file_bytes.h"
#include "support/rgbrenderings.h"

namespace zot::test {

const std::optional<Samples>& OldJPEGOracles::djpeg(const byte_vector& stream) {
  if (auto found = djpeg_.find(stream); found != djpeg_.end()) return found->second;
  auto image = djpeg_rgb(dir_, {stream});
  if (image) image = gray_as_rgb(*image);
  return djpeg_[stream] = image;
}

const std::vector<PageImage>& OldJPEGOracles::whole(const byte_vector& stream) {
  if (auto found = whole_.find(stream); found != whole_.end()) return found->second;
  const std::string path = dir_ + "/whole.tif";
  const byte_vector page = old_style_jpeg_tiff(stream, old_jpeg_form::whole_stream);
  return whole_[stream] =
             write_file_bytes(path, page) ? shown_on_every_route(path) : std::vector<PageImage>{};
}

}  // namespace zot::test

namespace zot::test {
namespace {

// With ZOT_LAYOUT_DUMP=<dir>, every page a table holds to djpeg through checked_routes() is written as a
// line of <dir>/manifest.tsv, with the files it names stored by content in <dir>/files and the oracle as
// PPM in <dir>/oracles, so that zot_layout_check holds any build of the library to the same checks. A
// line (tab-separated):
//   page FAMILY ROW KIND FILE PAGE ORACLE LEVEL TWIN TWIN_PAGE SOURCE ROTATION
// FAMILY the GoogleTest test, ROW the name of the file the table showed, KIND `source`, or `copy` where
// FILE is a copy save_file() made of SOURCE turned by ROTATION (a source's SOURCE is FILE, its ROTATION
// 0); TWIN the page of the picture's whole stream the scaled routes were held to. A check whose images
// came from no shown_on_every_route() is written as `unattributed FAMILY page|twin`.
class LayoutRecord final : public RouteObserver {
 public:
  explicit LayoutRecord(std::string dir) : dir_(std::move(dir)) {
    std::error_code error;
    std::filesystem::create_directories(dir_ + "/files", error);
    std::filesystem::create_directories(dir_ + "/oracles", error);
  }

  void shown(const std::string& path, uint32_t page, const std::vector<PageImage>& images) override {
    const std::optional<std::vector<uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return;
    Origin origin{stored(*bytes, "files", ".tif"), std::filesystem::path(path).filename().string(), page};
    by_address_[images.data()] = {fingerprint(images), origin};
  }

  void checked(const std::vector<PageImage>& shown, const Samples& oracle,
               const std::vector<PageImage>& scaled_twin, int level) override {
    const std::string family = current_family();
    const Origin* page = origin_of(shown);
    const Origin* twin = origin_of(scaled_twin);
    if (page == nullptr || twin == nullptr) {
      append("unattributed\t" + family + "\t" + (page == nullptr ? "page" : "twin"));
      return;
    }
    std::string kind = "source", source = page->file;
    uint32_t rotation = 0;
    if (const auto copy = copies_.find(page->file); copy != copies_.end()) {
      kind = "copy";
      std::tie(source, rotation) = copy->second;
    }
    append("page\t" + family + "\t" + page->row + "\t" + kind + "\t" + page->file + "\t" +
           std::to_string(page->page) + "\t" + stored(ppm(oracle), "oracles", ".ppm") + "\t" +
           std::to_string(level) + "\t" + twin->file + "\t" + std::to_string(twin->page) + "\t" + source +
           "\t" + std::to_string(rotation));
  }

  // A copy save_file() made: a page later shown from its bytes is a copy's.
  void saved(const std::vector<uint8_t>& source, uint32_t rotation, const SavedFile& saved) {
    if (saved.result != ZOTIF_OK || !saved.copy) return;
    copies_[content_name(*saved.copy, ".tif")] = {stored(source, "files", ".tif"), rotation};
  }

 private:
  struct Origin {
    std::string file, row;
    uint32_t page = 0;
  };

  // The images' answers and bytes as one number, to tell the images of one showing from another's.
  static uint64_t fingerprint(const std::vector<PageImage>& images) {
    uint64_t h = images.size();
    for (const PageImage& image : images) {
      const std::string_view bytes(reinterpret_cast<const char*>(image.bmp.data()), image.bmp.size());
      h = h * 1000003 ^ (std::hash<std::string_view>{}(bytes) + static_cast<uint64_t>(image.result));
    }
    return h;
  }

  // Where the images were shown: the showing that made this very vector (its images where they lie, and
  // the same images). Images a table copied or made otherwise are not taken for another file's that look
  // the same (a page read right shows as its twin).
  const Origin* origin_of(const std::vector<PageImage>& images) const {
    const auto at = by_address_.find(images.data());
    return at != by_address_.end() && at->second.first == fingerprint(images) ? &at->second.second : nullptr;
  }

  static std::string current_family() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "-";
  }

  static std::vector<uint8_t> ppm(const Samples& rgb) {
    const std::string head =
        "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), rgb.bytes.begin(), rgb.bytes.end());
    return bytes;
  }

  // A name made of the bytes' content: their FNV-1a 64 and size.
  static std::string content_name(const std::vector<uint8_t>& bytes, const char* suffix) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%zu%s", static_cast<unsigned long long>(h), bytes.size(),
                  suffix);
    return name;
  }

  // The bytes stored under their content's name, written once (through a name of this process's own and a
  // rename, as shards of the program may store the same bytes at once): the name.
  std::string stored(const std::vector<uint8_t>& bytes, const char* folder, const char* suffix) {
    const std::string name = content_name(bytes, suffix);
    const std::string path = dir_ + "/" + folder + "/" + name;
    if (stored_.insert(path).second && !std::filesystem::exists(path)) {
      const std::string part = path + "." + std::to_string(getpid());
      std::error_code error;
      if (write_file_bytes(part, bytes)) std::filesystem::rename(part, path, error);
    }
    return name;
  }

  // A line of the manifest, each once, appended in one write so that shards' lines do not mix.
  void append(const std::string& line) {
    if (!written_.insert(line).second) return;
    const std::string text = line + "\n";
    const int fd = ::open((dir_ + "/manifest.tsv").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::fprintf(stderr, "layout record: could not write %s/manifest.tsv\n", dir_.c_str());
    if (fd >= 0) ::close(fd);
  }

  std::string dir_;
  std::map<const PageImage*, std::pair<uint64_t, Origin>> by_address_;
  std::map<std::string, std::pair<std::string, uint32_t>> copies_;  // a copy's file: its source's, the turn
  std::set<std::string> stored_, written_;
};

LayoutRecord* layout_record() {
  static const std::unique_ptr<LayoutRecord> record = [] {
    const char* dir = std::getenv("ZOT_LAYOUT_DUMP");
    return dir != nullptr && *dir != '\0' ? std::make_unique<LayoutRecord>(dir) : nullptr;
  }();
  return record.get();
}

// Installed before the tests run, when ZOT_LAYOUT_DUMP is set; otherwise nothing observes the routes.
[[maybe_unused]] const bool layout_record_installed = [] {
  if (layout_record() == nullptr) return false;
  observe_routes(layout_record());
  observe_saves([](const std::vector<uint8_t>& source, uint32_t rotation, const SavedFile& saved) {
    layout_record()->saved(source, rotation, saved);
  });
  return true;
}();

}  // namespace
}  // namespace zot::test

// What a save refuses, and that a refusal touches nothing: path fields without their terminating zero,
// a save in place naming a file that is not the open one, page counts other than the file's, read-only
// files and folders (as root, and as a user who is not root through a small helper program run with
// runuser). Each row shows its result code, the original's SHA-256 unchanged, no file left behind and
// the open file still rendering. And the check before the rename: a byte of the temporary changed by
// the save's test seam, or a tag the seam gives the temporary that the source does not have, fails the
// save and leaves the original as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interface/filesave.h"
#include "session.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

namespace fs = std::filesystem;

const std::string kPillow = std::string(ZOT_CORPUS_DIR) + "/pillow/";

// A G4 page, an LZW RGB page and a G4 page with Orientation 6, joined by tiffcp.
std::string three_pages(const std::string& folder, const std::string& name) {
  const std::string out = folder + "/" + name;
  if (run_tool({"tiffcp", kPillow + "hopper_g4.tif", kPillow + "hopper_lzw.tif",
                kPillow + "g4_orientation_6.tif", out}) != 0)
    return "";
  return out;
}

std::string sha256(const std::string& path) {
  const std::string out = path + ".sha256";
  if (run_tool({"sha256sum", path}, out) != 0) return "unreadable";
  std::ifstream in(out);
  std::string hash;
  in >> hash;
  fs::remove(out);
  return hash;
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A path field filled to its end without a terminating zero.
void unterminated(char (&field)[260], char fill) {
  std::memset(field, fill, sizeof field);
}

TEST(SaveContract, RefusalsChangeNothingAndKeepTheFileOpen) {
  if (!tool_available("tiffcp") || !tool_available("sha256sum"))
    GTEST_SKIP() << "tiffcp or sha256sum missing";
  struct Row {
    const char* name;
    // Sets up the request after the open (paths, page count, rotations); the save runs next.
    void (*request)(Session& s, const std::string& file, const std::string& other, std::vector<uint32_t>& r);
    ZOTIFResult result;
    mode_t mode;  // the original's permissions during the save
  };
  const Row rows[] = {
      {"unterminated source",
       [](Session& s, const std::string&, const std::string&, std::vector<uint32_t>&) {
         unterminated(s.request().source_path, 'a');
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"unterminated destination",
       [](Session& s, const std::string&, const std::string&, std::vector<uint32_t>&) {
         unterminated(s.request().destination_path, 'b');
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"another file named in place (empty destination)",
       [](Session& s, const std::string&, const std::string& other, std::vector<uint32_t>&) {
         std::strcpy(s.request().source_path, other.c_str());
         s.request().destination_path[0] = '\0';
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"another file named in place (destination = source)",
       [](Session& s, const std::string&, const std::string& other, std::vector<uint32_t>&) {
         std::strcpy(s.request().source_path, other.c_str());
         std::strcpy(s.request().destination_path, other.c_str());
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"page count below the file's",
       [](Session& s, const std::string&, const std::string&, std::vector<uint32_t>& r) {
         r.resize(2);
         s.request().page_count = 2;
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"page count above the file's",
       [](Session& s, const std::string&, const std::string&, std::vector<uint32_t>& r) {
         r.resize(4, 0);
         s.request().page_count = 4;
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"page count 0",
       [](Session& s, const std::string&, const std::string&, std::vector<uint32_t>&) {
         s.request().page_count = 0;
       },
       ZOTIF_BAD_PARAMETER, 0644},
      {"read-only file in place (no write bit; root too)",
       [](Session&, const std::string&, const std::string&, std::vector<uint32_t>&) {},
       ZOTIF_SHARING_VIOLATION, 0444},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    temp_dir dir;
    const std::string file = three_pages(dir.path(), "three.tif");
    const std::string other = three_pages(dir.path(), "other.tif");
    ASSERT_FALSE(file.empty() || other.empty());
    ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    const std::string before = sha256(file), other_before = sha256(other);
    const std::set<std::string> names = entries(dir.path());
    Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    ASSERT_EQ(s.page_count(), 3u);
    std::vector<uint32_t> rotations = {90, 0, 270};
    std::strcpy(s.request().source_path, file.c_str());
    std::strcpy(s.request().destination_path, file.c_str());
    s.request().page_count = 3;
    row.request(s, file, other, rotations);
    s.request().kind = CIVREQ_SAVE;
    s.request().rotations = rotations.data();
    EXPECT_EQ(ZOTIFThreadFileSave(&s.context()), row.result);
    s.request().rotations = nullptr;
    EXPECT_EQ(sha256(file), before);
    EXPECT_EQ(sha256(other), other_before);
    EXPECT_EQ(entries(dir.path()), names) << "a file was left behind";
    for (uint32_t page = 1; page <= 3; ++page) EXPECT_EQ(s.zoom(page, 0, 1.0).result, ZOTIF_OK) << page;
  }
}

TEST(SaveContract, PageCountEqualToTheFilesIsSaved) {
  if (!tool_available("tiffcp") || !tool_available("sha256sum"))
    GTEST_SKIP() << "tiffcp or sha256sum missing";
  temp_dir dir;
  const std::string file = three_pages(dir.path(), "three.tif");
  const std::string before = sha256(file);
  Session s;
  ASSERT_EQ(s.open(file), ZOTIF_OK);
  const std::vector<uint32_t> rotations = {90, 0, 270};
  EXPECT_EQ(s.save(dir.file("copy.tif"), &rotations), ZOTIF_OK);
  EXPECT_EQ(sha256(file), before);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"three.tif", "copy.tif"}));
  EXPECT_EQ(s.zoom(3, 0, 1.0).result, ZOTIF_OK);
}

TEST(SaveContract, AnUnterminatedPathIsNotOpened) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  const std::string file = three_pages(dir.path(), "three.tif");
  Session s;
  ASSERT_EQ(s.open(file), ZOTIF_OK);
  // The file's name, then 'a's to the end of the field where its zero should be.
  unterminated(s.request().source_path, 'a');
  std::memcpy(s.request().source_path, file.c_str(), file.size());
  s.request().kind = CIVREQ_OPEN;
  EXPECT_EQ(ZOTIFThreadFileOpen(&s.context()), ZOTIF_BAD_PARAMETER);
  EXPECT_EQ(s.zoom(1, 0, 1.0).result, ZOTIF_OK) << "the file that was open stays open";
}

// Runs the helper program as user nobody; its "open=N save=N render=N" line.
std::string as_nobody(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"runuser", "-u", "nobody", "--"};
  command.insert(command.end(), args.begin(), args.end());
  temp_dir out;
  const std::string text = out.file("out.txt");
  if (run_tool(command, text) != 0) return "did not run";
  std::ifstream in(text);
  std::string line;
  std::getline(in, line);
  return line;
}

// A folder in the system's temporary folder that nobody can reach, with the helper program in it.
class NobodyArea {
 public:
  NobodyArea() {
    char name[] = "/tmp/zot-nobody-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    path_ = name;
    ::chmod(path_.c_str(), 0755);
    helper_ = path_ + "/save_helper";
    std::error_code ec;
    fs::copy_file(ZOT_SAVE_HELPER, helper_, ec);
    if (ec || ::chmod(helper_.c_str(), 0755) != 0) helper_.clear();
  }
  ~NobodyArea() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A folder inside, owned by nobody when `nobodys`, else by root, with that mode.
  std::string folder(const std::string& name, bool nobodys, mode_t mode) const {
    const std::string f = path_ + "/" + name;
    fs::create_directory(f);
    if (nobodys && ::chown(f.c_str(), 65534, 65534) != 0) return "";
    return ::chmod(f.c_str(), mode) == 0 ? f : "";
  }
  const std::string& helper() const { return helper_; }

 private:
  std::string path_;
  std::string helper_;
};

TEST(SaveContract, ReadOnlyFilesAndFoldersAreRefusedForAUserWhoIsNotRoot) {
  if (!tool_available("tiffcp") || !tool_available("sha256sum"))
    GTEST_SKIP() << "tiffcp or sha256sum missing";
  if (::geteuid() != 0) GTEST_SKIP() << "acting as user nobody needs root";
  if (!tool_available("runuser")) GTEST_SKIP() << "runuser missing: cannot act as user nobody";
  NobodyArea area;
  ASSERT_FALSE(area.helper().empty());
  struct Row {
    const char* name;
    bool folder_nobodys;  // nobody may write the folder
    mode_t folder_mode;
    bool file_nobodys;  // nobody owns the file
    mode_t file_mode;
    bool in_place;
    const char* expected;
  } rows[] = {
      {"read-only file, writable folder", true, 0755, true, 0444, true, "open=0 save=24 render=0"},
      {"someone else's file, writable folder", true, 0755, false, 0644, true, "open=0 save=24 render=0"},
      {"read-only folder, writable file", false, 0755, true, 0644, true, "open=0 save=24 render=0"},
      {"read-only folder, Save As a new file", false, 0755, true, 0644, false, "open=0 save=24 render=0"},
      {"writable file and folder (the helper works)", true, 0755, true, 0644, true, "open=0 save=0 render=0"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = area.folder("f" + std::to_string(n++), row.folder_nobodys, row.folder_mode);
    ASSERT_FALSE(folder.empty());
    const std::string file = three_pages(folder, "three.tif");
    ASSERT_FALSE(file.empty());
    if (row.file_nobodys) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), row.file_mode), 0);
    const std::string before = sha256(file);
    const std::set<std::string> names = entries(folder);
    std::vector<std::string> args = {area.helper(), file};
    if (!row.in_place) args.push_back(folder + "/new.tif");
    EXPECT_EQ(as_nobody(args), row.expected);
    if (std::string(row.expected).find("save=0") == std::string::npos) {
      EXPECT_EQ(sha256(file), before);
      EXPECT_EQ(entries(folder), names) << "a file was left behind";
    } else {
      EXPECT_NE(sha256(file), before) << "the turned pages were saved";
    }
  }
}

// The save's test seam changes one byte in the middle of the temporary's first strip.
void damage_first_strip(const char* temp) {
  auto bytes = read_file_bytes(temp);
  if (!bytes) return;
  const auto layout = read_strip_layout(*bytes);
  if (!layout || layout->offsets.empty()) return;
  (*bytes)[layout->offsets[0] + layout->counts[0] / 2] ^= 0x40;
  // Written in place: the save still holds the temporary open.
  std::fstream out(temp, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(layout->offsets[0] + layout->counts[0] / 2));
  out.put(static_cast<char>((*bytes)[layout->offsets[0] + layout->counts[0] / 2]));
}

class SaveCheck : public testing::Test {
 protected:
  void TearDown() override { save_hooks() = SaveHooks{}; }
};

TEST_F(SaveCheck, OneChangedByteInTheTemporaryFailsTheSave) {
  if (!tool_available("tiffcp") || !tool_available("sha256sum"))
    GTEST_SKIP() << "tiffcp or sha256sum missing";
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "Save As over another file");
    temp_dir dir;
    const std::string file = three_pages(dir.path(), "three.tif");
    const std::string other = three_pages(dir.path(), "other.tif");
    const std::string before = sha256(file), other_before = sha256(other);
    const std::set<std::string> names = entries(dir.path());
    Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    const std::vector<uint32_t> rotations = {0, 0, 0};
    save_hooks().before_check = damage_first_strip;
    EXPECT_EQ(s.save(in_place ? "" : other, &rotations), ZOTIF_DAMAGED_DATA);
    save_hooks() = SaveHooks{};
    EXPECT_EQ(sha256(file), before);
    EXPECT_EQ(sha256(other), other_before);
    EXPECT_EQ(entries(dir.path()), names) << "the temporary was left behind";
    EXPECT_EQ(s.zoom(1, 0, 1.0).result, ZOTIF_OK);
    // Without the damage the same save goes through.
    EXPECT_EQ(s.save(in_place ? "" : other, &rotations), ZOTIF_OK);
  }
}

// A one-page little-endian file's directory with one entry of one inline value set: changed where the
// tag is, else added in its place in tag order (the directory is then written anew after the end of the
// file and the header pointed at it).
bool set_entry(byte_vector& file, uint16_t tag, uint16_t type, uint32_t value) {
  const auto get = [&](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | file.at(at + static_cast<std::size_t>(i));
    return v;
  };
  const auto put = [](byte_vector& out, std::size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
  };
  if (file.size() < 8 || file[0] != 'I') return false;
  const uint32_t ifd = get(4, 4);
  const uint32_t n = get(ifd, 2);
  byte_vector entry(12, 0);
  put(entry, 0, tag, 2);
  put(entry, 2, type, 2);
  put(entry, 4, 1, 4);
  put(entry, 8, value, type == 3 ? 2 : 4);
  std::size_t insert_at = n;
  for (uint32_t i = 0; i < n; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if (get(at, 2) == tag) {
      std::copy(entry.begin(), entry.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    }
    if (get(at, 2) > tag && insert_at == n) insert_at = i;
  }
  byte_vector directory(file.begin() + ifd, file.begin() + ifd + 2 + 12 * n + 4);
  directory.insert(directory.begin() + static_cast<std::ptrdiff_t>(2 + 12 * insert_at), entry.begin(),
                   entry.end());
  put(directory, 0, n + 1, 2);
  if (file.size() % 2 != 0) file.push_back(0);
  put(file, 4, static_cast<uint32_t>(file.size()), 4);
  file.insert(file.end(), directory.begin(), directory.end());
  return true;
}

// The entry the save's test seam sets in the temporary, on the page of the current row.
struct SeamEntry {
  uint16_t tag, type;
  uint32_t value;
};
SeamEntry seam_entry;

void set_seam_entry(const char* temp) {
  auto bytes = read_file_bytes(temp);
  if (!bytes || !set_entry(*bytes, seam_entry.tag, seam_entry.type, seam_entry.value)) return;
  // Written in place: the save still holds the temporary open.
  std::fstream out(temp, std::ios::in | std::ios::out | std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

// The check compares the copy's directory with the source's own, not with what loading made of it: a
// tag the source lacks, though loading gives the source the same value (ExtraSamples for an RGB page of
// 4 samples, PhotometricInterpretation, ResolutionUnit, RowsPerStrip), or of another type, fails the
// save, in place and as Save As, and leaves everything as it was.
TEST_F(SaveCheck, ATagTheSourceDoesNotHaveFailsTheSave) {
  if (!tool_available("sha256sum")) FAIL() << "sha256sum missing";
  struct Row {
    const char* name;
    uint16_t samples, photometric;    // of an 8-bit page
    std::vector<uint16_t> removed;    // tags the source lacks
    std::optional<SeamEntry> source;  // an entry the source has otherwise than usual
    SeamEntry added;
  };
  const Row rows[] = {
      {"ExtraSamples on RGB of 4 samples", 4, 2, {}, std::nullopt, {338, 3, 0}},
      {"PhotometricInterpretation on a page without it", 1, 1, {262}, std::nullopt, {262, 3, 0}},
      {"ResolutionUnit on a page without it", 1, 1, {296}, std::nullopt, {296, 3, 2}},
      {"RowsPerStrip on a page without it", 1, 1, {278}, std::nullopt, {278, 4, 9}},
      {"a private tag", 3, 2, {}, std::nullopt, {65000, 3, 7}},
      {"ImageWidth SHORT written as LONG", 1, 1, {}, SeamEntry{256, 3, 11}, {256, 4, 11}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TiffBytes t;
    t.page(11, 9, 8, row.samples, row.photometric);
    for (uint16_t tag : row.removed) t.without(tag);
    byte_vector page = t.bytes();
    if (row.source) {
      ASSERT_TRUE(set_entry(page, row.source->tag, row.source->type, row.source->value));
    }
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(in_place ? "in place" : "Save As");
      temp_dir dir;
      const std::string file = dir.file("page.tif");
      ASSERT_TRUE(write_file_bytes(file, page));
      const std::string before = sha256(file);
      const std::set<std::string> names = entries(dir.path());
      Session s;
      ASSERT_EQ(s.open(file), ZOTIF_OK);
      const std::vector<uint32_t> rotations = {0};
      seam_entry = row.added;
      save_hooks().before_check = set_seam_entry;
      EXPECT_EQ(s.save(in_place ? "" : dir.file("copy.tif"), &rotations), ZOTIF_DAMAGED_DATA);
      save_hooks() = SaveHooks{};
      EXPECT_EQ(sha256(file), before);
      EXPECT_EQ(entries(dir.path()), names) << "a file was left behind";
      // Without the added tag the same save goes through.
      EXPECT_EQ(s.save(in_place ? "" : dir.file("copy.tif"), &rotations), ZOTIF_OK);
    }
  }
}

}  // namespace
}  // namespace zot::test

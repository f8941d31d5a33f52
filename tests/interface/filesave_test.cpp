// Saving through the export: Orientations after the caller's rotations (read back with tiffdump and
// checked against how the pages then look), strips copied byte for byte, Save As, symbolic links,
// permissions, and failures at every step leaving the user's file as it was and no temporary behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/filecalls.h"
#include "session.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffdump.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// Saves multi-page files through Session::save and judges the result from outside, with tiffdump
// for the tags, the raw file bytes for the strips and rendered pages for the look. An empty
// destination means saving in place, and the rotations hold one entry per page. After a successful
// save the session works on the saved file, so later steps in a test build on earlier ones.
// Failures are provoked by swapping entries in the shared table of file calls or by mounting a
// tiny filesystem.
const std::string kPillow = std::string(ZOT_CORPUS_DIR) + "/pillow/";

// A G4 page, an LZW RGB page and a G4 page with Orientation 6, joined by tiffcp.
std::string three_pages(const temp_dir& dir, const std::string& name = "three.tif") {
  // The pages come out in the order of the arguments, so the Orientations read 1, 1, 6. An empty
  // path reports that tiffcp failed.
  const std::string out = dir.file(name);
  if (run_tool({"tiffcp", kPillow + "hopper_g4.tif", kPillow + "hopper_lzw.tif",
                kPillow + "g4_orientation_6.tif", out}) != 0)
    return "";
  return out;
}

// Reads tag 274 of each page, in file order. A page without the tag counts as 1, which is the
// default TIFF gives it.
std::vector<uint32_t> orientations(const std::string& path) {
  std::vector<uint32_t> out;
  for (const auto& d : tiffdump(path).directories) {
    uint32_t value = 1;
    for (const auto& e : d.entries)
      if (e.tag == 274) value = static_cast<uint32_t>(std::stoul(e.values));
    out.push_back(value);
  }
  return out;
}

// Every strip's bytes of every page, in page order.
std::vector<byte_vector> all_strips(const std::string& path) {
  // Takes the offsets (tag 273) and byte counts (tag 279) from the dump and cuts those ranges out
  // of the file. Comparing the result before and after a save shows whether the image data
  // changed, even where the strips have moved to other offsets. A file that cannot be read gives
  // an empty list.
  std::vector<byte_vector> out;
  const auto bytes = read_file_bytes(path);
  if (!bytes) return out;
  const Dump dump = tiffdump(path);
  for (const auto& d : dump.directories) {
    std::vector<uint32_t> offsets, counts;
    for (const auto& e : d.entries) {
      if (e.tag != 273 && e.tag != 279) continue;
      // The dump gives the values as text. Commas become spaces because stoul skips leading spaces
      // but stops at a comma.
      std::string v = e.values;
      for (char& c : v)
        if (c == ',') c = ' ';
      std::vector<uint32_t> numbers;
      std::size_t at = 0;
      while (at < v.size()) {
        // stoul reports how many characters it used, leading spaces included, and `at` moves on by
        // that. For "8  1032" it uses 1 character, then 6. Text with no number left in it makes
        // stoul throw, which ends the loop.
        std::size_t used = 0;
        try {
          numbers.push_back(static_cast<uint32_t>(std::stoul(v.substr(at), &used)));
        } catch (...) {
          break;
        }
        at += used;
      }
      (e.tag == 273 ? offsets : counts) = numbers;
    }
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
      out.emplace_back(bytes->begin() + offsets[i], bytes->begin() + offsets[i] + counts[i]);
  }
  return out;
}

// A name counts as a temporary if it begins with IVW; rfind with position 0 can match nowhere but
// at the start. Subfolders are not searched.
std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("IVW", 0) == 0) out.push_back(e.path().string());
  return out;
}

TEST(FileSave, InPlaceTurnsOrientationsAndKeepsEveryStrip) {
  if (!tool_available("tiffcp") || !tool_available("tiffdump")) GTEST_SKIP() << "libtiff tools missing";
  temp_dir dir;
  const std::string file = three_pages(dir);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(orientations(file), (std::vector<uint32_t>{1, 1, 6}));
  const auto strips = all_strips(file);
  ASSERT_FALSE(strips.empty());
  Session s;
  ASSERT_EQ(s.open(file), ZOTIF_OK);
  ASSERT_EQ(s.page_count(), 3u);
  // One rotation for each page, in page order. The middle page gets 0 and must keep its
  // Orientation while its neighbours change.
  const std::vector<uint32_t> rotations = {90, 0, 270};
  ASSERT_EQ(s.save("", &rotations), ZOTIF_OK);
  EXPECT_EQ(orientations(file), (std::vector<uint32_t>{6, 1, 1})) << "1 at 90 is 6; 6 at 270 is 1";
  EXPECT_EQ(all_strips(file), strips);
  EXPECT_TRUE(temporaries(dir.path()).empty());
  // The open file is the saved one: its first page is now shown turned.
  CIVPageAttributes a{};
  ASSERT_EQ(s.attributes(1, 0, &a), ZOTIF_OK);
  EXPECT_EQ(a.width, 128u);
  PageImage p = s.zoom(1, 0, 1.0);
  ASSERT_EQ(p.result, ZOTIF_OK);

  // Without rotations every page keeps its own tags.
  ASSERT_EQ(s.save("", nullptr), ZOTIF_OK);
  // The values must match those after the first save: a null list turns nothing, and the earlier
  // rotations are not applied a second time.
  EXPECT_EQ(orientations(file), (std::vector<uint32_t>{6, 1, 1}));
  EXPECT_EQ(all_strips(file), strips);
}

// For all 32 pairs of Orientation and rotation: the saved page, shown as it is, looks exactly like the
// original page shown with the rotation.
TEST(FileSave, SavedOrientationShowsThePageAsTheRotationDid) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  std::vector<std::string> args = {"tiffcp"};
  // Page n of the joined file comes from the sample for Orientation n, so the page number doubles
  // as the Orientation in the loop and in the failure message.
  for (int o = 1; o <= 8; ++o) args.push_back(kPillow + "g4_orientation_" + std::to_string(o) + ".tif");
  const std::string eight = dir.file("eight.tif");
  args.push_back(eight);
  ASSERT_EQ(run_tool(args), 0);
  for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
    Session original;
    ASSERT_EQ(original.open(eight), ZOTIF_OK);
    const std::string saved = dir.file("turned" + std::to_string(rotation) + ".tif");
    const std::vector<uint32_t> rotations(8, rotation);
    ASSERT_EQ(original.save(saved, &rotations), ZOTIF_OK);
    Session reopened;
    ASSERT_EQ(reopened.open(saved), ZOTIF_OK);
    // A separate session is needed for the reference pages, because `original` moved on to the
    // saved file when its save succeeded.
    Session source;
    ASSERT_EQ(source.open(eight), ZOTIF_OK);
    for (uint32_t page = 1; page <= 8; ++page) {
      PageImage want = source.zoom(page, rotation, 1.0);
      PageImage got = reopened.zoom(page, 0, 1.0);
      ASSERT_EQ(want.result, ZOTIF_OK);
      ASSERT_EQ(got.result, ZOTIF_OK);
      // The complete BMP is compared, header included, so a wrong width or height fails as surely
      // as a wrong pixel.
      EXPECT_EQ(got.bmp, want.bmp) << "Orientation " << page << ", rotation " << rotation;
    }
  }
}

TEST(FileSave, SaveAsLeavesTheSourceAndOpensTheNewFile) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  const std::string file = three_pages(dir);
  const auto before = read_file_bytes(file);
  Session s;
  ASSERT_EQ(s.open(file), ZOTIF_OK);
  // The expected tags follow by adding turns: 1 with 180 is 3, 1 with 90 is 6, and 6 with 0 stays
  // 6.
  const std::vector<uint32_t> rotations = {180, 90, 0};
  const std::string other = dir.file("other.tif");
  ASSERT_EQ(s.save(other, &rotations), ZOTIF_OK);
  EXPECT_EQ(read_file_bytes(file), before);
  EXPECT_EQ(orientations(other), (std::vector<uint32_t>{3, 6, 6}));
  struct stat st {};
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is set to 0 for a moment and put back by the
  // next call. With a mask of 022 the expected permissions are 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "a new file gets the usual permissions";
  // The open file is the new one: removing the source changes nothing for the session.
  std::filesystem::remove(file);
  EXPECT_EQ(s.zoom(2, 0, 1.0).result, ZOTIF_OK);
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(FileSave, SymbolicLinkAndOtherSpellingsReplaceTheFileItself) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  const std::string file = three_pages(dir);
  // 0640 differs from the 0644 that a new file gets under the common mask of 022, so permissions
  // that were not carried over would show.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string link = dir.file("link.tif");
  // The link's target is relative, so it has to be resolved from the folder of the link and not
  // from the working directory.
  std::filesystem::create_symlink("three.tif", link);
  Session s;
  ASSERT_EQ(s.open(file), ZOTIF_OK);
  const std::vector<uint32_t> rotations = {90, 90, 90};
  ASSERT_EQ(s.save(link, &rotations), ZOTIF_OK);
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  // Each page gains a quarter turn: 1 becomes 6 on the first two pages, and 6 becomes 3 on the
  // last.
  EXPECT_EQ(orientations(file), (std::vector<uint32_t>{6, 6, 3}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions of the file it replaced";
  // Another spelling of the same folder.
  const std::string dotted = dir.path() + "/./three.tif";
  ASSERT_EQ(s.save(dotted, &rotations), ZOTIF_OK);
  // The second save starts from the result of the first, as the session now has that file open. So
  // 6 goes on to 3, and 3 goes on to 8.
  EXPECT_EQ(orientations(file), (std::vector<uint32_t>{3, 3, 8}));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// Replaces file calls for one test and puts the system's back afterwards.
class FaultyCalls : public testing::Test {
 protected:
  // The table of file calls is shared by the whole process. Restoring it here covers a test that
  // an ASSERT ends early, which would otherwise leave the faulty calls in place for the tests
  // after it.
  void TearDown() override { sys::file_calls() = sys::system_file_calls(); }

  // The state is static because the table takes plain function pointers, which have no object to
  // carry it. A case must set the value it depends on, since the one from the case before is still
  // there.
  static inline int64_t budget_ = 0;
  static inline int error_ = 0;
  // Acts as a disk with budget_ bytes free. A write that does not fit is refused whole and costs
  // nothing; one that fits is really made and its size taken off. With 20000 bytes, writes of 8192
  // succeed twice, leaving 3616, and the third fails with ENOSPC.
  static ssize_t limited_pwrite(int fd, const void* data, size_t n, off_t offset) {
    if (static_cast<int64_t>(n) > budget_) {
      errno = ENOSPC;
      return -1;
    }
    budget_ -= static_cast<int64_t>(n);
    return ::pwrite(fd, data, n, offset);
  }
  // Leaves both paths alone and fails with the errno the case chose, so one function serves for
  // both EXDEV and EBUSY.
  static int failing_rename(const char*, const char*) {
    errno = error_;
    return -1;
  }
  static int failing_fsync(int) {
    errno = EIO;
    return -1;
  }
  static int failing_mkostemp(char*, int) {
    errno = error_;
    return -1;
  }
};

TEST_F(FaultyCalls, EveryFailureLeavesTheFileAndNoTemporary) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  // The code depends on the cause: ENOSPC while writing gives ZOTIF_CANNOT_OPEN, EBUSY on the
  // rename and EACCES on creating the temporary give ZOTIF_SHARING_VIOLATION, and EIO, EXDEV and
  // EMFILE end as plain ZOTIF_ERROR.
  struct {
    const char* name;
    void (*inject)();
    bool in_place;
    ZOTIFResult result;
  } cases[] = {
      {"disk full at the first write", [] { budget_ = 0, sys::file_calls().pwrite = limited_pwrite; }, true,
       ZOTIF_CANNOT_OPEN},
      {"disk full in the middle", [] { budget_ = 20000, sys::file_calls().pwrite = limited_pwrite; }, true,
       ZOTIF_CANNOT_OPEN},
      {"disk full, Save As over another file",
       [] { budget_ = 20000, sys::file_calls().pwrite = limited_pwrite; }, false, ZOTIF_CANNOT_OPEN},
      {"flush to the device fails", [] { sys::file_calls().fsync = failing_fsync; }, true, ZOTIF_ERROR},
      {"rename refused", [] { error_ = EXDEV, sys::file_calls().rename = failing_rename; }, true,
       ZOTIF_ERROR},
      {"file in use", [] { error_ = EBUSY, sys::file_calls().rename = failing_rename; }, true,
       ZOTIF_SHARING_VIOLATION},
      {"folder not writable", [] { error_ = EACCES, sys::file_calls().mkostemp = failing_mkostemp; }, true,
       ZOTIF_SHARING_VIOLATION},
      {"no temporary for another reason",
       [] { error_ = EMFILE, sys::file_calls().mkostemp = failing_mkostemp; }, true, ZOTIF_ERROR},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a temporary left by one case cannot be counted against the
    // next.
    temp_dir dir;
    const std::string file = three_pages(dir);
    // For Save As the target already exists, so the test can also see that a failed save leaves
    // the file it was to replace as it was.
    const std::string target = c.in_place ? file : three_pages(dir, "target.tif");
    const auto before = read_file_bytes(file);
    const auto target_before = read_file_bytes(target);
    Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    const std::vector<uint32_t> rotations = {90, 0, 270};
    // The fault goes in after the file is open and the reference bytes are read, so it is the save
    // that meets it.
    c.inject();
    EXPECT_EQ(s.save(c.in_place ? "" : target, &rotations), c.result) << c.name;
    // The real calls come back before the checks, and before the next case opens its file. Without
    // this the faults would pile up from case to case.
    sys::file_calls() = sys::system_file_calls();
    EXPECT_EQ(read_file_bytes(file), before) << c.name;
    EXPECT_EQ(read_file_bytes(target), target_before) << c.name;
    EXPECT_TRUE(temporaries(dir.path()).empty()) << c.name;
    // The source is still the open file and still readable.
    EXPECT_EQ(s.zoom(3, 0, 1.0).result, ZOTIF_OK) << c.name;
  }
}

TEST(FileSave, FailuresBeforeAnythingIsWritten) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  const std::string file = three_pages(dir);
  const auto before = read_file_bytes(file);
  {
    // The refused saves share one session on purpose: each must leave it able to take the next, or
    // the last would not reach its own error code.
    Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    EXPECT_EQ(s.save(dir.file("no/such/folder/x.tif"), nullptr), ZOTIF_ERROR);
    EXPECT_EQ(s.save(dir.path(), nullptr), ZOTIF_ERROR) << "a folder as destination";
    const std::vector<uint32_t> odd = {45, 0, 0};
    EXPECT_EQ(s.save("", &odd), ZOTIF_ERROR) << "a rotation without a column";
    // The caller claims a fourth page: a page count other than the file's is refused.
    const std::vector<uint32_t> four = {0, 0, 0, 0};
    EXPECT_EQ(s.save("", &four), ZOTIF_BAD_PARAMETER);
  }
  EXPECT_EQ(read_file_bytes(file), before);
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A real full disk and a real read-only folder: a small memory filesystem (needs the right to mount).
TEST(FileSave, SmallFilesystemFullAndReadOnly) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  temp_dir dir;
  const std::string mount_point = dir.file("small");
  std::filesystem::create_directory(mount_point);
  const std::string source = three_pages(dir);
  // The size option below is one and a half times this, rounded up to whole 4096-byte blocks. A
  // file of 30000 bytes gives 45056, which holds one copy but not the 60000 that two would take.
  const auto size = std::filesystem::file_size(source);
  // Room for the file and a little, not for a second copy.
  const std::string options = "size=" + std::to_string((size + size / 2 + 4095) / 4096 * 4096);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small filesystem here";
  const std::string file = mount_point + "/three.tif";
  std::filesystem::copy_file(source, file);
  const auto before = read_file_bytes(file);
  {
    // The inner block ends the session before the filesystem is unmounted, because an open file on
    // it would keep it busy.
    Session s;
    ASSERT_EQ(s.open(file), ZOTIF_OK);
    const std::vector<uint32_t> rotations = {90, 0, 270};
    // Any failure code is accepted here, unlike in the injected cases. What counts is that the
    // original stays whole and the partial copy is gone.
    EXPECT_NE(s.save("", &rotations), ZOTIF_OK) << "no room for the copy";
    EXPECT_EQ(read_file_bytes(file), before);
    EXPECT_TRUE(temporaries(mount_point).empty());
    // Linux refuses to remount a filesystem read-only while a file on it is open for writing, so
    // this step also needs the failed save to have closed its temporary.
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()), 0);
    EXPECT_EQ(s.save("", &rotations), ZOTIF_SHARING_VIOLATION) << "read-only folder";
    EXPECT_EQ(read_file_bytes(file), before);
    // Reading still works after both failures: the session has kept the original file open.
    EXPECT_EQ(s.zoom(1, 0, 1.0).result, ZOTIF_OK);
  }
  ::umount(mount_point.c_str());
}

}  // namespace
}  // namespace zot::test

// Saving pages of many one-row strips through the export: the copy holds the source's strips byte for
// byte and decodes in libtiff as the source does, and the most memory the save holds at once (the copy
// and its read-back against the source) does not grow with the strips.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/manager/managerimpl.h"
#include "interface/filesave.h"
#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// The C heap, as the library's own memory manager takes it, counted by the usable size of every block:
// blocks another request's manager made (the open file's name, freed when the save reopens it) may come
// back through it, which a manager that marks its own blocks could not take.
class HeapCounter final : public ZOT_MemoryManager {
 public:
  void* allocate(std::size_t size) override { return counted(std::malloc(size == 0 ? 1 : size)); }
  void* callocate(std::size_t size) override { return counted(std::calloc(1, size == 0 ? 1 : size)); }
  void deallocate(void* memory) override {
    bytes_ -= static_cast<int64_t>(malloc_usable_size(memory));
    std::free(memory);
  }
  int64_t peak_bytes() const { return peak_; }

 private:
  void* counted(void* memory) {
    bytes_ += static_cast<int64_t>(malloc_usable_size(memory));
    peak_ = std::max(peak_, bytes_);
    return memory;
  }
  int64_t bytes_ = 0;
  int64_t peak_ = 0;
};

// Makes one save run on a manager of the test's that counts its memory.
class CountedSave {
 public:
  CountedSave() { save_hooks().manager = &manager_; }
  ~CountedSave() { save_hooks().manager = nullptr; }
  CountedSave(const CountedSave&) = delete;
  CountedSave& operator=(const CountedSave&) = delete;
  uint64_t peak_bytes() { return static_cast<uint64_t>(manager_.memory().peak_bytes()); }

 private:
  ZOT_ManagerImpl<HeapCounter, ZOT_FirstErrorHandler, ZOT_BlockWorkflow> manager_;
};

// Pages of one-row strips in the codings a save copies in different ways (uncompressed strips as their
// bytes, bit order turned back for FillOrder 2, a strip of count 0 read up to the next one, planes one
// after the other), each at two heights, the second with four times the strips. The save of each holds
// at most 128 bytes more a strip at the larger height (the page's offsets and counts, which the save
// keeps in a few copies), where building every strip's engine before the first one is copied held about
// 2 KB a strip, and the copy's strips are the source's.
TEST(SaveManyStrips, PagesOfManyStripsSaveWholeInMemoryThatDoesNotGrowWithTheirStrips) {
  if (!tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  struct Case {
    const char* name;
    tiff_page_spec spec;
    std::vector<std::string> args;
    bool one_count_zero = false;
  };
  const tiff_page_spec gray{.width = 1, .bits = 8};
  const tiff_page_spec fax{.width = 64, .bits = 1, .photometric = 0};
  const tiff_page_spec rgb{.width = 16, .bits = 8, .samples = 3, .photometric = 2};
  const std::vector<Case> cases = {
      {"uncompressed, 1 pixel wide", gray, {"-c", "none", "-r", "1"}},
      {"deflate rgb", rgb, {"-c", "zip", "-r", "1"}},
      {"g4, FillOrder 2", fax, {"-c", "g4", "-f", "lsb2msb", "-r", "1"}},
      {"lzw rgb, one count 0", rgb, {"-c", "lzw", "-r", "1"}, true},
      {"planar rgb packbits", rgb, {"-c", "packbits", "-r", "1", "-p", "separate"}},
  };
  temp_dir dir;
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t peak[2] = {0, 0}, strips[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      tiff_page_spec spec = c.spec;
      spec.height = k == 0 ? 600 : 2400;
      const std::string source = dir.file("source.tif"), page = dir.file("page.tif");
      const std::string copy = dir.file("copy.tif");
      ASSERT_TRUE(write_file_bytes(source, write_tiff_page(spec, {test_rows(spec, 5)})));
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), "tiffcp");
      args.insert(args.end(), {source, page});
      ASSERT_EQ(run_tool(args), 0);
      auto bytes = read_file_bytes(page).value();
      const tiff_strip_layout layout = read_strip_layout(bytes).value();
      strips[k] = layout.counts.size();
      const std::string saving = dir.file("saving.tif");
      if (c.one_count_zero) {
        ASSERT_TRUE(set_field_value(bytes, 279, layout.counts.size() / 2, 0));
      }
      ASSERT_TRUE(write_file_bytes(saving, bytes));
      {
        Session s;
        ASSERT_EQ(s.open(saving), ZOTIF_OK);
        const std::vector<uint32_t> rotations = {90};
        CountedSave counted;
        ASSERT_EQ(s.save(copy, &rotations), ZOTIF_OK);
        peak[k] = counted.peak_bytes();
      }
      // The strips of the page with its counts intact, byte for byte, and libtiff's decoding of both.
      const auto copied = read_file_bytes(copy).value();
      const tiff_strip_layout copied_layout = read_strip_layout(copied).value();
      ASSERT_EQ(copied_layout.counts, layout.counts);
      for (std::size_t i = 0; i < layout.counts.size(); ++i) {
        ASSERT_TRUE(std::equal(bytes.begin() + layout.offsets[i],
                               bytes.begin() + layout.offsets[i] + layout.counts[i],
                               copied.begin() + copied_layout.offsets[i]))
            << "strip " << i;
      }
      const auto theirs = libtiff_samples(dir.path(), page, 0);
      const auto ours = libtiff_samples(dir.path(), copy, 0, "copy-decoded");
      ASSERT_TRUE(theirs.has_value() && ours.has_value());
      EXPECT_EQ(ours->bytes, theirs->bytes);
      ++saved;
    }
    EXPECT_EQ(strips[1], 4 * strips[0]);
    EXPECT_LE(peak[1], peak[0] + 128 * (strips[1] - strips[0]))
        << peak[0] << " bytes at most for " << strips[0] << " strips, " << peak[1] << " for " << strips[1];
  }
  EXPECT_EQ(saved, 2 * static_cast<int>(cases.size()));
}

}  // namespace
}  // namespace zot::test

// Pages whose StripOffsets entries share one offset or outnumber the strips the page reads, each beside
// its twin (strips at their own offsets, or one entry): an old-style JPEG strip of unknown length is
// scanned once per distinct offset the page reads, entries past the page's strips are neither scanned nor
// held, and the page's pieces are measured once for all the routes of a request. So reading and saving
// such a page read about the bytes its twin's do, and a page listing millions of entries holds what its
// twin of one entry holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/counted_page.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/old_jpeg_files.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::byte_vector;
using test::LaidOutFile;

// A gray page of the cjpeg stream's frame whose StripOffsets hold `entries` entries, each naming the
// stream's entropy-coded data (StripByteCounts 0), which `trailer` bytes of zeros follow; without EOI
// when `trailer` is not 0 (the data runs on into the zeros).
byte_vector entries_naming_one_strip(const byte_vector& stream, std::size_t entries, std::size_t trailer) {
  const test::OldJpegData data = test::old_jpeg_data(stream);
  byte_vector block = data.stream;
  for (const byte_vector& strip : data.strips) block.insert(block.end(), strip.begin(), strip.end());
  if (trailer != 0) block.resize(block.size() - 2);
  block.resize(block.size() + trailer, 0);
  LaidOutFile f;
  const std::size_t at = f.block(block);
  auto page = test::old_jpeg_page(data, at, {at}, test::old_jpeg_counts::zero);
  for (LaidOutFile::Entry& e : page) {
    if (e.tag == 273) e.values.assign(entries, {data.stream.size(), static_cast<int64_t>(at)});
    if (e.tag == 279) e.values.assign(entries, {0, -1});
    if (e.tag == 278) e.values = {{data.height, -1}};
  }
  f.directory(page);
  return f.bytes();
}

// The page of `stream`'s restart intervals as strips of 8 rows of unknown length, each at its own offset,
// or (`all_at_strip_0`) every entry naming strip 0's bytes.
byte_vector strips_of_unknown_length(const byte_vector& stream, bool all_at_strip_0) {
  const test::OldJpegData data = test::old_jpeg_data(stream);
  LaidOutFile f;
  const std::size_t header = f.block(data.stream);
  std::vector<std::size_t> strips;
  for (const byte_vector& strip : data.strips) strips.push_back(f.block(strip));
  if (all_at_strip_0) strips.assign(strips.size(), strips[0]);
  f.directory(test::old_jpeg_page(data, header, strips, test::old_jpeg_counts::zero));
  return f.bytes();
}

// The samples of the uncompressed 8 x 8 page below.
byte_vector uncompressed_pixels() {
  byte_vector pixels(64);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29);
  return pixels;
}

// A page's gray samples held to djpeg's image of the JPEG stream the page was made from.
testing::AssertionResult shows_like_djpeg(const std::vector<uint8_t>& lines, const std::string& dir,
                                          const byte_vector& stream) {
  const auto oracle = test::djpeg_samples(dir, stream, {"-grayscale"});
  if (!oracle) return testing::AssertionFailure() << "djpeg missing or failed";
  if (lines.size() != oracle->samples.size())
    return testing::AssertionFailure() << lines.size() << " samples, djpeg " << oracle->samples.size();
  return test::within_decoder_tolerance(test::jpeg_samples{oracle->width, oracle->height, 1, lines}, *oracle);
}

// An 8 x 8 page of one strip whose StripOffsets and StripByteCounts list `entries` entries (all naming
// the strip): uncompressed (counts 64), or old-style JPEG (counts 0).
byte_vector many_entries(const byte_vector& stream, std::size_t entries, bool old_jpeg) {
  LaidOutFile f;
  if (old_jpeg) {
    const test::OldJpegData data = test::old_jpeg_data(stream);
    byte_vector block = data.stream;
    block.insert(block.end(), data.strips[0].begin(), data.strips[0].end());
    const std::size_t at = f.block(block);
    auto page = test::old_jpeg_page(data, at, {at}, test::old_jpeg_counts::zero);
    for (LaidOutFile::Entry& e : page) {
      if (e.tag == 273) e.values.assign(entries, {data.stream.size(), static_cast<int64_t>(at)});
      if (e.tag == 279) e.values.assign(entries, {0, -1});
    }
    f.directory(page);
    return f.bytes();
  }
  const std::size_t at = f.block(uncompressed_pixels());
  LaidOutFile::Entry offsets{273, 4, std::vector<LaidOutFile::Value>(entries, {0, static_cast<int64_t>(at)})};
  f.directory({test::numbers(256, 4, {8}), test::numbers(257, 4, {8}), test::numbers(258, 3, {8}),
               test::numbers(259, 3, {1}), test::numbers(262, 3, {1}), offsets, test::numbers(277, 3, {1}),
               test::numbers(278, 4, {8}), test::numbers(279, 4, std::vector<uint64_t>(entries, 64))});
  return f.bytes();
}

// A page loaded through a storage that counts what is read of its file.
struct CountedPage {
  test::CountingManager m;
  test::CountingInput* file = nullptr;
  ZOT_TIFFFXInfo info{&m};
  bool loaded = false;

  explicit CountedPage(const std::string& path) {
    ZOT_FileInputStorage* opened = ZOT_FileInputStorage::create(&m, path.c_str());
    if (opened == nullptr) return;
    file = zot::create<test::CountingInput>(&m, static_cast<ZOT_InputStorage*>(opened));
    // The counter holds the file now.
    opened->release();
    loaded = file != nullptr && info.load(file, 0u);
  }
  ~CountedPage() {
    if (file != nullptr) file->release();
  }
  // The bytes read to measure the page's pieces.
  uint64_t measuring(const ZOT_OldJPEGPieces** pieces) {
    const uint64_t before = file->bytes;
    *pieces = tiff_old_jpeg_pieces(info, file);
    return file->bytes - before;
  }
};

struct TwinCase {
  const char* name;
  byte_vector changed, twin;
  const byte_vector& stream;  // the cjpeg stream both pages are made from, which the twin shows
  bool same_picture;          // the changed page shows what its twin shows
  // Whether reading the page is held to its twin's bytes: a page whose strips all name one strip's bytes
  // gives its decoder each strip as all of them, which it reads through its own buffer.
  bool read_held = true;
};

TEST(StripMeasure, PagesOfSharedOrSurplusEntriesCostAboutWhatTheirTwinsCost) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto small = test::cjpeg_stream(dir.path(), test::test_picture(8, 8, 1, 5), {"-quality", "90"});
  const auto tall =
      test::cjpeg_stream(dir.path(), test::test_picture(64, 4000, 1, 6), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(small && tall);
  const std::vector<TwinCase> cases = {
      {"8 x 8, 1,000 entries naming its data before 1 MB of zeros",
       entries_naming_one_strip(*small, 1000, 1 << 20), entries_naming_one_strip(*small, 1, 1 << 20), *small,
       true},
      {"64 x 4,000, 500 strips all naming strip 0's bytes", strips_of_unknown_length(*tall, true),
       strips_of_unknown_length(*tall, false), *tall, false, false},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string changed = dir.file("changed.tif"), twin = dir.file("twin.tif");
    ASSERT_TRUE(test::write_file_bytes(changed, c.changed) && test::write_file_bytes(twin, c.twin));
    const test::CountedRead a = test::read_counted_page(changed), b = test::read_counted_page(twin);
    const test::PageSave s = test::save_counted_page(changed, dir.file("changed-copy.tif"), 1),
                         t = test::save_counted_page(twin, dir.file("twin-copy.tif"), 1);
    std::printf("%-60s read %9llu B (twin %9llu), saved %9llu B (twin %9llu)\n", c.name,
                static_cast<unsigned long long>(a.bytes_read), static_cast<unsigned long long>(b.bytes_read),
                static_cast<unsigned long long>(s.bytes_read), static_cast<unsigned long long>(t.bytes_read));
    EXPECT_TRUE(b.ok && t.ok);
    EXPECT_TRUE(shows_like_djpeg(b.lines, dir.path(), c.stream));
    if (c.same_picture) {
      EXPECT_TRUE(a.ok);
      EXPECT_TRUE(a.lines == b.lines) << "the surplus entries changed the picture";
    }
    EXPECT_TRUE(s.ok);
    if (c.read_held) {
      EXPECT_LE(a.bytes_read, 3 * b.bytes_read);
    }
    EXPECT_LE(s.bytes_read, 3 * t.bytes_read);
    // Measuring the page's pieces scans each distinct strip once: about the file's bytes.
    CountedPage page(changed);
    ASSERT_TRUE(page.loaded);
    const ZOT_OldJPEGPieces* pieces = nullptr;
    EXPECT_LE(page.measuring(&pieces), c.changed.size());
    EXPECT_NE(pieces, nullptr);
  }
}

// The pieces of a page are measured once for all who ask within a request: a second request for them
// reads nothing of the file.
TEST(StripMeasure, APagesPiecesAreMeasuredOnce) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto small = test::cjpeg_stream(dir.path(), test::test_picture(8, 8, 1, 5), {"-quality", "90"});
  ASSERT_TRUE(small);
  const std::string path = dir.file("page.tif");
  const byte_vector bytes = entries_naming_one_strip(*small, 1000, 1 << 16);
  ASSERT_TRUE(test::write_file_bytes(path, bytes));
  CountedPage page(path);
  ASSERT_TRUE(page.loaded);
  const ZOT_OldJPEGPieces* first = nullptr;
  const ZOT_OldJPEGPieces* again = nullptr;
  // One strip read, scanned once to the end of the zeros that follow its data.
  EXPECT_LE(page.measuring(&first), bytes.size());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->offsets.size(), 1u);
  EXPECT_GE(first->counts[0], (1u << 16) + small->size() - 2 - first->markers_count);
  EXPECT_EQ(page.measuring(&again), 0u);
  EXPECT_EQ(again, first);
}

// The memory the open (counting the file's pages) takes.
uint64_t open_peak(const std::string& path) {
  test::CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  if (file == nullptr) return UINT64_MAX;
  uint32_t pages = 0;
  {
    ZOT_TIFFFXInfo info(&m);
    if (info.load(file, 0u)) pages = info.total_pages();
  }
  file->release();
  return pages == 1 ? m.memory().peak_bytes() : UINT64_MAX;
}

// An 8 x 8 page listing a million or five million StripOffsets and StripByteCounts entries for its one
// strip takes what its twin of one entry takes to be opened, read or saved turned, as libtiff does: the
// page loads the entries it reads, not all it lists (8 or 40 MB of them), so no entry count brings it near
// the 40 MB the viewer's worker may hold. Each pass over the entries (the page's fields, the copies the
// save's option and writer made, the read-back) once held a copy of its own, and the directory's load
// another.
TEST(StripMeasure, MillionsOfEntriesTakeWhatOneEntryTakesToOpenReadAndSaveTurned) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto small = test::cjpeg_stream(dir.path(), test::test_picture(8, 8, 1, 5), {"-quality", "90"});
  ASSERT_TRUE(small);
  const std::string twin = dir.file("twin.tif");
  for (const bool old_jpeg : {false, true}) {
    ASSERT_TRUE(test::write_file_bytes(twin, many_entries(*small, 1, old_jpeg)));
    const uint64_t twin_opened = open_peak(twin);
    const test::CountedRead b = test::read_counted_page(twin);
    const test::PageSave t = test::save_counted_page(twin, dir.file("twin-copy.tif"), 1);
    ASSERT_TRUE(b.ok && t.ok);
    if (old_jpeg) {
      EXPECT_TRUE(shows_like_djpeg(b.lines, dir.path(), *small));
    } else {
      EXPECT_TRUE(b.lines == uncompressed_pixels());
    }
    for (const std::size_t entries : {std::size_t{1000000}, std::size_t{5000000}}) {
      SCOPED_TRACE(std::string(old_jpeg ? "old-style JPEG, counts 0, " : "uncompressed, ") +
                   std::to_string(entries) + " entries");
      const std::string path = dir.file("many.tif");
      ASSERT_TRUE(test::write_file_bytes(path, many_entries(*small, entries, old_jpeg)));
      const uint64_t opened = open_peak(path);
      const test::CountedRead a = test::read_counted_page(path);
      const test::PageSave s = test::save_counted_page(path, dir.file("copy.tif"), 1);
      std::printf(
          "%-16s %7zu entries held: open %.2f MB (twin %.2f), image %.2f MB (twin %.2f), turned save "
          "%.2f MB (twin %.2f)\n",
          old_jpeg ? "old-style JPEG" : "uncompressed", entries, static_cast<double>(opened) / 1e6,
          static_cast<double>(twin_opened) / 1e6, static_cast<double>(a.peak) / 1e6,
          static_cast<double>(b.peak) / 1e6, static_cast<double>(s.peak) / 1e6,
          static_cast<double>(t.peak) / 1e6);
      ASSERT_TRUE(a.ok && s.ok);
      EXPECT_TRUE(a.lines == b.lines);
      for (const auto& [held, twin_held] :
           {std::pair{opened, twin_opened}, std::pair{a.peak, b.peak}, std::pair{s.peak, t.peak}}) {
        EXPECT_LE(held, uint64_t{40} << 20);
        EXPECT_LE(held, twin_held + (uint64_t{1} << 20));
      }
    }
  }
}

}  // namespace
}  // namespace zot

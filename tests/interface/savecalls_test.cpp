// What a save of an old-style JPEG page of many strips of unknown length (StripByteCounts 0, one restart
// interval each) asks of the system, beside its twin with the lengths stated: the file's status a few
// times for the whole save, whatever the number of strips, and reads that grow with the strips no faster
// than the twin's do; and a page whose interchange stream carries a megabyte of marker segments is read,
// for the copy and its read-back, in blocks of tens of kilobytes. Work is counted in the calls that reach
// the system, not in time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/session.h"
#include "platform/filecalls.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/old_jpeg_files.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::Session;

struct Calls {
  uint64_t reads = 0, statuses = 0, bytes = 0;
};

// Counts the library's file reads and questions about a file's status while a save runs.
class SaveCalls : public testing::Test {
 protected:
  void SetUp() override {
    sys::file_calls().pread = counting_pread;
    sys::file_calls().fstat = counting_fstat;
  }
  void TearDown() override { sys::file_calls() = sys::system_file_calls(); }

  // The save of the file at `source` as `copy`, through a session of its own; *result its answer.
  static Calls save_calls(const std::string& source, const std::string& copy, ZOTIFResult* result) {
    Session s;
    *result = s.open(source);
    if (*result != ZOTIF_OK) return {};
    const Calls before = calls_;
    *result = s.save(copy, nullptr);
    return {calls_.reads - before.reads, calls_.statuses - before.statuses, calls_.bytes - before.bytes};
  }

 private:
  static inline Calls calls_;
  static ssize_t counting_pread(int fd, void* data, size_t n, off_t offset) {
    ++calls_.reads;
    const ssize_t got = ::pread(fd, data, n, offset);
    if (got > 0) calls_.bytes += static_cast<uint64_t>(got);
    return got;
  }
  static int counting_fstat(int fd, struct stat* st) {
    ++calls_.statuses;
    return ::fstat(fd, st);
  }
};

// One page of 8 rows per strip: the interchange stream, then the strips one after another.
test::byte_vector strips_page(const test::OldJpegData& data, test::old_jpeg_counts counts) {
  test::LaidOutFile f;
  const std::size_t stream = f.block(data.stream);
  std::vector<std::size_t> strips;
  for (const test::byte_vector& strip : data.strips) strips.push_back(f.block(strip));
  f.directory(test::old_jpeg_page(data, stream, strips, counts));
  return f.bytes();
}

TEST_F(SaveCalls, StripsOfUnknownLengthCostNoMoreCallsThanTheirTwin) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  struct Measured {
    std::size_t strips;
    Calls unknown, stated;
  };
  std::vector<Measured> measured;
  for (const std::size_t strips : {std::size_t{100}, std::size_t{1000}}) {
    SCOPED_TRACE(std::to_string(strips) + " strips");
    const auto stream = test::cjpeg_stream(dir.path(), test::test_picture(8, 8 * static_cast<int>(strips), 1, 5),
                                           {"-restart", "1", "-quality", "90"});
    ASSERT_TRUE(stream);
    const test::OldJpegData data = test::old_jpeg_data(*stream);
    ASSERT_EQ(data.strips.size(), strips);
    Measured m{strips, {}, {}};
    for (auto [counts, calls] : {std::pair{test::old_jpeg_counts::zero, &m.unknown},
                                 std::pair{test::old_jpeg_counts::stated, &m.stated}}) {
      const std::string source = dir.file("source.tif");
      ASSERT_TRUE(test::write_file_bytes(source, strips_page(data, counts)));
      ZOTIFResult result = ZOTIF_ERROR;
      *calls = save_calls(source, dir.file("copy.tif"), &result);
      EXPECT_EQ(result, ZOTIF_OK);
    }
    std::printf("%5zu strips: counts 0 %llu reads %llu statuses, stated %llu reads %llu statuses\n", strips,
                static_cast<unsigned long long>(m.unknown.reads),
                static_cast<unsigned long long>(m.unknown.statuses),
                static_cast<unsigned long long>(m.stated.reads),
                static_cast<unsigned long long>(m.stated.statuses));
    measured.push_back(m);
  }
  const Measured& few = measured[0];
  const Measured& many = measured[1];
  // The file's status is asked once per request and file, not once per strip measured.
  EXPECT_EQ(many.unknown.statuses, few.unknown.statuses);
  EXPECT_LE(many.unknown.statuses, many.stated.statuses + 2);
  // Each strip measured costs at most one read more than the twin's strip.
  const uint64_t added = many.unknown.reads - few.unknown.reads, added_twin = many.stated.reads - few.stated.reads;
  EXPECT_LE(added, added_twin + (many.strips - few.strips));
}

TEST_F(SaveCalls, AStreamOfAMegabyteIsReadInLargeBlocks) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(8, 80, 1, 9), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(stream);
  test::OldJpegData data = test::old_jpeg_data(*stream);
  constexpr uint64_t kPadding = 1000000;
  // Per count kind (0, stated): the save of the plain stream's page and of the padded one's.
  Calls calls[2][2];
  for (const bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "plain");
    test::OldJpegData page = data;
    if (padded) {
      // Empty APP9 segments right after SOI.
      test::byte_vector segments;
      for (uint64_t k = 0; k < kPadding / 4; ++k) segments.insert(segments.end(), {0xff, 0xe9, 0x00, 0x02});
      page.stream.insert(page.stream.begin() + 2, segments.begin(), segments.end());
    }
    for (const auto counts : {test::old_jpeg_counts::zero, test::old_jpeg_counts::stated}) {
      const std::string source = dir.file("source.tif");
      ASSERT_TRUE(test::write_file_bytes(source, strips_page(page, counts)));
      ZOTIFResult result = ZOTIF_ERROR;
      calls[counts == test::old_jpeg_counts::stated][padded] =
          save_calls(source, dir.file("copy.tif"), &result);
      EXPECT_EQ(result, ZOTIF_OK);
    }
  }
  // The stream is read three times (copied, then compared with its copy), in blocks of at least 16 KiB;
  // a page of strips coded apart of count 0 once more, decoded to tell whether its copy may state their
  // lengths.
  for (const int stated : {0, 1}) {
    SCOPED_TRACE(stated ? "counts stated" : "counts 0");
    const uint64_t times = stated ? 3 : 4;
    const Calls& plain = calls[stated][0];
    const Calls& padded = calls[stated][1];
    EXPECT_LE(padded.reads, plain.reads + times * (kPadding / 16384 + 1))
        << "plain " << plain.reads << " reads, padded " << padded.reads;
    // Nothing else reads the segments: looking for where the stream's markers end reads its last bytes
    // only.
    EXPECT_LE(padded.bytes, plain.bytes + times * kPadding + 3 * 65536)
        << "plain " << plain.bytes << " bytes, padded " << padded.bytes;
  }
}

}  // namespace
}  // namespace zot

// The places of a file that end an old-style JPEG strip of unknown length (count 0): every child
// directory a page leads to and its values count, however deep or however many a SubIFDs list names; a
// chain of directories that loops back costs what its directories hold; and a file of more places than
// are held never has a strip measured past one let go: its page reads right within the places held and
// answers 10 past them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/tiff/tiffstrip.h"
#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "interface/results.h"
#include "qvextension/tifffx/readtifffx.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/counted_page.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/old_jpeg_files.h"
#include "support/pipeline.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::byte_vector;
using test::LaidOutFile;

// Where LaidOutFile puts blocks added before any directory: from offset 8, each on an even offset.
std::vector<uint64_t> block_offsets(const std::vector<std::size_t>& sizes) {
  std::vector<uint64_t> at;
  uint64_t next = 8;
  for (const std::size_t size : sizes) {
    at.push_back(next);
    next += size;
    next += next % 2;
  }
  return at;
}

void put(byte_vector& out, std::size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct RawEntry {
  uint16_t tag, type;
  uint32_t count;
  uint64_t field;  // the value, or the offset of the values stored apart
};

// A little-endian directory laid out as a block of its own (a child directory, which no chain reaches).
byte_vector directory_block(const std::vector<RawEntry>& entries) {
  byte_vector d(2 + 12 * entries.size() + 4, 0);
  put(d, 0, entries.size(), 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put(d, 2 + 12 * i, entries[i].tag, 2);
    put(d, 4 + 12 * i, entries[i].type, 2);
    put(d, 6 + 12 * i, entries[i].count, 4);
    put(d, 10 + 12 * i, entries[i].field, 4);
  }
  return d;
}

byte_vector noise(std::size_t n, uint32_t seed) {
  byte_vector v(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// The page read whole from an open file, as the page image request reads it: its lines, or the answer.
struct Shown {
  ZOTIFResult result = ZOTIF_ERROR;
  std::vector<uint8_t> lines;
};
Shown show(const std::string& path, uint32_t page) {
  Shown s;
  test::CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  if (file == nullptr) return s;
  {
    ZOT_TIFFFXInfo info(&m);
    ZOT_Engine* e = info.load(file, page) ? ZOT_ReadTIFFFX(&m).engine(file, &info) : nullptr;
    const bool pulled = e != nullptr && test::pull(e, &s.lines);
    s.result =
        pulled && m.ok() ? ZOTIF_OK : page_failure_result(static_cast<uint32_t>(m.status().code().value()));
  }
  file->release();
  return s;
}

// The length measured for strip 0 of page 0 of the file at `path`.
uint64_t measured_strip(const std::string& path) {
  test::CountingManager m;
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
  if (file == nullptr) return 0;
  uint64_t length = 0;
  {
    ZOT_TIFFFXInfo info(&m);
    const ZOT_OldJPEGPieces* pieces = info.load(file, 0u) ? tiff_old_jpeg_pieces(info, file) : nullptr;
    if (pieces != nullptr && !pieces->counts.empty()) length = pieces->counts[0];
  }
  file->release();
  return length;
}

// One old-style JPEG page of one strip of unknown length without EOI, a 300,000-byte value right after it
// that a child directory of the page stores apart, and the child directories leading to it. The page's
// directory comes last.
enum class Child { exif_maker_note, second_of_two_sub_ifds, interoperability_inside_exif };

byte_vector strip_before_a_child_value(const test::OldJpegData& data, Child child) {
  byte_vector strip = data.strips[0];
  strip.resize(strip.size() - 2);  // no EOI
  const byte_vector value = noise(300000, 7);
  // Blocks: stream, strip, the value, then the child directories (sized before their offsets are known).
  const byte_vector empty_child = directory_block({{254, 4, 1, 0}});
  const std::vector<std::size_t> sizes = {data.stream.size(), strip.size(), value.size(), 2 + 12 + 4,
                                          2 + 12 + 4};
  const std::vector<uint64_t> at = block_offsets(sizes);
  byte_vector first, second;
  std::vector<LaidOutFile::Entry> more;
  switch (child) {
    case Child::exif_maker_note:
      first = directory_block({{37500, 7, 300000, at[2]}});
      second = empty_child;
      more = {test::numbers(34665, 4, {at[3]})};
      break;
    case Child::second_of_two_sub_ifds:
      first = empty_child;
      second = directory_block({{700, 1, 300000, at[2]}});
      more = {test::numbers(330, 4, {at[3], at[4]})};
      break;
    case Child::interoperability_inside_exif:
      first = directory_block({{40965, 4, 1, at[4]}});
      second = directory_block({{2, 7, 300000, at[2]}});
      more = {test::numbers(34665, 4, {at[3]})};
      break;
  }
  LaidOutFile f;
  const std::size_t stream = f.block(data.stream);
  const std::size_t strip_block = f.block(strip);
  f.block(value);
  f.block(first);
  f.block(second);
  f.directory(test::old_jpeg_page(data, stream, {strip_block}, test::old_jpeg_counts::zero, {}, more));
  return f.bytes();
}

TEST(FilePlaces, EveryChildDirectoryAndItsValuesEndAStripOfUnknownLength) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(16, 8, 1, 3), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(stream);
  const test::OldJpegData data = test::old_jpeg_data(*stream);
  ASSERT_EQ(data.strips.size(), 1u);
  const struct {
    const char* name;
    Child child;
  } cases[] = {{"MakerNote of the Exif directory", Child::exif_maker_note},
               {"value of the second of two SubIFDs", Child::second_of_two_sub_ifds},
               {"value of the Interoperability directory inside Exif", Child::interoperability_inside_exif}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("child.tif");
    const byte_vector bytes = strip_before_a_child_value(data, c.child);
    ASSERT_TRUE(test::write_file_bytes(path, bytes));
    // The strip's data, and the zero byte that puts the value at an even offset.
    const uint64_t measured = measured_strip(path), data_end = data.strips[0].size() - 2;
    EXPECT_TRUE(measured == data_end || measured == data_end + data_end % 2) << measured;
    const test::PageSave saved = test::save_counted_page(path, dir.file("copy.tif"), 1);
    EXPECT_TRUE(saved.ok);
    const auto copy = test::read_file_bytes(dir.file("copy.tif"));
    ASSERT_TRUE(copy);
    std::printf("%-52s copy %.2fx the source\n", c.name, double(copy->size()) / double(bytes.size()));
    EXPECT_LE(copy->size(), bytes.size() * 11 / 10);
  }
}

// An old-style JPEG strip of unknown length without EOI, right before a plane of a planar RGB page that
// states no SamplesPerPixel (its three BitsPerSample entries say three samples, as its load takes them):
// the page reads every plane's strip, so each plane's strip is a place, the second one's included.
TEST(FilePlaces, EveryPlaneOfAPlanarPageWithoutSamplesPerPixelEndsAStrip) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(16, 8, 1, 5), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(stream);
  const test::OldJpegData data = test::old_jpeg_data(*stream);
  ASSERT_EQ(data.strips.size(), 1u);
  byte_vector strip = data.strips[0];
  strip.resize(strip.size() - 2);  // no EOI
  const byte_vector plane(8, 0x40);
  LaidOutFile f;
  const std::size_t stream_block = f.block(data.stream);
  const std::size_t strip_block = f.block(strip);
  const std::size_t second = f.block(plane), first = f.block(plane), third = f.block(plane);
  f.directory(test::old_jpeg_page(data, stream_block, {strip_block}, test::old_jpeg_counts::zero));
  f.directory({test::numbers(256, 4, {8}), test::numbers(257, 4, {1}), test::numbers(258, 3, {8, 8, 8}),
               test::numbers(259, 3, {1}), test::numbers(262, 3, {2}),
               test::places(273, {first, second, third}), test::numbers(278, 4, {1}),
               test::numbers(279, 4, {8, 8, 8}), test::numbers(284, 3, {2})});
  const std::string path = dir.file("planes.tif");
  ASSERT_TRUE(test::write_file_bytes(path, f.bytes()));
  const uint64_t measured = measured_strip(path), data_end = strip.size();
  EXPECT_TRUE(measured == data_end || measured == data_end + data_end % 2) << measured << " of " << data_end;
}

// 65 directories, the last linking back to the first: more than a window of the last directories met
// remembers, so that a walk that looked back no further went round until the page cap.
TEST(FilePlaces, AChainThatLoopsBackCostsWhatItsDirectoriesHold) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream =
      test::cjpeg_stream(dir.path(), test::test_picture(16, 16, 1, 4), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(stream);
  const test::OldJpegData data = test::old_jpeg_data(*stream);
  LaidOutFile f;
  const std::size_t header = f.block(data.stream);
  std::vector<std::size_t> strips;
  for (const byte_vector& strip : data.strips) strips.push_back(f.block(strip));
  for (int d = 0; d < 65; ++d)
    f.directory(test::old_jpeg_page(data, header, strips, test::old_jpeg_counts::zero));
  byte_vector bytes = f.bytes();
  // The last directory links back to the first.
  const auto number = [&bytes](std::size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
    return v;
  };
  const uint64_t first = number(4, 4);
  uint64_t last = first;
  for (int d = 0; d < 64; ++d) last = number(last + 2 + 12 * number(last, 2), 4);
  put(bytes, last + 2 + 12 * number(last, 2), first, 4);
  const std::string path = dir.file("loop.tif");
  ASSERT_TRUE(test::write_file_bytes(path, bytes));

  test::CountingManager m;
  ZOT_FileInputStorage* opened = ZOT_FileInputStorage::create(&m, path.c_str());
  ASSERT_NE(opened, nullptr);
  auto* file = zot::create<test::CountingInput>(&m, static_cast<ZOT_InputStorage*>(opened));
  opened->release();
  {
    ZOT_TIFFFXInfo info(&m);
    ASSERT_TRUE(info.load(file, 0u));
    const uint64_t before = file->bytes;
    const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(info, file);
    ASSERT_NE(pieces, nullptr);
    std::printf("measuring the page read %llu B of a %zu B file\n",
                static_cast<unsigned long long>(file->bytes - before), bytes.size());
    // The places found (twice: counted, then kept) and the page's strips scanned.
    EXPECT_LE(file->bytes - before, 3 * bytes.size());
    for (std::size_t k = 0; k < data.strips.size(); ++k) EXPECT_EQ(pieces->counts[k], data.strips[k].size());
  }
  file->release();
}

// An 8 x 16 page of two count-0 bands with the strip of the page after it between them, behind a page
// of `entries` strips (1 x `entries`, a row each, no StripByteCounts, all naming one block after the
// bands): a walk that let places go past its cap lost the later page's strip, the first band ran into it,
// and the page showed that strip's rows.
byte_vector bands_behind_many_entries(const test::OldJpegData& data, const byte_vector& between,
                                      uint32_t entries) {
  const byte_vector rows(64, 0x80);
  const std::vector<uint64_t> at = block_offsets(
      {data.stream.size(), data.strips[0].size(), between.size(), data.strips[1].size(), rows.size()});
  byte_vector list(std::size_t{4} * entries);
  for (uint32_t k = 0; k < entries; ++k) put(list, 4 * std::size_t{k}, at[4], 4);
  LaidOutFile f;
  const std::size_t stream = f.block(data.stream);
  const std::size_t band0 = f.block(data.strips[0]);
  const std::size_t other = f.block(between);
  const std::size_t band1 = f.block(data.strips[1]);
  f.block(rows);
  const std::size_t offsets = f.block(list);
  f.directory({test::numbers(256, 4, {1}), test::numbers(257, 4, {entries}), test::numbers(258, 3, {8}),
               test::numbers(259, 3, {1}), test::numbers(262, 3, {1}),
               test::values_in(273, 4, entries, offsets), test::numbers(277, 3, {1}),
               test::numbers(278, 4, {1})});
  f.directory(test::old_jpeg_page(data, stream, {band0, band1}, test::old_jpeg_counts::zero));
  f.directory({test::numbers(256, 4, {between.size()}), test::numbers(257, 4, {1}),
               test::numbers(258, 3, {8}), test::numbers(259, 3, {1}), test::numbers(262, 3, {1}),
               test::places(273, {other}), test::numbers(277, 3, {1}), test::numbers(278, 4, {1}),
               test::numbers(279, 4, {between.size()})});
  return f.bytes();
}

TEST(FilePlaces, APageBehindMillionsOfStripEntriesReadsRightOrAnswersTen) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto page =
      test::cjpeg_stream(dir.path(), test::test_picture(8, 16, 1, 11), {"-restart", "1", "-quality", "90"});
  const auto other =
      test::cjpeg_stream(dir.path(), test::test_picture(8, 16, 1, 12), {"-restart", "1", "-quality", "90"});
  ASSERT_TRUE(page && other);
  const test::OldJpegData data = test::old_jpeg_data(*page), other_data = test::old_jpeg_data(*other);
  ASSERT_EQ(data.strips.size(), 2u);
  ASSERT_EQ(other_data.strips.size(), 2u);
  const auto oracle = test::djpeg_samples(dir.path(), *page, {"-grayscale"});
  ASSERT_TRUE(oracle) << "djpeg missing or failed";
  for (const uint32_t entries : {4000000u, 4194400u, 6400000u}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    const std::string path = dir.file("behind.tif");
    ASSERT_TRUE(test::write_file_bytes(path, bands_behind_many_entries(data, other_data.strips[1], entries)));
    const Shown s = show(path, 1);
    std::printf("%8u entries: answer %d\n", entries, static_cast<int>(s.result));
    // Within the places held, the page reads right; past them it is not measured at all (10), rather than
    // measured into the later page's strip.
    if (entries < 6000000u) {
      EXPECT_EQ(s.result, ZOTIF_OK);
      EXPECT_TRUE(test::within_decoder_tolerance(test::jpeg_samples{8, 16, 1, s.lines}, *oracle));
    } else {
      EXPECT_EQ(s.result, ZOTIF_UNKNOWN_FORMAT);
    }
  }
}

// An old-style JPEG page without StripByteCounts whose one strip is its whole stream, SOI to EOI, and whose
// next-directory offset points into that strip's entropy-coded data (at bytes that no directory can be
// read from): the strip holds its whole stream, whatever place of the file lies inside it.
TEST(FilePlaces, APlaceInsideAWholeStreamOfThePageDoesNotEndItsStrip) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  test::temp_dir dir;
  const auto stream = test::cjpeg_stream(dir.path(), test::test_picture(16, 16, 1, 9), {"-quality", "90"});
  ASSERT_TRUE(stream);
  const test::OldJpegData data = test::old_jpeg_data(*stream);
  LaidOutFile f;
  const std::size_t whole = f.block(*stream);
  f.directory(test::old_jpeg_page(data, whole, {whole}, test::old_jpeg_counts::absent));
  byte_vector bytes = f.bytes();
  const uint64_t first = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint64_t{bytes[7]} << 24;
  const uint64_t link = first + 2 + 12 * (bytes[first] | bytes[first + 1] << 8);
  // A point of the scan whose two bytes, read as an entry count, run past the end of the file.
  uint64_t inside = 8 + stream->size() / 2;
  while (inside < 8 + stream->size() - 4 &&
         inside + 2 + 12 * uint64_t(bytes[inside] | bytes[inside + 1] << 8) + 4 <= bytes.size())
    ++inside;
  ASSERT_LT(inside, 8 + stream->size() - 4);
  put(bytes, link, inside, 4);
  const std::string path = dir.file("link-inside.tif");
  ASSERT_TRUE(test::write_file_bytes(path, bytes));

  EXPECT_EQ(measured_strip(path), stream->size());
  const auto oracle = test::djpeg_samples(dir.path(), *stream, {"-grayscale"});
  ASSERT_TRUE(oracle) << "djpeg missing or failed";
  const Shown s = show(path, 0);
  ASSERT_EQ(s.result, ZOTIF_OK);
  EXPECT_TRUE(test::within_decoder_tolerance(test::jpeg_samples{16, 16, 1, s.lines}, *oracle));
  const test::PageSave saved = test::save_counted_page(path, dir.file("copy.tif"), 1);
  EXPECT_TRUE(saved.ok);
  const auto copy = test::read_file_bytes(dir.file("copy.tif"));
  ASSERT_TRUE(copy);
  EXPECT_GE(copy->size(), stream->size());
}

}  // namespace
}  // namespace zot

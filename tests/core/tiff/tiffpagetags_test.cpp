// Saving a page whose child directory holds many entries: the save (the check of what it can carry,
// the writer, the child written again) and its read-back against the source make reads and take memory
// in proportion to the entries, and the copy's child directory is the source's, entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <framework/zot_inputstoragedecorator>
#include <string>
#include <vector>

#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffpagecheck.h"
#include "core/tiff/tiffpagetags.h"
#include "core/tiff/writetiffcode.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/base/create.h"
#include "support/countingmanager.h"
#include "support/linked_tiff.h"
#include "support/memorystorage.h"
#include "support/tiff_walker.h"

namespace zot::test {
namespace {

constexpr uint16_t kShort = 3, kLong = 4;
constexpr uint16_t kExif = 34665;
// The Orientation the page is saved with.
constexpr int32_t kTurned = 6;

// Counts the reads that reach the storage below it.
class CountingInput final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;
  int get() override {
    ++reads;
    return ZOT_InputStorageDecorator::get();
  }
  int64_t read(void* data, int64_t n) override {
    ++reads;
    return ZOT_InputStorageDecorator::read(data, n);
  }
  int64_t read_at(int64_t position, void* data, int64_t n) override {
    ++reads;
    return ZOT_InputStorageDecorator::read_at(position, data, n);
  }
  uint64_t reads = 0;
};

// What a save of a file's one page and its read-back asked for: reads of the source and of the copy, and
// the bytes of memory taken in all; and whether both succeeded.
struct SaveCost {
  uint64_t reads = 0;
  uint64_t memory = 0;
  bool done = false;
};

// Saves the one page of `file` turned to kTurned as the export does (the check that its tags can be
// carried, the writer pulled to its end), reads the copy back against the source, and gives the copy's
// bytes; the cost goes to `cost`.
std::vector<uint8_t> save_and_check(const std::vector<uint8_t>& file, SaveCost* cost) {
  CountingManager m;
  std::vector<uint8_t> copy;
  {
    MemoryInput source_bytes(&m, file);
    MemoryOutput out(&m);
    auto* source = zot::create<CountingInput>(&m, source_bytes.get());
    ZOT_WriteTIFFStorage* tiff = ZOT_WriteTIFFStorage::create_on_storage(&m, out.get());
    EXPECT_TRUE(source != nullptr && tiff != nullptr);
    {
      ZOT_TIFFInfo info(&m);
      EXPECT_TRUE(info.load(source, 0u)) << status_text(m);
      ZOT_TIFFPageTags tags(&m);
      EXPECT_TRUE(tags.load(info) && tags.carriable()) << status_text(m);
      ZOT_StoredStrips* strips = ZOT_StoredStrips::create(&m, source, &info);
      ZOT_WriteTIFFCodeOption option(&m, info);
      option.orientation = static_cast<ZOT_TIFFAttributes::Orientation>(kTurned);
      ZOT_Engine* writer = strips != nullptr ? ZOT_WriteTIFFCode(&m).engine(strips, tiff, &option) : nullptr;
      if (strips != nullptr) strips->release();
      EXPECT_NE(writer, nullptr) << status_text(m);
      while (writer != nullptr && writer->execute()) {
      }
      if (writer != nullptr) writer->release();
    }
    EXPECT_TRUE(tiff->release()) << status_text(m);
    copy = out.bytes();
    MemoryInput copy_bytes(&m, copy);
    auto* written = zot::create<CountingInput>(&m, copy_bytes.get());
    cost->done = ZOT_TIFFPageCheck(&m).same_page(source, written, 0, kTurned);
    EXPECT_TRUE(cost->done) << status_text(m);
    cost->reads = source->reads + written->reads;
    written->release();
    source->release();
  }
  cost->done = cost->done && m.ok();
  EXPECT_TRUE(m.ok()) << status_text(m);
  cost->memory = m.memory().total_bytes();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return copy;
}

// A small directory a pointer of the large one leads to.
LinkedDirectory small_directory(uint16_t seed) {
  LinkedDirectory d;
  d.set(1, kShort, {seed}).set(2, kLong, {seed, seed + 1u});
  return d;
}

// A block of `n` bytes placed in the file.
uint64_t block(TiffBytes& t, std::size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 3 * i);
  return t.data(bytes);
}

// An Exif directory of `n` (at most 16,384) SHORT entries numbered from 1,000 on, each holding a value of
// its own: numbers that no tag holding places has.
LinkedDirectory plain_entries(TiffBytes&, uint32_t n) {
  LinkedDirectory d;
  for (uint32_t k = 0; k < n; ++k) d.set(static_cast<uint16_t>(1000 + k), kShort, {(k * 7) & 0xFFFF});
  return d;
}

// An Exif directory of 65,535 entries, every tag number but that of camera profiles: those that hold
// places lead to data, old-style JPEG tables, free space (which the save leaves out) and seven child
// directories; every other one is a SHORT value.
LinkedDirectory every_number(TiffBytes& t, uint32_t) {
  LinkedDirectory d;
  for (uint32_t number = 0; number <= 0xFFFF; ++number) {
    if (number != 50933) d.set(static_cast<uint16_t>(number), kShort, {(number * 7) & 0xFFFF});
  }
  d.set(273, kLong, {block(t, 40, 1), block(t, 24, 2)}).set(279, kLong, {40, 24});
  d.set(324, kLong, {block(t, 32, 3)}).set(325, kLong, {32});
  d.set(513, kLong, {block(t, 50, 4)}).set(514, kLong, {50});
  d.set(519, kLong, {block(t, 64, 5)});
  // Huffman tables: 16 code counts adding up to 3, then the 3 codes.
  std::vector<uint8_t> table(19, 0);
  table[0] = 1, table[1] = 2, table[16] = 5, table[17] = 6, table[18] = 7;
  d.set(520, kLong, {t.data(table)}).set(521, kLong, {t.data(table)});
  d.set(288, kLong, {block(t, 16, 8)}).set(289, kLong, {16});
  uint16_t seed = 1;
  for (const uint16_t pointer : {330, 400, 33424, 34665, 34853, 40965, 65024})
    d.without(pointer).point(pointer, {{small_directory(seed++)}});
  return d;
}

// Pages whose Exif directory holds 1,024, 4,096, 16,384 and 65,535 entries, saved and read back: the
// reads and the memory of each grow no faster than its entries (the entries are read a block at a time,
// where each took about twenty reads, and no directory's array is copied over and over as it grows),
// and the copy's Exif directory, walked by the tests' own walker, is the source's entry by entry.
TEST(TIFFPageTags, ChildDirectoryOfManyEntriesSavesAndReadsBackAtCostLinearInThem) {
  struct Case {
    uint32_t entries;
    LinkedDirectory (*exif)(TiffBytes&, uint32_t);
  };
  const std::vector<Case> cases = {
      {1024, plain_entries}, {4096, plain_entries}, {16384, plain_entries}, {65535, every_number}};
  // Entries per read and bytes of memory per entry, and the reads and memory of the rest of the save:
  // the save and its read-back read about one block of 50 entries at a time and take about 830 bytes an
  // entry over all the directories they load and write.
  constexpr uint64_t kEntriesPerRead = 32, kBaseReads = 256;
  constexpr uint64_t kBytesPerEntry = 1024, kBaseBytes = uint64_t{2} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries");
    TiffBytes t;
    LinkedDirectory entries = c.exif(t, c.entries);
    ASSERT_EQ(entries.fields.size() + entries.pointers.size(), c.entries);
    const std::vector<uint8_t> file = linked_file(t, {gray_image(t, 16, 8, 4, 1).point(kExif, {{entries}})});
    SaveCost cost;
    const std::vector<uint8_t> copy = save_and_check(file, &cost);
    ASSERT_TRUE(cost.done);
    EXPECT_LE(cost.reads, c.entries / kEntriesPerRead + kBaseReads) << cost.reads << " reads";
    EXPECT_LE(cost.memory, kBytesPerEntry * c.entries + kBaseBytes) << cost.memory << " bytes";

    const TiffWalk source_walk = walk_tiff(file), copy_walk = walk_tiff(copy);
    CopyAllowances allowed;
    allowed.turned = true;
    EXPECT_EQ(compare_copy(source_walk, copy_walk, allowed), std::vector<std::string>{});
    EXPECT_EQ(file_faults(copy_walk), std::vector<std::string>{});
    const auto exif = std::find_if(copy_walk.directories.begin(), copy_walk.directories.end(),
                                   [](const WalkedDirectory& d) { return d.path == "page 0 > Exif"; });
    ASSERT_NE(exif, copy_walk.directories.end());
    // Free space is all the save leaves out.
    EXPECT_EQ(exif->entries.size(), c.entries - (c.exif == every_number ? 2 : 0));
  }
}

}  // namespace
}  // namespace zot::test

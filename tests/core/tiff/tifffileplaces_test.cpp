// What reads as a directory of a TIFF file, the one test of the walk over a file's places (whether an offset
// leads to a child directory) and of the writer's pad byte before another page's directory: at least one
// entry, the entries and the link whole in the file, and the first 16 entries of field types in ascending
// tag order; in either byte order, from bytes in hand or read from the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/tiff/tifffileplaces.h"
#include "support/countingmanager.h"
#include "support/memorystorage.h"

namespace zot {
namespace {

using Bytes = std::vector<uint8_t>;

struct Field {
  uint16_t tag, type;
};

// A directory's bytes: the count, then an entry of count 1 and value 0 for each field, then `link` bytes
// of a zero link (a link cut short where fewer than 4).
Bytes directory(uint16_t count, const std::vector<Field>& fields, bool big, std::size_t link = 4) {
  Bytes d;
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
  };
  put(count, 2);
  for (const Field& f : fields) {
    put(f.tag, 2);
    put(f.type, 2);
    put(1, 4);
    put(0, 4);
  }
  d.insert(d.end(), link, 0);
  return d;
}

std::vector<Field> ascending(std::size_t n, uint16_t type = 3) {
  std::vector<Field> f;
  for (std::size_t k = 0; k < n; ++k) f.push_back({static_cast<uint16_t>(256 + k), type});
  return f;
}

TEST(TIFFFilePlaces, ReadsAsADirectoryOnlyEntriesOfFieldTypesInTagOrderThatTheFileHoldsWhole) {
  std::vector<Field> seventeen = ascending(16);
  seventeen.push_back({300, 0});  // past the 16 entries looked at
  std::vector<Field> descending = ascending(3);
  std::swap(descending[1], descending[2]);
  std::vector<Field> repeated = ascending(3);
  repeated[2].tag = repeated[1].tag;
  std::vector<Field> untyped = ascending(5);
  untyped[4].type = 0;
  std::vector<Field> beyond_types = ascending(2);
  beyond_types[1].type = 14;
  const struct {
    std::string name;
    uint16_t count;
    std::vector<Field> fields;
    std::size_t link;
    bool reads;
  } rows[] = {
      {"a count of 0 and a link: no directory", 0, {}, 4, false},
      {"one entry and its link", 1, ascending(1), 4, true},
      {"one entry whose link the file cuts short", 1, ascending(1), 3, false},
      {"13 entries, one of each field type from BYTE to IFD", 13,
       [] {
         std::vector<Field> f;
         for (uint16_t t = 1; t <= 13; ++t) f.push_back({static_cast<uint16_t>(300 + t), t});
         return f;
       }(),
       4, true},
      {"entries of type IFD", 2, ascending(2, 13), 4, true},
      {"an entry of type 0", 5, untyped, 4, false},
      {"an entry of type 14", 2, beyond_types, 4, false},
      {"tags descending", 3, descending, 4, false},
      {"a tag repeated", 3, repeated, 4, false},
      {"a 17th entry of no field type, past the first 16", 17, seventeen, 4, true},
      {"a count of 65,535 of which the file holds 2 entries", 0xFFFF, ascending(2), 4, false},
  };
  for (const bool big : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name + (big ? " (MM)" : " (II)"));
      const Bytes d = directory(row.count, row.fields, big, row.link);
      EXPECT_EQ(tiff_reads_as_directory(d.data(), d.size(), d.size(), big), row.reads);
      // Read from a file in which 8 other bytes come first.
      test::CountingManager m;
      Bytes file(8, 0xEE);
      file.insert(file.end(), d.begin(), d.end());
      test::MemoryInput in(&m, file);
      EXPECT_EQ(tiff_reads_as_directory(in.get(), 8, file.size(), big), row.reads);
    }
  }
}

TEST(TIFFFilePlaces, ADirectoryIsToldByTheFirstEntriesItsHeadHolds) {
  const Bytes d = directory(2, ascending(2), false);
  // The head holds the count and one entry of two: not enough to tell.
  EXPECT_FALSE(tiff_reads_as_directory(d.data(), 2 + 12, d.size(), false));
  EXPECT_TRUE(tiff_reads_as_directory(d.data(), 2 + 24, d.size(), false));
  // The same bytes in the other byte order: a count of 512.
  EXPECT_FALSE(tiff_reads_as_directory(d.data(), d.size(), d.size(), true));
  // An offset at or past the end of the file.
  test::CountingManager m;
  test::MemoryInput in(&m, d);
  EXPECT_FALSE(tiff_reads_as_directory(in.get(), d.size(), d.size(), false));
  EXPECT_FALSE(tiff_reads_as_directory(in.get(), d.size() + 100, d.size(), false));
}

}  // namespace
}  // namespace zot

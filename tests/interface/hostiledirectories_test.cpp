// Files whose directories are hostile (counts of 0xFFFFFFFF or whose byte size wraps 32 bits on every
// tag that leads to directories or strips, values past the end of the file, lists pointing into
// themselves, at their page or all at one directory, chains of a million nested child directories, lists
// of a million directories or of heads of no entries, directories of up to 65,535 entries, directories
// packed 12 bytes apart whose entries and lists overlap, heads of no entries inside strips) beside an
// old-style JPEG page and a JBIG page whose strips have no length (count 0): such pages make the open go
// through every place of the file, so the structures beside them must cost what the file's bytes hold.
// Each file opens with its three pages, the old-style JPEG page shows what djpeg decodes, the JBIG page
// what jbgtopbm decodes and the third page its gray rows; a save at 90 degrees keeps all three, or
// refuses. The open is also counted: the bytes and reads that reach the file stay within a multiple of its
// size, and the walk over its places finishes (it stops, with an error, where it would go through more than
// the file's bytes hold, work no read shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "routes.h"
#include "session.h"
#include "support/bilevel_pattern.h"
#include "support/counted_page.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/jbigkit.h"
#include "support/jpeg_fixtures.h"
#include "support/old_jpeg_files.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct Entry {
  uint16_t tag, type;
  uint32_t count, field;
};

constexpr uint16_t kShort = 3, kLong = 4, kIfd = 13;
// An offset far past the end of every file of the table.
constexpr uint32_t kPastEnd = 0xFFFFFF00u;

// The 12 bytes of an entry, little-endian, put at `at` of `bytes`.
void put_entry(byte_vector& bytes, std::size_t at, const Entry& e) {
  const uint32_t words[4] = {e.tag, e.type, e.count, e.field};
  const int sizes[4] = {2, 2, 4, 4};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < sizes[w]; ++i) bytes[at++] = static_cast<uint8_t>(words[w] >> (8 * i));
  }
}

// A little-endian file laid out in order: blocks on even offsets and directories.
class Builder {
 public:
  Builder() : bytes_{'I', 'I', 42, 0, 0, 0, 0, 0} {}
  // Where the next block or directory starts.
  uint32_t end() const { return static_cast<uint32_t>(bytes_.size() + bytes_.size() % 2); }
  uint32_t block(const byte_vector& b) {
    const uint32_t at = end();
    bytes_.resize(at);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return at;
  }
  uint32_t zeros(std::size_t n) { return block(byte_vector(n, 0)); }
  // A directory of the entries (sorted by tag, the order kept among equal tags) linking to `next`.
  uint32_t directory(std::vector<Entry> entries, uint32_t next = 0) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const uint32_t at = zeros(2 + 12 * entries.size() + 4);
    put(at, entries.size(), 2);
    for (std::size_t i = 0; i < entries.size(); ++i) put_entry(bytes_, at + 2 + 12 * i, entries[i]);
    put(at + 2 + 12 * entries.size(), next, 4);
    return at;
  }
  void set_next(uint32_t directory, uint32_t next) {
    put(directory + 2 + 12 * std::size_t(bytes_[directory] | bytes_[directory + 1] << 8), next, 4);
  }
  void put(std::size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  byte_vector& bytes() { return bytes_; }

 private:
  byte_vector bytes_;
};

byte_vector longs(const std::vector<uint32_t>& values) {
  byte_vector b(4 * values.size());
  for (std::size_t k = 0; k < values.size(); ++k)
    for (int i = 0; i < 4; ++i) b[4 * k + i] = static_cast<uint8_t>(values[k] >> (8 * i));
  return b;
}

// Entries of tags stored in the entry that no page tag uses, making a directory `entries` long: the first 16
// in ascending tag order, as a directory's are, and the tag of the 16th again after them.
std::vector<Entry> filler(std::size_t entries) {
  std::vector<Entry> e;
  for (std::size_t k = 0; k < entries; ++k)
    e.push_back({uint16_t(65000 + std::min<std::size_t>(k, 15)), kShort, 1, 7});
  return e;
}

// Where the strips of the two pages of count 0 lie (the old-style JPEG page's, then the JBIG page's), for
// structures that point into them.
struct StripsAt {
  struct Strip {
    uint32_t at;
    std::size_t size;
  };
  std::vector<Strip> strips;
};

// The structure a row adds: its blocks, laid out after the two pages of count 0, and the entries it
// gives the third page.
using Structure = std::function<std::vector<Entry>(Builder&, const StripsAt&)>;

// A child directory of one entry (NewSubfileType), small and valid.
uint32_t small_child(Builder& b) {
  return b.directory({{254, kLong, 1, 0}});
}

// A child image directory whose StripOffsets or StripByteCounts entry (`tag`) holds `count` values at
// `at`; ImageLength 0xFFFFFFFF in rows of one, so that the strips it reads are as many as it stores.
uint32_t child_with_strips(Builder& b, uint16_t tag, uint32_t count, uint32_t at) {
  std::vector<Entry> e{{256, kLong, 1, 8},  {257, kLong, 1, 0xFFFFFFFF}, {258, kShort, 1, 8},
                       {259, kShort, 1, 1}, {262, kShort, 1, 1},         {277, kShort, 1, 1},
                       {278, kLong, 1, 1}};
  const uint32_t other = b.block(longs({16, 16}));
  e.push_back({273, kLong, tag == 273 ? count : 2, tag == 273 ? at : other});
  e.push_back({279, kLong, tag == 279 ? count : 2, tag == 279 ? at : other});
  return b.directory(e);
}

// A list of `n` LONG values, value k being `value(k, where the list lies)`.
uint32_t list(Builder& b, uint32_t n, const std::function<uint32_t(uint32_t, uint32_t)>& value) {
  const uint32_t at = b.end();
  byte_vector v(std::size_t{4} * n);
  for (uint32_t k = 0; k < n; ++k)
    for (int i = 0; i < 4; ++i) v[4 * std::size_t{k} + i] = static_cast<uint8_t>(value(k, at) >> (8 * i));
  return b.block(v);
}

// `n` nested child directories, each one's Exif pointer naming the next, 14 bytes apart (each one's
// link overlaps the next one's first bytes, which read as an offset past the end of the file).
uint32_t nested_chain(Builder& b, uint32_t n) {
  const uint32_t at = b.end();
  byte_vector v(std::size_t{14} * n + 18, 0);
  for (uint32_t k = 0; k < n; ++k) {
    const std::size_t d = std::size_t{14} * k;
    const uint32_t next = at + 14 * (k + 1);
    const uint8_t entry[14] = {1,
                               0,
                               0x69,
                               0x87,
                               4,
                               0,
                               1,
                               0,
                               0,
                               0,
                               uint8_t(next),
                               uint8_t(next >> 8),
                               uint8_t(next >> 16),
                               uint8_t(next >> 24)};
    std::copy(entry, entry + 14, v.begin() + static_cast<std::ptrdiff_t>(d));
  }
  // The last: one NewSubfileType entry and no link.
  const uint8_t last[14] = {1, 0, 254, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::copy(last, last + 14, v.begin() + static_cast<std::ptrdiff_t>(14 * std::size_t{n}));
  return b.block(v);
}

// `n` distinct heads of no entries (a count and a link of zeros), 6 bytes each, and the SubIFDs list naming
// them: no directories.
std::vector<Entry> empty_heads(Builder& b, uint32_t n) {
  const uint32_t first = b.zeros(std::size_t{6} * n);
  const uint32_t names = list(b, n, [first](uint32_t k, uint32_t) { return first + 6 * k; });
  return {{330, kLong, n, names}};
}

// `n` distinct child directories of one entry (NewSubfileType), 12 bytes apart, and the SubIFDs list
// naming them: each directory's count is the high half of the value of the one before it, and its link is
// the tag and type of the entry after it (an offset that leads among them again).
std::vector<Entry> distinct_children(Builder& b, uint32_t n) {
  byte_vector v(std::size_t{12} * n + 16, 0);
  v[0] = 1;
  for (std::size_t k = 0; k <= n; ++k) put_entry(v, 2 + 12 * k, {254, kLong, 1, 0x10000});
  const uint32_t first = b.block(v);
  const uint32_t names = list(b, n, [first](uint32_t k, uint32_t) { return first + 12 * k; });
  return {{330, kLong, n, names}};
}

// `n` child directories 12 bytes apart, each reading as `m` entries of `type` (16 at most), and the SubIFDs
// entry naming them. Entry k's tag is `tag` + k * `step`; its value is a list of 48 offsets stored apart,
// at an offset whose high half is `m`: the count of the directory that starts there. The lists lie in
// the 64 KiB from m << 16 (zeros run on to there), each 4 bytes after the one before, so that every list
// overlaps the 47 before it; their values name the directories.
std::vector<Entry> overlapping_directories(Builder& b, uint32_t n, uint16_t m, uint16_t tag, uint16_t step,
                                           uint16_t type) {
  constexpr uint32_t kLists = 16384, kPerList = 48;
  const uint32_t window = uint32_t{m} << 16;
  b.zeros(window - b.end());
  const uint32_t first = window + 4 * (kLists + kPerList);
  EXPECT_EQ(list(b, kLists + kPerList, [&](uint32_t j, uint32_t) { return first + 12 * (j * 7 % n); }),
            window);
  byte_vector d(2 + std::size_t{12} * (n + m) + 4, 0);
  d[0] = static_cast<uint8_t>(m);
  for (uint32_t k = 0; k < n + m; ++k)
    put_entry(d, 2 + std::size_t{12} * k,
              {static_cast<uint16_t>(tag + k * step), type, kPerList, uint32_t{m} << 16 | 4 * (k % kLists)});
  EXPECT_EQ(b.block(d), first);
  return {{330, kLong, n, list(b, n, [first](uint32_t k, uint32_t) { return first + 12 * k; })}};
}

// A child directory of `n` entries of type IFD (tags ascending) whose values are lists of 48 offsets, with
// the high half 14 (the lists lie in the 64 KiB from 14 << 16, each 4 bytes after the one before): read
// from the high half of an entry's value on, the 14 entries after it are a directory. The lists name such
// directories, 12 bytes apart. Returns the Exif entry that leads to it.
std::vector<Entry> directory_of_directories(Builder& b, uint32_t n) {
  constexpr uint16_t kInner = 14;
  constexpr uint32_t kWindow = uint32_t{kInner} << 16, kListsBytes = 0xFF00, kPerList = 48;
  const uint32_t at = kWindow - (2 + 12 * n + 4) - 8;
  b.zeros(at - b.end());
  byte_vector d(2 + std::size_t{12} * n + 4, 0);
  d[0] = static_cast<uint8_t>(n);
  d[1] = static_cast<uint8_t>(n >> 8);
  for (uint32_t k = 0; k < n; ++k)
    put_entry(d, 2 + std::size_t{12} * k,
              {static_cast<uint16_t>(1 + k), kIfd, kPerList, kWindow | 4 * k % kListsBytes});
  EXPECT_EQ(b.block(d), at);
  b.zeros(kWindow - b.end());
  EXPECT_EQ(list(b, kListsBytes / 4 + kPerList,
                 [&](uint32_t j, uint32_t) { return at + 2 + 12 * (j * 5 % (n - kInner)) + 10; }),
            kWindow);
  return {{34665, kLong, 1, at}};
}

// A row: its structure, what the third page answers and what a save at 90 answers. The save refuses with
// 9 (damaged data) what it cannot carry: values a pointer leads to past the end of the file, a child
// directory that leads back into itself or its page, more child directories than it copies; a page of
// more entries than a page loads (1,024) answers 10, and so does a save of its file.
struct Row {
  std::string name;
  Structure structure;
  ZOTIFResult third = ZOTIF_OK;
  ZOTIFResult save = ZOTIF_OK;
};

std::vector<Row> rows() {
  std::vector<Row> r;
  const struct {
    const char* name;
    uint16_t tag, type;
  } pointers[] = {{"SubIFDs LONG", 330, kLong},
                  {"SubIFDs SHORT", 330, kShort},
                  {"SubIFDs IFD", 330, kIfd},
                  {"Exif", 34665, kLong},
                  {"GPS", 34853, kLong},
                  {"Interoperability", 40965, kLong},
                  {"a private tag of type IFD", 65100, kIfd}};
  for (const auto& p : pointers) {
    r.push_back({std::string(p.name) + ": count 0xFFFFFFFF past the end", [p](Builder&, const StripsAt&) {
                   return std::vector<Entry>{{p.tag, p.type, 0xFFFFFFFF, kPastEnd}};
                 }});
    // A count whose byte size wraps 32 bits to 4, its values in the file: a few offsets of the gray strip.
    const uint32_t wrapped = p.type == kShort ? 0x80000002u : 0x40000001u;
    r.push_back({std::string(p.name) + ": count whose byte size wraps 32 bits",
                 [p, wrapped](Builder& b, const StripsAt&) {
                   const uint32_t at = b.block(longs({8, 8, 8, 8}));
                   return std::vector<Entry>{{p.tag, p.type, wrapped, at}};
                 }});
  }
  r.push_back({"eight pointers of count 0xFFFFFFFF past the end", [](Builder&, const StripsAt&) {
                 std::vector<Entry> e;
                 for (const uint16_t tag : {330, 400, 33424, 34665, 34853, 40965, 65024})
                   e.push_back({tag, kLong, 0xFFFFFFFF, kPastEnd});
                 e.push_back({65100, kIfd, 0xFFFFFFFF, kPastEnd});
                 return e;
               }});
  r.push_back({"SubIFDs: count 0xFFFFFFFF running to the end of the file", [](Builder& b, const StripsAt&) {
                 return std::vector<Entry>{{330, kLong, 0xFFFFFFFF, b.block(longs({8, 8}))}};
               }});
  for (const uint16_t tag : {273, 279}) {
    const std::string field = tag == 273 ? "StripOffsets" : "StripByteCounts";
    const struct {
      const char* how;
      uint32_t count;
      bool in_file;
    } counts[] = {{": count 0xFFFFFFFF past the end", 0xFFFFFFFF, false},
                  {": count 0xFFFFFFFF running to the end of the file", 0xFFFFFFFF, true},
                  {": count whose byte size wraps 32 bits", 0x40000001u, true}};
    for (const auto& c : counts) {
      r.push_back({"child directory's " + field + c.how, [tag, c](Builder& b, const StripsAt&) {
                     const uint32_t at = c.in_file ? b.block(longs({8, 8})) : kPastEnd;
                     return std::vector<Entry>{{330, kLong, 1, child_with_strips(b, tag, c.count, at)}};
                   }});
    }
  }
  r.push_back({"SubIFDs list of 1,000,000 offsets into itself", [](Builder& b, const StripsAt&) {
                 const uint32_t at = list(b, 1000000, [](uint32_t k, uint32_t at) { return at + 4 * k; });
                 return std::vector<Entry>{{330, kLong, 1000000, at}};
               }});
  r.push_back(
      {"SubIFDs list of 5,000 overlapping directories of 65,535 entries", [](Builder& b, const StripsAt&) {
         // Entries of a SHORT 7 whose field ends in 0xFFFF, their tags ascending: read from those two
         // bytes on, each is a directory of 65,535 entries, the entries after it.
         byte_vector entries(std::size_t{12} * 70000);
         for (std::size_t k = 0; k < 70000; ++k) {
           const auto tag = static_cast<uint16_t>(1000 + k % 60000);
           const uint8_t entry[12] = {uint8_t(tag), uint8_t(tag >> 8), 3, 0, 1, 0, 0, 0, 7, 0, 0xFF, 0xFF};
           std::copy(entry, entry + 12, entries.begin() + static_cast<std::ptrdiff_t>(12 * k));
         }
         const uint32_t first = b.block(entries);
         const uint32_t at = list(b, 5000, [first](uint32_t k, uint32_t) { return first + 12 * k + 10; });
         return std::vector<Entry>{{330, kLong, 5000, at}};
       }});
  r.push_back({"SubIFDs list of 1,000 offsets of its page", [](Builder& b, const StripsAt&) {
                 // The page's directory follows the list.
                 const uint32_t at = list(b, 1000, [](uint32_t, uint32_t at) { return at + 4000; });
                 return std::vector<Entry>{{330, kLong, 1000, at}};
               }});
  r.push_back({"child directory whose Exif pointer leads back to its page", [](Builder& b, const StripsAt&) {
                 // The child is 18 bytes; the page's directory follows it.
                 const uint32_t at = b.end();
                 const uint32_t child = b.directory({{34665, kLong, 1, at + 18}});
                 return std::vector<Entry>{{330, kLong, 1, child}};
               }});
  for (Row& refused : r) refused.save = ZOTIF_DAMAGED_DATA;
  r.push_back({"SubIFDs list of 100,000 offsets of one directory", [](Builder& b, const StripsAt&) {
                 const uint32_t child = small_child(b);
                 const uint32_t at = list(b, 100000, [child](uint32_t, uint32_t) { return child; });
                 return std::vector<Entry>{{330, kLong, 100000, at}};
               }});
  for (const uint32_t n : {100000u, 1000000u}) {
    r.push_back(
        {"chain of " + std::to_string(n) + " nested child directories", [n](Builder& b, const StripsAt&) {
           return std::vector<Entry>{{34665, kLong, 1, nested_chain(b, n)}};
         }});
    r.back().save = ZOTIF_DAMAGED_DATA;
  }
  for (const uint32_t n : {270000u, 1000000u}) {
    r.push_back({"SubIFDs list of " + std::to_string(n) + " distinct heads of no entries",
                 [n](Builder& b, const StripsAt&) { return empty_heads(b, n); }});
    // More child directories than a save carries: the save refuses.
    r.push_back({"SubIFDs list of " + std::to_string(n) + " distinct directories",
                 [n](Builder& b, const StripsAt&) { return distinct_children(b, n); }, ZOTIF_OK,
                 ZOTIF_DAMAGED_DATA});
  }
  for (const uint32_t n : {300u, 65535u}) {
    r.push_back({"page directory of " + std::to_string(n) + " entries",
                 [n](Builder&, const StripsAt&) { return filler(n - 12); }});
    if (n > 1024) r.back().third = r.back().save = ZOTIF_UNKNOWN_FORMAT;
    r.push_back({"child directory of " + std::to_string(n) + " entries", [n](Builder& b, const StripsAt&) {
                   return std::vector<Entry>{{34665, kLong, 1, b.directory(filler(n))}};
                 }});
  }
  r.push_back({"child directory of 65,535 entries the file does not hold", [](Builder& b, const StripsAt&) {
                 // Its count and first entry only; the page's directory and the end of the file follow.
                 const uint32_t at = b.block({0xFF, 0xFF, 0xFE, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0});
                 return std::vector<Entry>{{34665, kLong, 1, at}};
               }});
  // Rows whose page names more child directories than a save carries: the save refuses.
  const auto too_many_to_save = [&r](const std::string& name, const Structure& structure) {
    r.push_back({name, structure, ZOTIF_OK, ZOTIF_DAMAGED_DATA});
  };
  too_many_to_save(
      "1,000 child directories, each with StripOffsets and SubIFDs of count 0xFFFFFFFF past the end",
      [](Builder& b, const StripsAt&) {
        std::vector<uint32_t> children;
        for (int k = 0; k < 1000; ++k)
          children.push_back(
              b.directory({{273, kLong, 0xFFFFFFFF, kPastEnd}, {330, kIfd, 0xFFFFFFFF, kPastEnd}}));
        return std::vector<Entry>{{330, kLong, 1000, b.block(longs(children))}};
      });
  // Directories packed 12 bytes apart, so that each one's entries overlap the next one's, and the lists of
  // offsets their entries hold overlapping as well: every byte is gone through once, however many
  // directories and lists hold it.
  for (uint16_t m = 1; m <= 16; ++m) {
    too_many_to_save(
        "20,000 directories of " + std::to_string(m) + " entries 12 bytes apart, their lists overlapping",
        [m](Builder& b, const StripsAt&) { return overlapping_directories(b, 20000, m, 1000, 1, kIfd); });
  }
  // Their entries of one tag, so that they read as no directories.
  too_many_to_save(
      "100,000 heads of 16 SubIFDs entries 12 bytes apart, their lists overlapping",
      [](Builder& b, const StripsAt&) { return overlapping_directories(b, 100000, 16, 330, 0, kLong); });
  too_many_to_save("a directory of 16,320 entries whose lists name directories of 14 of its entries",
                   [](Builder& b, const StripsAt&) { return directory_of_directories(b, 16320); });
  // Two zero bytes read as a count of no entries and a link: no directory, and no place that a strip of
  // count 0 would end at.
  r.push_back(
      {"SubIFDs value 4 bytes into the JBIG stream, on two zero bytes", [](Builder&, const StripsAt& at) {
         return std::vector<Entry>{{330, kLong, 1, at.strips.back().at + 4}};
       }});
  r.push_back(
      {"SubIFDs list of every two zero bytes inside the strips of count 0",
       [](Builder& b, const StripsAt& at) {
         std::vector<uint32_t> heads;
         for (const StripsAt::Strip& strip : at.strips)
           for (uint32_t i = 0; i + 1 < strip.size; ++i)
             if (b.bytes()[strip.at + i] == 0 && b.bytes()[strip.at + i + 1] == 0)
               heads.push_back(strip.at + i);
         // The JBIG stream's header holds several.
         EXPECT_GE(heads.size(), 2u);
         return std::vector<Entry>{{330, kLong, static_cast<uint32_t>(heads.size()), b.block(longs(heads))}};
       }});
  return r;
}

// What every row shares: an old-style JPEG page and a JBIG page, both of count-0 strips, and the gray
// rows of the third page, with what djpeg and jbgtopbm decode of the first two.
struct Pages {
  OldJpegData jpeg;
  jpeg_samples jpeg_oracle;
  byte_vector jbig;
  bilevel_image jbig_oracle;
  byte_vector gray;
};

constexpr uint32_t kJbigWidth = 64, kJbigHeight = 32, kGraySide = 8;

std::optional<Pages> make_pages(const std::string& dir) {
  Pages p;
  const auto stream = cjpeg_stream(dir, test_picture(16, 16, 1, 5), {"-restart", "1", "-quality", "90"});
  if (!stream) return std::nullopt;
  p.jpeg = old_jpeg_data(*stream);
  const auto jpeg_oracle = djpeg_samples(dir, *stream, {"-grayscale"});
  const auto jbig =
      encode_pbm(dir, "pbmtojbg", {"-q", "-p", "8"}, text_like_page(kJbigWidth, kJbigHeight, 3));
  if (!jpeg_oracle || !jbig || p.jpeg.strips.size() != 2) return std::nullopt;
  const auto jbig_oracle = decode_with_jbgtopbm(dir, *jbig);
  if (!jbig_oracle) return std::nullopt;
  p.jpeg_oracle = *jpeg_oracle;
  p.jbig = *jbig;
  p.jbig_oracle = *jbig_oracle;
  for (uint32_t k = 0; k < kGraySide * kGraySide; ++k) p.gray.push_back(static_cast<uint8_t>(4 * k));
  return p;
}

// The file of one row: the three pages' data, the old-style JPEG and JBIG pages' directories, the row's
// blocks, and the third page's directory with the row's entries, last.
byte_vector file_of(const Pages& p, const Structure& structure) {
  Builder b;
  const uint32_t stream = b.block(p.jpeg.stream);
  std::vector<uint32_t> strips;
  StripsAt at;
  for (const byte_vector& s : p.jpeg.strips) {
    strips.push_back(b.block(s));
    at.strips.push_back({strips.back(), s.size()});
  }
  const uint32_t jbig = b.block(p.jbig), gray = b.block(p.gray);
  at.strips.push_back({jbig, p.jbig.size()});
  const std::vector<Entry> resolution = {
      {282, 5, 1, b.block(longs({72, 1}))}, {283, 5, 1, b.block(longs({72, 1}))}, {296, kShort, 1, 2}};
  std::vector<Entry> jpeg_page = {{256, kLong, 1, p.jpeg.width},
                                  {257, kLong, 1, p.jpeg.height},
                                  {258, kShort, 1, 8},
                                  {259, kShort, 1, 6},
                                  {262, kShort, 1, 1},
                                  {273, kLong, 2, b.block(longs(strips))},
                                  {277, kShort, 1, 1},
                                  {278, kLong, 1, p.jpeg.rows},
                                  {279, kLong, 2, b.block(longs({0, 0}))},
                                  {512, kShort, 1, 1},
                                  {513, kLong, 1, stream},
                                  {514, kLong, 1, static_cast<uint32_t>(p.jpeg.stream.size())}};
  jpeg_page.insert(jpeg_page.end(), resolution.begin(), resolution.end());
  std::vector<Entry> jbig_page = {
      {256, kLong, 1, kJbigWidth}, {257, kLong, 1, kJbigHeight}, {258, kShort, 1, 1},
      {259, kShort, 1, 9},         {262, kShort, 1, 0},          {273, kLong, 1, jbig},
      {277, kShort, 1, 1},         {278, kLong, 1, kJbigHeight}, {279, kLong, 1, 0}};
  jbig_page.insert(jbig_page.end(), resolution.begin(), resolution.end());
  const uint32_t first = b.directory(jpeg_page);
  const uint32_t second = b.directory(jbig_page);
  b.put(4, first, 4);
  b.set_next(first, second);
  std::vector<Entry> gray_page = {
      {256, kLong, 1, kGraySide}, {257, kLong, 1, kGraySide}, {258, kShort, 1, 8},
      {259, kShort, 1, 1},        {262, kShort, 1, 1},        {273, kLong, 1, gray},
      {277, kShort, 1, 1},        {278, kLong, 1, kGraySide}, {279, kLong, 1, kGraySide * kGraySide}};
  gray_page.insert(gray_page.end(), resolution.begin(), resolution.end());
  const std::vector<Entry> more = structure(b, at);
  gray_page.insert(gray_page.end(), more.begin(), more.end());
  b.set_next(second, b.directory(gray_page));
  return std::move(b.bytes());
}

// How a page image differs from the expected gray levels (row by row), "" when it does not.
std::string gray_difference(const PageImage& image, uint32_t width, uint32_t height,
                            const std::function<int(uint32_t, uint32_t)>& want, int tolerance) {
  if (image.result != ZOTIF_OK) return "answer " + std::to_string(image.result);
  const auto rgb = image.rgb();
  if (!rgb || rgb->width != width || rgb->height != height) return "another size";
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const int got = rgb->bytes[(std::size_t{y} * width + x) * 3];
      if (std::abs(got - want(x, y)) > tolerance)
        return "differs at " + std::to_string(x) + ", " + std::to_string(y);
    }
  return "";
}

// The three pages shown at 100 %, turned by `rotation` (270 undoes a save at 90), the third expected to
// answer `third`: a line per page that is not shown right.
std::string pages_shown(Session& s, const Pages& p, uint32_t rotation, ZOTIFResult third) {
  std::string faults;
  const auto check = [&](uint32_t page, uint32_t w, uint32_t h,
                         const std::function<int(uint32_t, uint32_t)>& want, int tolerance) {
    const std::string d = gray_difference(s.zoom(page, rotation, 1.0), w, h, want, tolerance);
    if (!d.empty()) faults += " page " + std::to_string(page) + ": " + d + ";";
  };
  check(
      1, p.jpeg_oracle.width, p.jpeg_oracle.height,
      [&](uint32_t x, uint32_t y) { return int(*p.jpeg_oracle.at(int(x), int(y))); }, 1);
  check(
      2, kJbigWidth, kJbigHeight, [&](uint32_t x, uint32_t y) { return p.jbig_oracle.pixel(x, y) ? 0 : 255; },
      0);
  if (third == ZOTIF_OK) {
    check(
        3, kGraySide, kGraySide, [&](uint32_t x, uint32_t y) { return int(p.gray[y * kGraySide + x]); }, 0);
  } else if (const ZOTIFResult got = s.zoom(3, rotation, 1.0).result; got != third) {
    faults += " page 3: answer " + std::to_string(got) + ";";
  }
  return faults;
}

// What opening the file costs: the bytes and reads that reach it while its first page is loaded and its
// pages counted, which finds the file's places for the pages of count 0; and the error the open met, if
// any ("" for none): the walk over the file's places stops with one where it would go through more than
// the file's bytes hold (values past the end of the file, or bytes gone through again and again), work
// that no read of the file shows.
struct OpenCost {
  uint32_t pages = 0;
  uint64_t bytes = 0, reads = 0;
  std::string error;
};

class CountedOpenFile final : public CountingInput {
 public:
  using CountingInput::CountingInput;
  ZOT_PageIndex* page_index() override { return inner()->page_index(); }
  ZOT_StoragePlaces* places() override { return inner()->places(); }
};

OpenCost counted_open(const std::string& path) {
  OpenCost c;
  CountingManager m;
  ZOT_FileInputStorage* opened = ZOT_FileInputStorage::create(&m, path.c_str());
  if (opened == nullptr) return c;
  auto* file = zot::create<CountedOpenFile>(&m, static_cast<ZOT_InputStorage*>(opened));
  opened->release();
  {
    ZOT_TIFFFXInfo info(&m);
    c.pages = file->to_begin() && info.load(file, 0u) ? info.total_pages() : 0;
  }
  if (!m.ok()) c.error = m.status().function();
  c.bytes = file->bytes;
  c.reads = file->calls;
  // The places found are the open file's, given back with it.
  if (file->inner()->places() != nullptr) file->inner()->places()->forget(&m);
  file->release();
  return c;
}

TEST(HostileDirectories, EachFileOpensReadsAndSavesItsPagesOfCountZeroAtACostBoundedByItsBytes) {
  if (!tool_available("cjpeg") || !tool_available("djpeg") || !tool_available("pbmtojbg") ||
      !tool_available("jbgtopbm"))
    GTEST_SKIP() << "cjpeg, djpeg or jbigkit missing";
  temp_dir dir;
  const auto pages = make_pages(dir.path());
  ASSERT_TRUE(pages) << "the two pages could not be made or decoded";
  std::size_t checked = 0, made = 0;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const byte_vector file = file_of(*pages, row.structure);
    // Named after the row, and kept where the tests' files are kept.
    std::string name = std::to_string(++made) + "-" + row.name + ".tif";
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    const std::string path = dir.file(name);
    ASSERT_TRUE(write_file_bytes(path, file));
    struct Remove {
      std::string path;
      ~Remove() {
        if (!keep_test_files()) std::remove(path.c_str());
      }
    } remove{path};
    const OpenCost cost = counted_open(path);
    std::printf("%-64s %9zu B: open read %10llu B in %8llu reads\n", row.name.c_str(), file.size(),
                static_cast<unsigned long long>(cost.bytes), static_cast<unsigned long long>(cost.reads));
    EXPECT_EQ(cost.pages, 3u);
    EXPECT_EQ(cost.error, "") << "the open went through more than the file holds";
    // A read is of a directory's first bytes, or of a block of its entries or values; each byte is read as
    // entries or as values of one kind once, and each directory is read once.
    EXPECT_LE(cost.reads, file.size() / 8 + 1000) << "the open read the file in too many pieces";
    EXPECT_LE(cost.bytes, 32 * file.size() + (1u << 20)) << "the open read more than the file holds";

    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    ASSERT_EQ(s.page_count(), 3u);
    EXPECT_EQ(pages_shown(s, *pages, 0, row.third), "");
    const std::vector<uint32_t> turned(3, 90);
    const std::string copy = dir.file("copy.tif");
    const ZOTIFResult saved = s.save(copy, &turned);
    EXPECT_EQ(saved, row.save);
    if (saved == ZOTIF_OK) {
      // The saved file is the open one now.
      EXPECT_EQ(s.page_count(), 3u);
      EXPECT_EQ(pages_shown(s, *pages, 270, row.third), "") << "the saved file";
    }
    ++checked;
  }
  EXPECT_EQ(checked, rows().size());
}

}  // namespace
}  // namespace zot::test

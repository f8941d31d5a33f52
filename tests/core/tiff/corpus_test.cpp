// Every page of every corpus file, read in place: it loads with the tag values, page count and byte
// order that libtiff's tiffdump lists, or it is refused with a status word; memory stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tiff/tiffimagefiledirectory.h"
#include "framework/io/fileinputstorage.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "qvextension/tifffx/tifffxinfo.h"
#include "support/corpus.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/memorystorage.h"
#include "support/tiffdump.h"

namespace zot {
namespace {

using test::corpus_files;
using test::CountingManager;
using test::Dump;
using test::DumpDirectory;
using test::MemoryInput;

// Loads the pages of real TIFF files and holds the result against an outside listing, then loads
// damaged copies to check that failures stay orderly. In the first test each loaded directory goes
// through compare, which renders its tags as text and returns the differences as messages. The
// second test has no listing to compare with; it checks the status, leaks and peak memory. Both
// keep one manager per file or copy, reset it before each page so that an old error cannot be
// taken for a new one, and count allocations after the objects using it are gone.
std::string format(const char* f, auto... v) {
  // Text past 63 characters is cut, so long value lists are joined to a message with + instead of
  // passing through here.
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v...);
  return buf;
}

// T has to suit the tag's type. The length is value_count(), the values held, which can be less
// than the count the entry states.
template <class T>
std::vector<T> values_of(const QVTIFF_Tag& tag) {
  std::vector<T> v(tag.value_count());
  tag.get(v.data(), tag.value_count());
  return v;
}

// A tag's values as tiffdump prints them; rationals and floats through float when `as_float`.
std::string render(const QVTIFF_Tag& tag, bool as_float) {
  std::string out;
  auto add = [&](const std::string& s) {
    // Values are separated by one space, except for type 2, whose characters run together as text.
    if (!out.empty() && tag.type() != 2) out += ' ';
    out += s;
  };
  // Only the rational types 5 and 10 come through here, so for other tags both renderings are the
  // same.
  auto real = [&](double d) {
    return as_float ? format("%g", static_cast<double>(static_cast<float>(d))) : format("%g", d);
  };
  switch (tag.type()) {
    case 1:
    case 7:
      for (unsigned char b : values_of<unsigned char>(tag)) add(b == 0 ? "00" : format("0x%x", b));
      break;
    case 2:
      for (unsigned char c : values_of<unsigned char>(tag)) {
        // Indexed by c - 8. The null entry stands for form feed (12), which therefore falls
        // through to the octal form, \014.
        const char* named[] = {"\\b", "\\t", "\\n", "\\v", nullptr, "\\r"};
        if (c == 0) {
          out += "\\0";
        } else if (c >= 8 && c <= 13 && named[c - 8] != nullptr) {
          out += named[c - 8];
        } else if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += format("\\%03o", c);
        }
      }
      break;
    case 6:
      for (char c : values_of<char>(tag)) add(format("%d", c));
      break;
    case 3:
      for (unsigned short v : values_of<unsigned short>(tag)) add(format("%u", v));
      break;
    case 8:
      for (short v : values_of<short>(tag)) add(format("%d", v));
      break;
    case 4:
      for (unsigned int v : values_of<unsigned int>(tag)) add(format("%u", v));
      break;
    case 9:
      for (int v : values_of<int>(tag)) add(format("%d", v));
      break;
    case 13:
      for (unsigned int v : values_of<unsigned int>(tag)) add(format("0x%x", v));
      break;
    case 11:
      // Fetched as raw 32-bit patterns; memcpy turns them into floats without breaking the
      // aliasing rules.
      for (unsigned int bits : values_of<unsigned int>(tag)) {
        float f;
        std::memcpy(&f, &bits, 4);
        add(format("%g", static_cast<double>(f)));
      }
      break;
    case 5:
      for (auto r : values_of<QVTIFF_Rational_T<unsigned int>>(tag)) {
        // A zero denominator is printed rather than divided by: 5/0 gives "Nan (5/0)".
        add(r.denominator == 0 ? format("Nan (%u/0)", r.numerator)
                               : real(double(r.numerator) / r.denominator));
      }
      break;
    case 10:
      for (auto r : values_of<QVTIFF_Rational_T<int>>(tag)) {
        add(r.denominator == 0 ? format("Nan (%d/0)", r.numerator)
                               : real(double(r.numerator) / r.denominator));
      }
      break;
    case 12:
      for (double d : values_of<double>(tag)) add(format("%g", d));
      break;
    default:
      break;
  }
  return out;
}

// Differences between a loaded directory and tiffdump's listing of it.
std::vector<std::string> compare(const QVTIFF_ImageFileDirectory& ours, const DumpDirectory& theirs) {
  std::vector<std::string> found;
  // Entries are paired by position, so with different counts every later pair could be off; the
  // count alone is reported.
  if (ours.used() != theirs.entries.size()) {
    found.push_back(format("%u entries, tiffdump %zu", ours.used(), theirs.entries.size()));
    return found;
  }
  for (uint32_t i = 0; i < ours.used(); ++i) {
    const QVTIFF_Tag& tag = *ours.tag(i);
    const test::DumpEntry& e = theirs.entries[i];
    // Types outside 1 to 13 are expected to load as type 0. Their tag number and count are still
    // checked, but not their values.
    bool unknown_type = e.type == 0 || e.type > 13;
    std::string where = format("entry %u tag %u: ", i, tag.tag_number());
    if (tag.tag_number() != e.tag || tag.count() != e.count || tag.type() != (e.type > 13 ? 0 : e.type)) {
      found.push_back(where + format("%u/%u/%u, tiffdump %u/%u/%u", tag.tag_number(), tag.type(), tag.count(),
                                     e.tag, e.type, e.count));
      continue;
    }
    if (unknown_type) continue;
    // An entry that states values but lists none is one tiffdump failed to read.
    bool theirs_read = e.count == 0 || !e.values.empty();
    if (!tag.status().succeeded()) {
      // A damaged entry is one tiffdump could not read either; a repeated tag number is read by both.
      if (theirs_read && tag.status().code != QVTIFF_Status::bad_entry) {
        found.push_back(where + format("refused with %d, tiffdump read it", tag.status().code));
      }
      // A bad_entry tag goes on to have its values compared; after other failures there is nothing
      // to compare.
      if (tag.status().code != QVTIFF_Status::bad_entry) continue;
    }
    if (!theirs_read) {
      found.push_back(where + "tiffdump could not read it");
      continue;
    }
    // tiffdump prints at most 65536 values, then "...".
    std::string listed = e.values;
    // With a cut listing, ours only has to begin with the part before the dots.
    bool cut = listed.size() >= 3 && listed.compare(listed.size() - 3, 3, "...") == 0;
    if (cut) listed.resize(listed.size() - 3);
    // The page holds the StripOffsets and StripByteCounts entries it reads, of all those listed.
    const bool first_held = (tag.tag_number() == 273 || tag.tag_number() == 279) && tag.value_count() != 0 &&
                            tag.value_count() < tag.count();
    auto same = [&](const std::string& ours) {
      // Here the prefix test runs the other way: if two of four offsets are held, "8 500" must
      // begin the listed "8 500 900 1200".
      if (first_held) return listed.rfind(ours, 0) == 0;
      return cut ? ours.rfind(listed, 0) == 0 : ours == listed;
    };
    if (!same(render(tag, false)) && !same(render(tag, true))) {
      found.push_back(where + "<" + render(tag, false).substr(0, 80) + "> tiffdump <" +
                      e.values.substr(0, 80) + ">");
    }
  }
  return found;
}

// Releases the file storage when the page loop ends.
struct FileHold {
  ZOT_FileInputStorage* file;
  ~FileHold() { file->release(); }
  ZOT_InputStorage* get() const { return file; }
  ZOT_InputStorage* operator->() const { return file; }
};

TEST(Corpus, EveryPageLoadsAsTiffdumpListsItOrIsRefusedWithAStatusWord) {
  std::vector<std::string> files = corpus_files();
  // Keeps a missing or nearly empty corpus from passing without testing anything.
  ASSERT_GT(files.size(), 200u);
  uint32_t pages_loaded = 0, pages_refused = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Dump dump = test::tiffdump(path);
    ASSERT_TRUE(dump.ran) << "tiffdump (libtiff-tools) is needed";
    std::size_t listed = dump.directories.size();
    uint64_t size = std::filesystem::file_size(path);
    CountingManager m;
    {
      ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(&m, path.c_str());
      ASSERT_NE(file, nullptr);
      // Declared inside the block so that the file is released before the allocations are counted
      // below it.
      FileHold s{file};
      // Every listed page, and one more, which must be refused.
      for (uint32_t page = 0; page <= listed; ++page) {
        m.reset();
        ZOT_TIFFFXInfo info(&m);
        ASSERT_TRUE(s->to_begin());
        if (!info.load(s.get(), page)) {
          EXPECT_TRUE(m.status().code().is_error()) << "page " << page << " refused without a status word";
          // Refusing a listed page is no failure as long as the status is an error; it is printed
          // and counted.
          if (page < listed) {
            std::printf("  refused %s page %u: %s\n", std::filesystem::path(path).filename().c_str(), page,
                        test::status_text(m).c_str());
            ++pages_refused;
          }
          continue;
        }
        ++pages_loaded;
        // Also catches the extra page at the end, should it load.
        ASSERT_LT(page, listed) << "a page tiffdump does not list";
        EXPECT_EQ(info.endian() == ZOT_TIFFImageFileHeader::big_endian, dump.big_endian);
        // 42 marks a classic TIFF and 43 a BigTIFF, so a page that loads must not come from the
        // latter.
        EXPECT_EQ(dump.version, 42);
        for (const std::string& d : compare(*info.directory()->directory(), dump.directories[page])) {
          ADD_FAILURE() << "page " << page << " " << d;
        }
        // A page whose samples the library does not show counts like any other.
        EXPECT_EQ(info.total_pages(), listed - page) << "page " << page;
      }
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
    // The limit covers all pages of the file together: 100,000 bytes allow 400,000 + 1,048,576.
    EXPECT_LT(m.memory().peak_bytes(), 4 * size + (1u << 20)) << "peak " << m.memory().peak_bytes();
  }
  std::printf("%zu files: %u pages loaded, %u refused; every page after the last refused\n", files.size(),
              pages_loaded, pages_refused);
}

TEST(Corpus, DamagedCopiesNeverCrashLeakOrAllocateWithoutBound) {
  // Bytes of small corpus files overwritten at random places, most of them in the header and IFDs.
  std::vector<std::string> files = corpus_files();
  // The fixed seed makes the damage the same in every run, so a failing file and round can be
  // repeated.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  uint32_t runs = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::vector<uint8_t> original = test::read_file(files[f]);
    // At least 8 bytes must exist for the directory offset read below.
    if (original.size() < 16 || original.size() > (256u << 10)) continue;
    for (int round = 0; round < 32; ++round, ++runs) {
      std::vector<uint8_t> bytes = original;
      // The first directory's offset, read in the file's own byte order: 00 00 00 08 after an MM
      // header gives 8.
      uint32_t ifd = bytes[0] == 'M' ? (bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7])
                                     : (bytes[7] << 24 | bytes[6] << 16 | bytes[5] << 8 | bytes[4]);
      for (int k = 0; k < 1 + round % 4; ++k) {
        uint64_t r = next();
        // About a third of the hits land anywhere and the rest within 256 bytes of the first
        // directory. The last modulo keeps the index inside the file even if the offset points
        // past its end.
        std::size_t at = r % 3 == 0 ? r % bytes.size() : (ifd + (r >> 8) % 256) % bytes.size();
        bytes[at] = static_cast<uint8_t>(r >> 32);
      }
      CountingManager m;
      {
        MemoryInput s(&m, bytes);
        for (uint32_t page = 0; page < 3; ++page) {
          m.reset();
          ZOT_TIFFFXInfo info(&m);
          s->to_begin();
          if (info.load(s.get(), page)) {
            // The result does not matter; the call makes the library count pages through links
            // that may be damaged.
            info.total_pages();
          } else {
            // If the damage hit the byte order mark, the file is no longer a TIFF and may be
            // refused without an error status.
            bool tiff = bytes[0] == bytes[1] && (bytes[0] == 'I' || bytes[0] == 'M');
            EXPECT_TRUE(!tiff || m.status().code().is_error()) << files[f] << " round " << round;
          }
        }
      }
      EXPECT_EQ(m.memory().outstanding(), 0) << files[f] << " round " << round;
      EXPECT_LT(m.memory().peak_bytes(), 4 * bytes.size() + (1u << 20)) << files[f] << " round " << round;
    }
  }
  // At 32 rounds a file, this needs at least 157 files of suitable size (157 * 32 = 5024).
  EXPECT_GT(runs, 5000u);
}

}  // namespace
}  // namespace zot

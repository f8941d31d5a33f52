// TIFF headers and directories over the library's storages: in-house codes become status words,
// damaged files are refused with their words, and directories are saved, patched and loaded again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/tiff/qvtiffstatus.h"
#include "core/tiff/tiffattributes.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffimagefileheader.h"
#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "framework/io/outputstoragedecorator.h"
#include "lib/qvtiff/imagefiledirectory.h"
#include "support/countingmanager.h"
#include "support/files.h"
#include "support/memorystorage.h"
#include "support/tiff_walker.h"
#include "support/tiffbytes.h"
#include "support/tiffdump.h"

namespace zot {
namespace {

using test::CountingManager;
using test::MemoryInput;
using test::MemoryOutput;
using test::TiffBytes;

// The status code is signed, so words with the top bit set, such as 0x80400000, would be negative.
// The cast lets tests compare them with unsigned literals. A result of 0 is what the tests take
// for "nothing reported".
uint32_t held(const ZOT_Manager& m) {
  return static_cast<uint32_t>(m.status().code().value());
}

// The codes -51 and -2 must leave the manager untouched, while an in-house 0 passed to report()
// still counts as a failure and gives the general word 0x80000000, the same as -30.
TEST(TIFFStatusWords, MapInHouseCodesAsTheTableSays) {
  struct {
    int32_t code;
    uint32_t word;  // 0: nothing reported
  } cases[] = {{-100, 0x81000000}, {-52, 0x81000000}, {-51, 0},          {-2, 0},           {-50, 0x80200000},
               {-20, 0x80400000},  {-1, 0x80400000},  {-10, 0x80800000}, {-30, 0x80000000}, {0, 0x80000000}};
  for (const auto& c : cases) {
    // A fresh manager for each code keeps the word of one case from being read as the result of
    // the next.
    CountingManager m;
    ZOT_QVTIFFStatus(&m, QVTIFF_Status(c.code)).report("caller text");
    EXPECT_EQ(held(m), c.word) << c.code;
    if (c.word != 0) {
      EXPECT_STREQ(m.status().function(), "caller text");
    }
  }
}

// A load that returns false has two meanings here. Bytes that are not TIFF give false with no
// status, so a caller may try another format. A damaged or unsupported TIFF gives false with a
// word and a text.
TEST(TIFFHeader, ReadsByteOrderAndOffsetAndRefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loaded;
    uint32_t word;
    const char* text;
  } cases[] = {
      {"II", {'I', 'I', 42, 0, 8, 0, 0, 0}, true, 0, ""},
      {"MM", {'M', 'M', 0, 42, 0, 0, 0, 8}, true, 0, ""},
      {"not TIFF: nothing reported", {'B', 'M', 42, 0, 8, 0, 0, 0}, false, 0, ""},
      {"truncated", {'I', 'I', 42, 0, 8}, false, 0x80400000, "ZOT_TIFFImageFileHeaderload()"},
      {"empty", {}, false, 0x80400000, "ZOT_TIFFImageFileHeaderload()"},
      {"negative offset",
       {'M', 'M', 0, 42, 0x80, 0, 0, 0},
       false,
       0x80400000,
       "ZOT_TIFFImageFileHeader::load() - invalid offset"},
      {"BigTIFF",
       {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0},
       false,
       0x81000000,
       "ZOT_TIFFImageFileHeader::load() - BigTIFF"},
  };
  for (const Case& c : cases) {
    CountingManager m;
    MemoryInput s(&m, c.bytes);
    ZOT_TIFFImageFileHeader header(&m);
    EXPECT_EQ(header.load(s.get()), c.loaded) << c.what;
    EXPECT_EQ(held(m), c.word) << c.what;
    if (c.word != 0) {
      EXPECT_STREQ(m.status().function(), c.text) << c.what;
    }
    if (c.loaded) {
      // The first byte alone tells the two accepted forms apart, because the cases marked as
      // loaded begin with II or MM.
      EXPECT_EQ(header.endian, c.bytes[0] == 'I' ? ZOT_TIFFImageFileHeader::little_endian
                                                 : ZOT_TIFFImageFileHeader::big_endian);
      // Both accepted headers hold offset 8, stored as 8,0,0,0 for II and 0,0,0,8 for MM. Reading
      // either in the wrong byte order would give 0x08000000.
      EXPECT_EQ(header.first_ifd_offset, 8);
    }
  }
}

// One directory object is loaded several times from a chain of two IFDs, then driven into each
// kind of failure. The word tells them apart: 0x80400000 for an offset outside the data,
// 0x80800000 for a chain that ends too early or a storage that is closed.
TEST(TIFFDirectory, LoadsSkipsAndReportsAtTheLevelOfTheLibrary) {
  for (bool big : {false, true}) {
    TiffBytes t(big);
    // Two pages are needed so that the first IFD links to the second and the second ends the chain
    // with 0.
    t.page(4, 2, 8, 1, 1).page(4, 2, 8, 1, 1);
    std::vector<uint8_t> bytes = t.bytes();
    auto endian = big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian;
    CountingManager m;
    {
      MemoryInput s(&m, bytes);
      ZOT_TIFFImageFileDirectory* d = ZOT_TIFFImageFileDirectory::create(&m);
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(d->load(s.get(), t.ifd_offset(0), endian, 0));
      EXPECT_EQ(d->endian, endian);
      EXPECT_EQ(d->strip_count(), 1u);
      EXPECT_EQ(d->next_ifd_offset(), t.ifd_offset(1));
      uint16_t type = 0;
      uint32_t count = 0, position = 0;
      const void* values = nullptr;
      ASSERT_TRUE(d->get_tag(258, &type, &count, &values, &position));
      EXPECT_EQ(type, 3);
      EXPECT_EQ(count, 1u);
      // The value reads as 8 through a plain uint16_t pointer in both byte orders, so get_tag
      // hands out values in the machine's own order, not the file's.
      EXPECT_EQ(*static_cast<const uint16_t*>(values), 8);
      // The position is that of the value in the file: 2 bytes of entry count, two 12-byte entries
      // before this one, then 8 bytes of tag, type and count. That is 34 bytes past the start of
      // the IFD, where a single SHORT lies inline.
      EXPECT_EQ(position, t.ifd_offset(0) + 2 + 12 * 2 + 8);
      // Asking for a tag the directory lacks is an ordinary answer, not an error. No reset follows
      // before the status is checked below, so a report made here would be caught there.
      EXPECT_FALSE(d->get_tag(700, &type, &count, &values, &position));

      // Skip with skip count 1 from the first IFD loads the second.
      ASSERT_TRUE(d->load(s.get(), t.ifd_offset(0), endian, 1));
      // A next offset of 0 proves that the second load replaced the first directory's contents,
      // whose link led to the second IFD.
      EXPECT_EQ(d->next_ifd_offset(), 0u);
      EXPECT_EQ(d->skip(s.get(), t.ifd_offset(0), endian), t.ifd_offset(1));
      EXPECT_EQ(d->skip(s.get(), t.ifd_offset(1), endian), 0u);  // the last IFD: nothing reported
      EXPECT_EQ(held(m), 0u);

      // Skip returns 0 both at the end of the chain and on failure. Only the manager's status
      // separates the two, so a caller that walks the chain has to look at it.
      EXPECT_EQ(d->skip(s.get(), 1000000, endian), 0u);
      EXPECT_EQ(held(m), 0x80400000u);
      EXPECT_STREQ(m.status().function(), "ZOT_TIFFImageFileDirectory::skip()");
      // Clearing the status before the next call makes sure that the word and text checked
      // afterwards come from that call.
      m.reset();
      EXPECT_FALSE(d->load(s.get(), 1000000, endian, 0));
      EXPECT_EQ(held(m), 0x80400000u);
      EXPECT_STREQ(m.status().function(), "ZOT_TIFFImageFileDirectory::load()");
      m.reset();
      EXPECT_FALSE(d->load(s.get(), t.ifd_offset(1), endian, 1));  // no IFD after the last
      EXPECT_EQ(held(m), 0x80800000u);
      m.reset();
      // With the storage closed, the same offset that loaded before now fails with the storage's
      // word and not with the one for damaged data.
      s->close();
      EXPECT_FALSE(d->load(s.get(), t.ifd_offset(0), endian, 0));
      EXPECT_EQ(held(m), 0x80800000u);
      m.reset();
      // The directory came from create(), so it is released by hand. Together with the end of the
      // block, which drops the input, this must bring the count of outstanding allocations back to
      // 0.
      d->release();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(TIFFDirectory, OffsetsWithBit31SetAreCorruptDataNotStorageFailures) {
  // Skipping to an IFD whose offset is "negative": the file storage is never asked to go there.
  TiffBytes t;
  // The link 0x80000010 read as a signed 32-bit number is -2147483632, which is the case the
  // loader must catch by itself.
  std::vector<uint8_t> bytes = t.page(1, 1, 8, 1, 1).next(0, 0x80000010).bytes();
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's file.
  std::string path = test::temp_path("negative-link-" + std::to_string(getpid()) + ".tif");
  ASSERT_TRUE(test::write_file(path, bytes));
  CountingManager m;
  {
    ZOT_FileInputStorage* s = ZOT_FileInputStorage::create(&m, path.c_str());
    ASSERT_NE(s, nullptr);
    ZOT_TIFFImageFileDirectory d(&m);
    // The skip count 1 makes load follow the bad link. With 0 it would read the first IFD, which
    // is sound, and the link would not be used.
    EXPECT_FALSE(d.load(s, t.ifd_offset(0), ZOT_TIFFImageFileHeader::little_endian, 1));
    EXPECT_EQ(held(m), 0x80400000u) << test::status_text(m);
    EXPECT_STREQ(m.status().function(), "ZOT_TIFFImageFileDirectory::load()");
    s->release();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
  std::remove(path.c_str());
}

TEST(TIFFDirectory, WithoutItsInHousePartsReportsOnEveryUse) {
  CountingManager m;
  // The count includes the allocator, so the second allocation is the one to fail. A change in the
  // order or number of allocations in the constructor would move the failure elsewhere and needs a
  // new number here.
  m.memory().fail_at(2);  // the in-house directory, after its allocator
  ZOT_TIFFImageFileDirectory d(&m);
  // Whatever the constructor reported is dropped, so that each word below is raised by the use
  // itself.
  m.reset();
  TiffBytes t;
  std::vector<uint8_t> bytes = t.page(1, 1, 8, 1, 1).bytes();
  MemoryInput s(&m, bytes);
  MemoryOutput out(&m);
  EXPECT_FALSE(d.load(s.get(), 8, ZOT_TIFFImageFileHeader::little_endian, 0));
  EXPECT_EQ(held(m), 0x80080000u);
  m.reset();
  EXPECT_FALSE(d.save(out.get(), ZOT_TIFFImageFileHeader::little_endian));
  EXPECT_EQ(held(m), 0x80080000u);
  m.reset();
  // Null result pointers will do because the call has to fail before it has anything to hand back.
  EXPECT_FALSE(d.get_tag(256, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(held(m), 0x80080000u);
  m.reset();
  EXPECT_FALSE(d.put_strip_offset(out.get(), 0, 1));
  EXPECT_EQ(held(m), 0x80080000u);
  EXPECT_STREQ(m.status().function(), "ZOT_TIFFImageFileDirectory::put_strip_offset()");
  m.reset();
  // strip_count has no way to return a failure, so a directory without its parts simply counts no
  // strips.
  EXPECT_EQ(d.strip_count(), 0u);
}

// Every field with a value that survives a save, so that nothing equals its default.
void fill(ZOT_TIFFAttributes& a) {
  a.new_subfile_type = ZOT_TIFFAttributes::subfile_page;
  a.image_width = 1728;
  // 70000 does not fit in 16 bits, so the length survives only if it is stored as a LONG.
  a.image_length = 70000;
  a.bits_per_sample.assign(3, 8);
  a.samples_per_pixel = 3;
  a.planar_configuration = ZOT_TIFFAttributes::planar_planar;
  a.compression = ZOT_TIFFAttributes::compression_old_jpeg;
  a.orientation = ZOT_TIFFAttributes::orientation_right_top;
  a.fill_order = ZOT_TIFFAttributes::fill_order_lsb_first;
  a.ycbcr_positioning = ZOT_TIFFAttributes::ycbcr_cosited;
  a.ycbcr_subsampling.assign(2, 2);
  a.x_resolution = {204, 1};
  // The fraction is left unreduced on purpose: 392/2 must come back as the same pair for the
  // attributes to compare equal, while a reader that divides sees 196.
  a.y_resolution = {392, 2};
  a.resolution_unit = ZOT_TIFFAttributes::resolution_unit_centimetre;
  a.rows_per_strip = 16;
  a.extra_samples.assign(1, ZOT_TIFFAttributes::extra_sample_unassociated_alpha);
  a.predictor = ZOT_TIFFAttributes::predictor_horizontal;
  // The values rise by one from strip to strip, so a swapped or shifted entry shows up. The byte
  // counts start at 70000 and so need 32 bits as well.
  for (uint32_t i = 0; i < 5; ++i) {
    a.strip_offsets.push_back(1000 + i);
    a.strip_byte_counts.push_back(70000 + i);
  }
  a.jpeg_interchange_format = 4000;
  a.jpeg_interchange_format_length = 123;
  a.photometric_interpretation = ZOT_TIFFAttributes::photometric_ycbcr;
  // The largest entry is 47 * 1000 = 47000, which still fits in 16 bits, so no value wraps round.
  for (uint16_t i = 0; i < 48; ++i) a.color_map.push_back(static_cast<uint16_t>(i * 1000));
  a.transfer_function.assign(4, 7);
  a.white_point.assign(2, {3127, 10000});
  a.primary_chromaticities.assign(6, {64, 100});
  a.ycbcr_coefficients.assign(3, {299, 1000});
  a.reference_black_white.assign(6, {255, 1});
  // The texts cover both ways TIFF stores a value. With its closing NUL, "doc" takes exactly 4
  // bytes and fits in the entry, while "a page" takes 7 and has to be stored elsewhere with an
  // offset to it.
  a.image_description.assign("a page");
  a.make.assign("maker");
  a.model.assign("model 7");
  a.document_name.assign("doc");
  a.page_name.assign("p1");
  a.software.assign("zot");
  a.date_time.assign("2024:01:02 03:04:05");
  a.artist.assign("someone");
  a.host_computer.assign("host");
  a.copyright.assign("(c)");
}

// The whole file of a header and one stored directory, the directory at `at`.
std::vector<uint8_t> saved_file(CountingManager& m, const ZOT_TIFFAttributes& a, bool big, uint32_t at) {
  auto endian = big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian;
  MemoryOutput out(&m);
  // The directory's offset is written as a single byte of the header, so `at` must lie between 8
  // and 255.
  uint8_t header[8] = {'I', 'I', 42, 0, static_cast<uint8_t>(at), 0, 0, 0};
  if (big) {
    uint8_t mm[8] = {'M', 'M', 0, 42, 0, 0, 0, static_cast<uint8_t>(at)};
    std::memcpy(header, mm, 8);
  }
  out->write(header, 8);
  // The gap between header and directory is filled: nothing for 8, three bytes for 11. Saving
  // starts at the current position, so this step decides where the directory lands.
  out->move_filling(at - 8);
  ZOT_TIFFImageFileDirectory d(&m);
  EXPECT_TRUE(a.store(d));
  EXPECT_TRUE(d.save(out.get(), endian));
  return out.bytes();
}

TEST(TIFFDirectory, StoredSavedAndLoadedAgainIsEqualInBothByteOrders) {
  for (bool big : {false, true}) {
    // TIFF wants directories on even offsets. The odd 11 shows that the offsets inside the
    // directory follow from where the save began, not from a fixed start.
    for (uint32_t at : {8u, 11u}) {
      CountingManager m;
      {
        ZOT_TIFFAttributes a(&m);
        fill(a);
        std::vector<uint8_t> bytes = saved_file(m, a, big, at);
        MemoryInput s(&m, bytes);
        ZOT_TIFFImageFileHeader header(&m);
        ASSERT_TRUE(header.load(s.get()));
        ZOT_TIFFImageFileDirectory d(&m);
        ASSERT_TRUE(d.load(s.get(), static_cast<uint32_t>(header.first_ifd_offset), header.endian, 0));
        ZOT_TIFFAttributes b(&m);
        ASSERT_TRUE(b.load(d));
        EXPECT_TRUE(a == b) << (big ? "MM at " : "II at ") << at;
        EXPECT_EQ(std::string(b.date_time.c_str()), "2024:01:02 03:04:05");
        EXPECT_EQ(held(m), 0u) << test::status_text(m);

        // The independent reader lists the same fields (JPEGProcessingMode included) in the same order.
        std::string path = test::temp_path(big ? "roundtrip_mm.tif" : "roundtrip_ii.tif");
        ASSERT_TRUE(test::write_file(path, bytes));
        test::Dump dump = test::tiffdump(path);
        ASSERT_TRUE(dump.ran);
        EXPECT_EQ(dump.big_endian, big);
        ASSERT_EQ(dump.directories.size(), 1u);
        const QVTIFF_ImageFileDirectory& stored = *d.directory();
        // This check stops the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(dump.directories[0].entries.size(), stored.used());
        for (uint32_t i = 0; i < stored.used(); ++i) {
          const test::DumpEntry& e = dump.directories[0].entries[i];
          EXPECT_EQ(e.tag, stored.tag(i)->tag_number());
          EXPECT_EQ(e.type, stored.tag(i)->type());
          EXPECT_EQ(e.count, stored.tag(i)->count());
          EXPECT_FALSE(e.values.empty()) << e.tag;
        }
        // A tag that is not found gives "absent", which matches none of the expected texts, so a
        // lost tag fails with a readable message.
        auto value = [&](uint16_t tag) {
          for (const test::DumpEntry& e : dump.directories[0].entries) {
            if (e.tag == tag) return e.values;
          }
          return std::string("absent");
        };
        EXPECT_EQ(value(257), "70000");
        EXPECT_EQ(value(283), "196");
        // The NUL that ends the text is part of the stored value, and the dump shows it as an
        // escape.
        EXPECT_EQ(value(272), "model 7\\0");
        // fill sets nothing for JPEGProcessingMode, so this 1 has to come from the library's
        // handling of an old-style JPEG page.
        EXPECT_EQ(value(512), "1");
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

// An output storage that counts the calls that reach it: each is a write to the device when the storage
// is a file.
class CountingOutput final : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;
  int put(int byte) override {
    ++calls;
    return ZOT_OutputStorageDecorator::put(byte);
  }
  int64_t write(const void* data, int64_t n) override {
    ++calls;
    return ZOT_OutputStorageDecorator::write(data, n);
  }
  // Only put and write add to this count. The moves a patch makes to reach its place and return
  // are not counted. It is public so that a test can set it back to 0 between two phases.
  uint64_t calls = 0;
};

// A directory of a page of 40,000 strips, saved and then patched strip by strip as the save does, in
// both byte orders: the tests' own walker finds every value where it belongs, and the arrays go out in
// blocks and each patch in one write, not a write per byte.
TEST(TIFFDirectory, APageOfManyStripsIsSavedAndPatchedInFewWrites) {
  // At 4 bytes a value, the offsets and the byte counts take 160,000 bytes each. Written value by
  // value they would need 80,000 calls, far above the limit of 1000 checked below.
  const uint32_t strips = 40000;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    CountingManager m;
    {
      auto endian = big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian;
      ZOT_TIFFAttributes a(&m);
      fill(a);
      a.compression = ZOT_TIFFAttributes::compression_none;
      a.rows_per_strip = 1;
      a.image_length = strips;
      // The arrays get their full length before the save, with 0 as a placeholder, because a patch
      // overwrites a value in place and cannot make the array longer.
      a.strip_offsets.assign(strips, 0);
      a.strip_byte_counts.assign(strips, 0);
      MemoryOutput memory(&m);
      const std::vector<uint8_t> header = big ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                                              : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
      // The header goes straight to the memory storage, past the counter, and puts the directory
      // at offset 8 as the header says.
      memory->write(header.data(), 8);
      CountingOutput* out = create<CountingOutput>(&m, memory.get());
      ASSERT_NE(out, nullptr);
      ZOT_TIFFImageFileDirectory d(&m);
      ASSERT_TRUE(a.store(d));
      ASSERT_TRUE(d.save(out, endian));
      EXPECT_LT(out->calls, 1000u) << "the directory's arrays went out value by value";
      out->calls = 0;
      for (uint32_t i = 0; i < strips; ++i) {
        // The bytes of these values differ from one another, so a patch in the wrong byte order
        // gives another number. Each strip's value is also unique, which exposes a patch at the
        // wrong index.
        ASSERT_TRUE(d.put_strip_offset(out, i, 0x10000000u + i * 3));
        ASSERT_TRUE(d.put_strip_byte_count(out, i, 0x00ABCD00u + i));
      }
      // Two patches for each strip allow 80,000 calls. Writing the four bytes one at a time would
      // take 320,000.
      EXPECT_LE(out->calls, 2u * strips) << "a patch went out byte by byte";
      out->release();

      test::TiffWalk walk = test::walk_tiff(memory.bytes());
      ASSERT_TRUE(walk.is_tiff);
      EXPECT_EQ(walk.big_endian, big);
      ASSERT_EQ(walk.pages.size(), 1u);
      const test::WalkedDirectory& page = walk.directories[walk.pages[0]];
      ASSERT_NE(page.find(273), nullptr);
      ASSERT_NE(page.find(279), nullptr);
      std::vector<uint64_t> offsets = page.find(273)->numbers(), counts = page.find(279)->numbers();
      ASSERT_EQ(offsets.size(), strips);
      ASSERT_EQ(counts.size(), strips);
      for (uint32_t i = 0; i < strips; ++i) {
        ASSERT_EQ(offsets[i], 0x10000000u + i * 3) << i;
        ASSERT_EQ(counts[i], 0x00ABCD00u + i) << i;
      }
      // The colour map and the resolution were not patched. Finding them intact shows that 80,000
      // patches stayed within the two strip arrays.
      ASSERT_NE(page.find(320), nullptr);
      std::vector<uint64_t> colours = page.find(320)->numbers();
      ASSERT_EQ(colours.size(), 48u);
      for (uint16_t i = 0; i < 48; ++i) EXPECT_EQ(colours[i], i * 1000u);
      ASSERT_NE(page.find(282), nullptr);
      // The expected bytes, 204 over 1, are the same for both files, so the walker gives a value
      // in big-endian order whatever the file uses.
      EXPECT_EQ(page.find(282)->value, (std::vector<uint8_t>{0, 0, 0, 204, 0, 0, 0, 1}));
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(TIFFDirectory, PatchesASavedDirectoryInItsByteOrder) {
  for (bool big : {false, true}) {
    CountingManager m;
    auto endian = big ? ZOT_TIFFImageFileHeader::big_endian : ZOT_TIFFImageFileHeader::little_endian;
    ZOT_TIFFAttributes a(&m);
    fill(a);
    // No header is written here, so the directory begins at offset 0, and that is where it is
    // loaded from below.
    MemoryOutput out(&m);
    ZOT_TIFFImageFileDirectory d(&m);
    ASSERT_TRUE(a.store(d));
    ASSERT_TRUE(d.save(out.get(), endian));
    // The end is noted because patches move about in the output. Each must return to where it
    // started, or whatever is written next would land in the middle of the directory.
    int64_t end = out->position();
    ASSERT_TRUE(d.put_strip_offset(out.get(), 4, 0x01020304));
    ASSERT_TRUE(d.put_strip_byte_count(out.get(), 0, 0x0A0B0C0D));
    ASSERT_TRUE(d.put_jpeg_interchange_format(out.get(), 0x11121314));
    ASSERT_TRUE(d.put_next_ifd_offset(out.get(), 0x21222324));
    EXPECT_EQ(out->position(), end);
    EXPECT_FALSE(d.put_strip_offset(out.get(), 5, 1));  // index equal to the number of strips
    EXPECT_EQ(held(m), 0x80020000u);
    EXPECT_STREQ(m.status().function(), "ZOT_TIFFImageFileDirectory::put_strip_offset()");
    m.reset();
    // Tag 700 is not in the directory, so there is no place to patch. The word differs from the
    // one for a strip index out of range.
    EXPECT_FALSE(d.put_value(out.get(), 700, 1));
    EXPECT_EQ(held(m), 0x80080000u);
    m.reset();

    MemoryInput s(&m, out.bytes());
    ZOT_TIFFImageFileDirectory loaded(&m);
    ASSERT_TRUE(loaded.load(s.get(), 0, endian, 0));
    ZOT_TIFFAttributes b(&m);
    ASSERT_TRUE(b.load(loaded));
    EXPECT_EQ(b.strip_offsets[4], 0x01020304u);
    // Strip 3 still holds 1000 + 3, so the patch of strip 4 did not spill into its neighbour.
    EXPECT_EQ(b.strip_offsets[3], 1003u);
    EXPECT_EQ(b.strip_byte_counts[0], 0x0A0B0C0Du);
    EXPECT_EQ(b.jpeg_interchange_format, 0x11121314u);
    // Nothing lies at this offset. With a skip count of 0, load only reads the link and does not
    // follow it.
    EXPECT_EQ(loaded.next_ifd_offset(), 0x21222324u);
  }
}

}  // namespace
}  // namespace zot

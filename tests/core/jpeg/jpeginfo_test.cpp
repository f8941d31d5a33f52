// The JPEG stream information and the tables of a tables-only stream: headers against libjpeg's, the
// colour a stream is taken as, APP segments and their flags, the queries the decode engine asks, and
// the failures of a load with their status words and where they leave the storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <framework/zot_inputstoragedecorator>

#include "core/jpeg/jpeginfo.h"
#include "core/jpeg/jpegregiststatus.h"
#include "framework/base/create.h"
#include "framework/io/bytearrayinputstorage.h"
#include "support/countingmanager.h"
#include "support/jpeg_fixtures.h"
#include "support/memorystorage.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Loads JPEG headers and tables-only streams held in memory and checks what the stream and table
// information report, without decoding a row. The streams come from libjpeg or cjpeg and are then
// changed by inserting segments, overwriting bytes or cutting the end, so that each case reaches
// one path of the load. Each load runs on a CountingManager, whose status names the code and the
// function that reported it. zot_jpeg_users() counts attached contexts, which shows whether a
// load, a reload or a refusal leaves the library attached as often as it should.
byte_vector encoded(int components, const std::vector<std::pair<int, int>>& sampling = {},
                    bool jfif = false) {
  libjpeg_encoding enc;
  enc.sampling = sampling;
  enc.jfif = jfif;
  return libjpeg_encode(test_picture(37, 21, components, 1), enc);
}

// The length is given because the payloads contain zero bytes, where a string length would stop:
// "JFIF\0" is 5 bytes here, but 4 to strlen.
byte_vector bytes_of(const char* text, size_t n) {
  return byte_vector(text, text + n);
}

// The stream with an APPn segment inserted after SOI.
byte_vector with_app(const byte_vector& stream, int marker, const byte_vector& payload) {
  // Offset 2 is just behind the two bytes of SOI, so when calls are nested the segment inserted
  // last comes first in the stream.
  return inserted(stream, 2, segment(marker, payload));
}

// What the stream declares goes before the page: JFIF makes it YCbCr and G3FAX ITU L*a*b* even on
// an RGB page. Without such a marker the page decides between RGB and YCbCr for three components,
// and between gray, reversed gray and L* for one. Four components are CMYK on either page tried.
TEST(JPEGInfo, ReadsTheHeaderAndTakesTheStreamsDeclaredColour) {
  byte_vector g3fax = bytes_of("G3FAX\0\x07\xCA\x00\xC8", 10);
  struct Case {
    const char* name;
    byte_vector stream;
    const ZOT_ColorType* page;
    const ZOT_ColorType* expected;
  };
  const std::vector<Case> cases = {
      {"JFIF YCbCr on an RGB page", encoded(3, {{2, 2}, {1, 1}, {1, 1}}, true), ZOT_ColorType::s_rgb(),
       ZOT_ColorType::ycbcr()},
      {"three components on an RGB page", encoded(3), ZOT_ColorType::s_rgb(), ZOT_ColorType::s_rgb()},
      {"three components on an Adobe RGB page", encoded(3), ZOT_ColorType::adobe_rgb(),
       ZOT_ColorType::s_rgb()},
      {"three components without a page colour", encoded(3), ZOT_ColorType::unknown(),
       ZOT_ColorType::ycbcr()},
      {"three components on a gray page", encoded(3), ZOT_ColorType::gray(), ZOT_ColorType::ycbcr()},
      {"G3FAX on an RGB page", with_app(encoded(3), 0xE1, g3fax), ZOT_ColorType::s_rgb(),
       ZOT_ColorType::itu_lab()},
      {"gray", encoded(1), ZOT_ColorType::gray(), ZOT_ColorType::gray()},
      {"gray on a reversed page", encoded(1), ZOT_ColorType::gray_reverse(), ZOT_ColorType::gray_reverse()},
      {"one component on an ITU L*a*b* page", encoded(1), ZOT_ColorType::itu_lab(), ZOT_ColorType::lstar()},
      {"one component on a YCbCr page", encoded(1), ZOT_ColorType::ycbcr(), ZOT_ColorType::gray()},
      {"four components", encoded(4), ZOT_ColorType::cmyk(), ZOT_ColorType::cmyk()},
      {"four components on an RGB page", encoded(4), ZOT_ColorType::s_rgb(), ZOT_ColorType::cmyk()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // libjpeg parses the same bytes, so width, height and component count are held against an
    // independent reading and not against constants.
    const auto oracle = libjpeg_read_header(k.stream);
    ASSERT_TRUE(oracle);
    CountingManager m;
    MemoryInput input(&m, k.stream);
    ZOT_JPEGInfo info(&m);
    ASSERT_TRUE(info.load(input.get(), k.page, nullptr, 0)) << status_text(m);
    // Beyond load() returning true, the status must be a plain success, so a warning raised on a
    // sound header would fail here.
    EXPECT_TRUE(m.status().code().is_success()) << status_text(m);
    EXPECT_TRUE(info.loaded());
    EXPECT_STREQ(info.format_key(), "jpeg");
    EXPECT_EQ(info.encode_type(), ZOT_EncodeType::jpeg());
    EXPECT_EQ(info.data_type(), ZOT_DataType::u_integer);
    EXPECT_EQ(info.width(), static_cast<uint32_t>(oracle->width));
    EXPECT_EQ(info.height(), static_cast<uint32_t>(oracle->height));
    EXPECT_EQ(info.samples_per_pixel(), oracle->components);
    EXPECT_EQ(info.bits_per_sample(), 8);
    EXPECT_EQ(info.color_type(), k.expected) << info.color_type()->name();
    EXPECT_TRUE(info.header()->is_valid());
    EXPECT_EQ(info.resolution().unit(), 1) << "densities are not copied";
  }
}

TEST(JPEGInfo, KeepsAPPSegmentsAndSetsTheirFlags) {
  const byte_vector plain = encoded(3);
  struct Case {
    const char* name;
    int marker;
    byte_vector payload;
    bool jfif, exif, g3fax, adobe;
  };
  // Cases stand on both sides of each minimum length: Exif 6 bytes, JFIF 5, G3FAX 10, Adobe 12.
  // Exif is known by its four letters alone, so "ExifXY" counts, while JFIF needs its zero and has
  // to be in APP0.
  const std::vector<Case> cases = {
      {"Exif of 6 bytes", 0xE1, bytes_of("Exif\0\0", 6), false, true, false, false},
      {"Exif of 5 bytes", 0xE1, bytes_of("Exif\0", 5), false, false, false, false},
      {"Exif with another fifth byte", 0xE1, bytes_of("ExifXY", 6), false, true, false, false},
      {"JFIF of 5 bytes", 0xE0, bytes_of("JFIF\0", 5), true, false, false, false},
      {"JFIF without its zero", 0xE0, bytes_of("JFIFX", 5), false, false, false, false},
      {"JFIF in APP1", 0xE1, bytes_of("JFIF\0", 5), false, false, false, false},
      {"G3FAX of 10 bytes", 0xE1, bytes_of("G3FAX\0\x07\xCA\x00\xC8", 10), false, false, true, false},
      {"G3FAX of 9 bytes", 0xE1, bytes_of("G3FAX\0\x07\xCA\x00", 9), false, false, false, false},
      {"Adobe of 12 bytes", 0xEE, bytes_of("Adobe\0\x64\0\0\0\0\x01", 12), false, false, false, true},
      {"Adobe of 11 bytes", 0xEE, bytes_of("Adobe\0\x64\0\0\0\0", 11), false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A second, unrelated segment after it: the flags look at every kept segment.
    const byte_vector stream = with_app(with_app(plain, 0xE5, bytes_of("other", 5)), k.marker, k.payload);
    CountingManager m;
    MemoryInput input(&m, stream);
    ZOT_JPEGInfo info(&m);
    ASSERT_TRUE(info.load(input.get(), ZOT_ColorType::s_rgb(), nullptr, 0)) << status_text(m);
    EXPECT_EQ(info.jfif, k.jfif);
    EXPECT_EQ(info.exif, k.exif);
    EXPECT_EQ(info.g3fax, k.g3fax);
    EXPECT_EQ(info.adobe, k.adobe);
    // Exactly two: encoded() asks for no JFIF segment, so the stream holds only the two inserted
    // here. They are kept in stream order, which puts the case's segment first and "other" second.
    ASSERT_EQ(info.app_segments.size(), 2u);
    EXPECT_EQ(info.app_segments[0].marker, k.marker);
    // The kept length is that of the payload, without the two bytes of the length field. It is
    // asserted first so that the memcmp below stays inside the kept bytes.
    ASSERT_EQ(info.app_segments[0].length, k.payload.size());
    EXPECT_EQ(std::memcmp(info.app_segments[0].data, k.payload.data(), k.payload.size()), 0);
    EXPECT_EQ(info.app_segments[1].marker, 0xE5);
  }
}

// Loading again replaces the context, the tables share and the APP segments.
TEST(JPEGInfo, ALoadReplacesTheLastOne) {
  const byte_vector first = with_app(encoded(3), 0xE1, bytes_of("Exif\0\0", 6));
  const byte_vector second = encoded(1);
  CountingManager m;
  MemoryInput a(&m, first), b(&m, second);
  ZOT_JPEGInfo info(&m);
  ASSERT_TRUE(info.load(a.get(), ZOT_ColorType::s_rgb(), nullptr, 0));
  EXPECT_TRUE(info.exif);
  EXPECT_EQ(zot_jpeg_users(), 1);
  // The same info is loaded again without being reset. The second stream has no APP segment, so
  // anything still set afterwards would come from the first.
  ASSERT_TRUE(info.load(b.get(), ZOT_ColorType::gray(), nullptr, 0));
  EXPECT_FALSE(info.exif);
  EXPECT_TRUE(info.app_segments.empty());
  EXPECT_EQ(info.samples_per_pixel(), 1);
  // Two users here would mean that the replaced context was still attached.
  EXPECT_EQ(zot_jpeg_users(), 1) << "the first context has ended";
}

TEST(JPEGInfo, AnswersTheEnginesQueries) {
  temp_dir dir;
  const jpeg_samples picture = test_picture(40, 30, 3, 2);
  const auto progressive = cjpeg_stream(dir.path(), picture, {"-progressive", "-sample", "2x2"});
  ASSERT_TRUE(progressive) << "cjpeg missing";
  libjpeg_encoding scans;
  scans.component_scans = true;
  struct Case {
    const char* name;
    byte_vector stream;
    jdl_sampling_code sampling;
    bool progressive, subimages, scalable;
  };
  // The sampling code holds one hex digit each for the horizontal and vertical factor of every
  // component: 2x2, 1x1, 1x1 is 0x221111. Gray reads 0x111111, the same as three components of
  // 1x1, so the code does not tell the component count. Nor does it settle scaling: the stream
  // with one scan per component has that code as well and is not scalable.
  const std::vector<Case> cases = {
      {"4:2:0", encoded(3, {{2, 2}, {1, 1}, {1, 1}}), 0x221111, false, false, true},
      {"4:1:1", encoded(3, {{4, 1}, {1, 1}, {1, 1}}), 0x411111, false, false, true},
      {"1x2", encoded(3, {{1, 2}, {1, 1}, {1, 1}}), 0x121111, false, false, false},
      {"gray", encoded(1), 0x111111, false, false, true},
      {"CMYK", encoded(4), 0x11111111, false, false, false},
      {"progressive 4:2:0", *progressive, 0x221111, true, false, false},
      {"one scan per component", libjpeg_encode(picture, scans), 0x111111, false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CountingManager m;
    MemoryInput input(&m, k.stream);
    ZOT_JPEGInfo info(&m);
    ASSERT_TRUE(info.load(input.get(), ZOT_ColorType::unknown(), nullptr, 0)) << status_text(m);
    EXPECT_EQ(info.sampling_code(), k.sampling);
    EXPECT_EQ(info.is_progressive(), k.progressive);
    EXPECT_EQ(info.has_subimages(), k.subimages);
    EXPECT_EQ(info.is_scalable(), k.scalable);
    EXPECT_FALSE(info.is_lossless());
  }
  CountingManager m;
  // Never loaded, so there is no context to ask. The queries must still answer, with 0x211111 for
  // the sampling and false for the rest.
  ZOT_JPEGInfo never(&m);
  EXPECT_EQ(never.sampling_code(), 0x211111);
  EXPECT_FALSE(never.is_lossless() || never.is_progressive() || never.has_subimages() || never.is_scalable());
}

// A storage whose size is reported as 3 GiB: more than the library's 32-bit positions reach.
class HugeStorage final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;
  // 3 << 30 is 3221225472, above the 2147483647 a signed 32-bit position can hold. The operand is
  // made 64 bits wide before the shift, which would overflow an int.
  int64_t size() override { return int64_t{3} << 30; }
};

TEST(JPEGInfo, FailedLoadsReportAndLeaveTheStorageWhereTheyBegan) {
  const byte_vector good = encoded(3);
  byte_vector no_width = good;
  const size_t sof = find_marker(no_width, 0xC0);
  // From the marker the frame header runs: marker 2 bytes, length 2, precision 1, height 2, then
  // width. The width is therefore at offsets 7 and 8.
  no_width[sof + 7] = 0;
  no_width[sof + 8] = 0;
  byte_vector not_jpeg = good;
  not_jpeg[1] = 0x00;
  struct Case {
    const char* name;
    byte_vector stream;
    uint32_t status;
    const char* where;
    bool moved_back;
  };
  // The three failures found while reading the header put the storage back. Width 0 is a header
  // that can be read and is refused afterwards by load() itself, when the storage has moved on.
  // The cut at sof + 6 leaves only the first of the two height bytes.
  const std::vector<Case> cases = {
      {"no start of image", not_jpeg, 0x80400000, "ZOT_JPEGInfoInternal::get_jpeginfo()", true},
      {"cut in the frame header",
       byte_vector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sof + 6)), 0x80400000,
       "ZOT_JPEGInfoInternal::get_jpeginfo()", true},
      {"two components", encoded(2), 0x80200000, "ZOT_JPEGInfoInternal::get_jpeginfo()", true},
      {"width 0", no_width, 0x80200000, "ZOT_JPEGInfo::load()", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CountingManager m;
    // The stream starts after other bytes, where the storage stands when the load begins.
    byte_vector file(7 + k.stream.size(), 0x55);
    std::copy(k.stream.begin(), k.stream.end(), file.begin() + 7);
    MemoryInput input(&m, file);
    ASSERT_TRUE(input->seek(7));
    ZOT_JPEGInfo info(&m);
    EXPECT_FALSE(info.load(input.get(), ZOT_ColorType::s_rgb(), nullptr, 0));
    EXPECT_EQ(static_cast<uint32_t>(m.status().code()), k.status) << status_text(m);
    EXPECT_STREQ(m.status().function(), k.where);
    EXPECT_FALSE(info.loaded());
    // Comparing the two booleans checks both ways: a case marked false must also not end at 7.
    EXPECT_EQ(input->position() == 7, k.moved_back) << input->position();
  }
  {
    CountingManager m;
    ZOT_JPEGInfo info(&m);
    EXPECT_FALSE(info.load(nullptr, ZOT_ColorType::s_rgb(), nullptr, 0));
    EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x80800000u);
    EXPECT_STREQ(m.status().function(), "ZOT_JPEGInfo::load()");
    // A null storage is refused before an internal object is made, so there is nothing to detach
    // and the count stays at 0.
    EXPECT_TRUE(info.internal().empty());
    EXPECT_EQ(zot_jpeg_users(), 0);
  }
  {
    CountingManager m;
    MemoryInput input(&m, good);
    // The wrapped stream is a good one, so the reported size alone is the reason for the refusal.
    auto* huge = create<HugeStorage>(&m, input.get());
    ASSERT_NE(huge, nullptr);
    ZOT_JPEGInfo info(&m);
    EXPECT_FALSE(info.load(huge, ZOT_ColorType::s_rgb(), nullptr, 0));
    EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x81000000u);
    EXPECT_STREQ(m.status().function(), "ZOT_JPEGInfoInternal::get_jpeginfo()");
    huge->release();
  }
  EXPECT_EQ(zot_jpeg_users(), 0);
}

// An internal object refused before it attached must not detach when it ends: a failing request would
// otherwise take the library away from another one still decoding.
TEST(JPEGInfo, AnInternalThatNeverAttachedNeverDetaches) {
  const byte_vector stream = encoded(1);
  CountingManager other;
  MemoryInput input(&other, stream);
  ZOT_JPEGInfo decoding(&other);
  // This load stays alive through the whole test. Its single user is what the refused objects
  // below must leave alone.
  ASSERT_TRUE(decoding.load(input.get(), ZOT_ColorType::gray(), nullptr, 0));
  ASSERT_EQ(zot_jpeg_users(), 1);
  struct Case {
    const char* name;
    bool table;
    const char* where;
  };
  for (const Case& k : {Case{"stream", false, "ZOT_JPEGInfoInternal::initiate()"},
                        Case{"tables", true, "ZOT_JPEGTableInfoInternal::initiate()"}}) {
    SCOPED_TRACE(k.name);
    CountingManager m;
    // The null storage makes initiate() refuse the object before it attaches; the creator then
    // returns null and the object has already ended.
    const bool created =
        k.table ? create_jpeg_table_info_internal(&m, nullptr) != nullptr
                : create_jpeg_info_internal(&m, nullptr, ZOT_ColorType::gray(), {}, 0) != nullptr;
    EXPECT_FALSE(created);
    EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x80800000u);
    EXPECT_STREQ(m.status().function(), k.where);
    // One detach too many would show as 0 here while the other request still holds its context.
    EXPECT_EQ(zot_jpeg_users(), 1);
  }
}

// A reserved marker is passed over with a warning; the stream still loads.
TEST(JPEGInfo, AWarningOfTheHeaderIsReportedAndTheLoadGoesOn) {
  const byte_vector good = encoded(1);
  // The six bytes are a segment of their own, placed before the frame header: marker FF 02, a
  // length of 4 that counts its own two bytes, and two bytes of payload. Skipping it by its length
  // leads straight to SOF0.
  const byte_vector stream = inserted(good, find_marker(good, 0xC0), {0xFF, 0x02, 0x00, 0x04, 0x00, 0x00});
  CountingManager m;
  MemoryInput input(&m, stream);
  ZOT_JPEGInfo info(&m);
  ASSERT_TRUE(info.load(input.get(), ZOT_ColorType::gray(), nullptr, 0));
  // Warnings such as 0x41000000 have the top bit clear, where the errors in these tests start at
  // 0x80000000. That is how a status can be set while load() returns true.
  EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x41000000u);
  EXPECT_STREQ(m.status().function(), "ZOT_JPEGInfoInternal::get_jpeginfo()");
}

TEST(JPEGTableInfo, LoadsTablesOnlyStreamsAndSharesThem) {
  const split_stream split = split_tables(encoded(3, {{2, 2}, {1, 1}, {1, 1}}));
  CountingManager m;
  {
    MemoryInput input(&m, split.tables);
    ZOT_JPEGTableInfo tables(&m);
    ASSERT_TRUE(tables.load(input.get())) << status_text(m);
    EXPECT_TRUE(m.status().code().is_success()) << status_text(m);
    EXPECT_EQ(input->position(), static_cast<int64_t>(split.tables.size())) << "read up to its end";
    ZOT_JPEGTableInfo copy(&m);
    EXPECT_TRUE(copy.assign(tables));
    // Assigning an object to itself must neither drop its share nor add one; the count of 2 below,
    // for tables and copy, would show either.
    EXPECT_TRUE(copy.assign(copy));
    EXPECT_EQ(tables.handle().use_count(), 2);
    EXPECT_EQ(copy.handle().object, tables.handle().object);

    MemoryInput strip(&m, split.abbreviated);
    ZOT_JPEGInfo info(&m);
    // The copy is handed over, not the original, and the info must still end up with the very same
    // table object.
    ASSERT_TRUE(info.load(strip.get(), ZOT_ColorType::ycbcr(), &copy, 0)) << status_text(m);
    EXPECT_EQ(info.table_info().handle().object, tables.handle().object);
    // The four shares are those of tables, copy, the info and the info's context.
    EXPECT_EQ(tables.handle().use_count(), 4) << "the info and its context hold a share each";
  }
  // All holders ended with the block above, before the manager finishes, so the contexts go with
  // their last share and do not wait for the request to end.
  EXPECT_EQ(zot_jpeg_users(), 0);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(JPEGTableInfo, FailsOnWhatIsNoJPEGAtAll) {
  byte_vector not_jpeg = split_tables(encoded(1)).tables;
  // FF D8 becomes FF D9, so the first marker is an end of image where a start is required.
  not_jpeg[1] = 0xD9;
  struct Case {
    const char* name;
    bool storage;
    uint32_t status;
    const char* where;
  };
  for (const Case& k : {Case{"no start of image", true, 0x80400000, "ZOT_JPEGTableInfoInternal::initiate()"},
                        Case{"no storage", false, 0x80800000, "ZOT_JPEGTableInfo::load()"}}) {
    SCOPED_TRACE(k.name);
    CountingManager m;
    MemoryInput input(&m, not_jpeg);
    ZOT_JPEGTableInfo tables(&m);
    EXPECT_FALSE(tables.load(k.storage ? input.get() : nullptr));
    EXPECT_EQ(static_cast<uint32_t>(m.status().code()), k.status);
    EXPECT_STREQ(m.status().function(), k.where);
    EXPECT_TRUE(tables.empty());
    // Position 0 is where the storage stood before, whether the load went back after reading or,
    // in the null case, never touched it.
    EXPECT_EQ(input->position(), 0);
    EXPECT_EQ(zot_jpeg_users(), 0);
  }
}

// A JPEGTables field cut short is read as far as it goes, from the byte-array storage the TIFF reader
// reads it with (which reports a read at its end as an input failure of its own), and is no input
// failure: without its EOI the tables are complete and the strip loads; cut inside a table, the strip
// whose scan needs that table is refused as the format fault it is.
TEST(JPEGTableInfo, ATablesStreamCutShortKeepsWhatItHas) {
  const split_stream split = split_tables(encoded(1));
  struct Case {
    const char* name;
    size_t cut;
    bool strip_loads;
  };
  // Cutting 2 bytes removes just the EOI marker. Cutting 20 removes the EOI and 18 bytes more,
  // which reach into the table before it.
  for (const Case& k : {Case{"without EOI", 2, true}, Case{"inside the last table", 20, false}}) {
    SCOPED_TRACE(k.name);
    const byte_vector cut(split.tables.begin(), split.tables.end() - static_cast<std::ptrdiff_t>(k.cut));
    CountingManager m;
    auto* bytes = ZOT_ByteArrayInputStorage::create(&m, cut.data(), static_cast<int64_t>(cut.size()));
    ASSERT_NE(bytes, nullptr);
    ZOT_JPEGTableInfo tables(&m);
    EXPECT_TRUE(tables.load(bytes));
    // The byte storage is let go before the strip is loaded, so the strip can get its tables only
    // from what the table info kept.
    bytes->release();
    // Checked before the strip is loaded, so that a report found further down can only have come
    // from the strip and not from the shortened tables.
    EXPECT_TRUE(m.status().code().is_success()) << status_text(m);
    MemoryInput strip(&m, split.abbreviated);
    ZOT_JPEGInfo info(&m);
    // Both table loads succeed; a missing table shows only here, when the strip's scan asks for
    // it.
    EXPECT_EQ(info.load(strip.get(), ZOT_ColorType::gray(), &tables, 0), k.strip_loads);
    if (!k.strip_loads) {
      EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x80200000u) << status_text(m);
      EXPECT_STREQ(m.status().function(), "ZOT_JPEGInfoInternal::get_jpeginfo()");
    }
  }
}

}  // namespace
}  // namespace zot::test

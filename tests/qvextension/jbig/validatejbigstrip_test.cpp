// JBIG streams from pbmtojbg wrapped in TIFF-FX pages (Compression 9, written by the tests' TIFF
// writer): the page check reads their header from the file, bit-reversed for FillOrder 2, and the
// strip decodes through the engine to what jbgtopbm gives. A stream the file cuts short passes the
// check with a warning, as damaged data for its decoder to report.
#include <gtest/gtest.h>

#include "framework/io/bytearrayinputstorage.h"
#include "jbig_stream.h"
#include "qvextension/jbig/decodejbig.h"
#include "qvextension/jbig/validatejbigstrip.h"
#include "support/bilevel_pattern.h"
#include "support/strip_check.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// A TIFF-FX page of one strip holding the stream (bit-reversed with FillOrder 2).
byte_vector tifffx_page(const bytes& stream, uint32_t width, uint32_t height, uint16_t fill_order = 1) {
  tiff_page_spec spec;
  spec.width = width;
  spec.height = height;
  spec.bits = 1;
  spec.photometric = 0;
  spec.compression = 9;
  spec.fill_order = fill_order;
  return write_tiff_page(spec, {fill_order == 2 ? bits_reversed(stream) : stream});
}

struct checked {
  bool ok = false;
  int32_t status = 0;
  std::string function;
  int64_t position = 0;
};

// Checks the page of `file` as the TIFF-FX information does, from a storage standing at byte 3; the strip at
// `offset` of `count` bytes where given, else where the page's directory places it.
checked check(const byte_vector& file, uint32_t width, uint32_t height, int64_t offset = -1,
              int64_t count = -1) {
  const auto layout = read_strip_layout(file);
  EXPECT_TRUE(layout);
  if (!layout) return {};
  CountingManager m;
  checked r;
  ZOT_ByteArrayInputStorage* storage =
      ZOT_ByteArrayInputStorage::create(&m, file.data(), static_cast<int64_t>(file.size()));
  storage->seek(3);
  r.ok = validate_jbig_strip(&m, storage, offset >= 0 ? static_cast<uint32_t>(offset) : layout->offsets[0],
                             count >= 0 ? static_cast<uint32_t>(count) : layout->counts[0],
                             layout->page.fill_order == 2, width, height);
  r.position = storage->position();
  storage->release();
  r.status = m.status().code().value();
  r.function = m.status().function();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return r;
}

class JbigTiffFxPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_available("pbmtojbg") || !tool_available("jbgtopbm"))
      GTEST_SKIP() << "jbigkit-bin is not installed";
  }
  temp_dir dir;
};

TEST_F(JbigTiffFxPage, PagesPassTheCheckAndDecodeLikeJbgtopbm) {
  const bilevel_image image = text_like_page(1728, 300, 8);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } streams[] = {
      {"t85_profile", {"-f"}},
      {"two_line_several_stripes_resets", {"-q", "-p", "72", "-s", "40", "-r"}},
      {"adaptive_template_moves", {"-q", "-p", "8", "-m", "127", "-s", "64"}},
  };
  for (const auto& s : streams) {
    const auto stream = encode_pbm(dir.path(), "pbmtojbg", s.args, image);
    ASSERT_TRUE(stream);
    const auto reference = decode_with_jbgtopbm(dir.path(), *stream);
    ASSERT_TRUE(reference);
    for (const uint16_t fill_order : {1, 2}) {
      SCOPED_TRACE(std::string(s.name) + ", FillOrder " + std::to_string(fill_order));
      const byte_vector file = tifffx_page(*stream, 1728, 300, fill_order);
      const checked c = check(file, 1728, 300);
      EXPECT_TRUE(c.ok) << c.function;
      EXPECT_EQ(c.status, 0) << c.function;
      EXPECT_EQ(c.position, 3) << "the file's position is kept";
      // The strip as the reader hands it to the engine: bit order restored for FillOrder 2.
      const auto layout = read_strip_layout(file);
      byte_vector strip = strip_bytes(file, *layout, 0);
      if (fill_order == 2) strip = bits_reversed(strip);
      const chain_result r = decode_through<ZOT_DecodeJBIG>(layout->page, 300, strip, ZOT_EncodeType::jbig());
      EXPECT_EQ(r.status, 0) << r.status_text;
      EXPECT_TRUE(r.bytes == reference->bits);
    }
  }
}

TEST_F(JbigTiffFxPage, PagesTheStreamDoesNotDescribe) {
  const bilevel_image image = text_like_page(400, 120, 3);
  const auto stream = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "40"}, image);
  gray_image g;
  g.width = 400;
  g.height = 120;
  g.maxval = 15;
  g.samples.assign(400 * 120, 9);
  const auto planes = encode_pgm(dir.path(), {"-q", "-p", "8"}, g);
  ASSERT_TRUE(stream && planes);
  bytes damaged = *stream;
  damaged[2] = 0;  // no planes
  const int32_t invalid = ZOT_StatusCode::error_invalid_attribute;
  const struct {
    const char* name;
    byte_vector file;
    uint32_t width, height;
    int64_t offset;
    bool ok;
    int32_t status;
    const char* function;
  } cases[] = {
      {"other_width", tifffx_page(*stream, 401, 120), 401, 120, -1, false, invalid,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image does not fit the page."},
      {"four_planes", tifffx_page(*planes, 400, 120), 400, 120, -1, false, invalid,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image does not fit the page."},
      {"other_height", tifffx_page(*stream, 400, 121), 400, 121, -1, true,
       ZOT_StatusCode::warning_invalid_attribute,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image and the page differ in height."},
      {"header_not_valid", tifffx_page(damaged, 400, 120), 400, 120, -1, false, invalid,
       "ZOT_JBIGInfo::load()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const checked r = check(c.file, c.width, c.height, c.offset);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status) << r.function;
    EXPECT_EQ(r.function, c.function);
    EXPECT_EQ(r.position, 3);
  }
  // A FillOrder 2 page whose strip was not reversed is not a JBIG stream when read reversed.
  tiff_page_spec spec;
  spec.width = 400;
  spec.height = 120;
  spec.bits = 1;
  spec.compression = 9;
  spec.fill_order = 2;
  const checked wrong = check(write_tiff_page(spec, {*stream}), 400, 120);
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.function, "ZOT_JBIGInfo::load()");
}

// Streams that end early (inside the header, or inside the stripes of a stream of one stripe or of
// several), hold a marker no stripe may hold, or start past the end of the file: jbgtopbm refuses each,
// and the check lets the page load with a warning of damaged data, so that its reading answers for it.
// A header whose fields it does read must still describe the page. A stream whose strip count ends it
// early is read no further than that count, whatever bytes follow it in the file (here a whole stream,
// whose header would give the cut one a height of 0, or the bytes of another width).
TEST_F(JbigTiffFxPage, CutStreamsPassWithAWarningOfDamagedData) {
  const bilevel_image image = text_like_page(400, 120, 4);
  const auto one_stripe = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "120"}, image);
  const auto stripes = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "16"}, image);
  ASSERT_TRUE(one_stripe && stripes);
  const bytes& s = *stripes;
  auto first = [](const bytes& b, std::size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };
  bytes stray = s;
  stray.insert(stray.begin() + 40, {0xFF, 0x04});  // an ABORT marker inside the first stripe's data
  const int32_t damaged = ZOT_StatusCode::warning_corrupt_data;
  const struct {
    const char* name;
    bytes stream;
    uint16_t fill_order;
    uint32_t width;
    int64_t past_end;  // the strip's offset this far past the end of the file
    bool ok;
    int32_t status;
    const char* function;
    bool counted = false;  // the strip's count is the stream's length, and the whole stream follows it
  } cases[] = {
      {"no_byte_of_the_stream",
       {},
       1,
       400,
       0,
       true,
       damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"header_cut_inside_yd", first(s, 10), 1, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"header_cut_inside_yd_fill_order_2", first(s, 10), 2, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"one_stripe_cut_at_60_percent", first(*one_stripe, one_stripe->size() * 6 / 10), 1, 400, 0, true,
       damaged, "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"stripes_cut_at_60_percent", first(s, s.size() * 6 / 10), 1, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"stripes_cut_at_60_percent_fill_order_2", first(s, s.size() * 6 / 10), 2, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"stray_marker_in_a_stripe", stray, 1, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged."},
      {"strip_beyond_the_file", s, 1, 400, 1000, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the strip starts past the end of the file."},
      {"other_width_cut_at_60_percent", first(s, s.size() * 6 / 10), 1, 401, 0, false,
       ZOT_StatusCode::error_invalid_attribute,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG image does not fit the page."},
      {"header_cut_inside_yd_counted", first(s, 10), 1, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged.", true},
      {"header_cut_inside_xd_counted_fill_order_2", first(s, 6), 2, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged.", true},
      {"stripes_cut_at_60_percent_counted", first(s, s.size() * 6 / 10), 1, 400, 0, true, damaged,
       "ZOT_TIFFFXInfo::validate_jbig() - the JBIG stream ends early or is damaged.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.past_end == 0) {
      EXPECT_FALSE(decode_with_jbgtopbm(dir.path(), c.stream).has_value()) << "jbgtopbm reads it";
    }
    // The stream ends the file, after the page's directory.
    byte_vector file = tifffx_page(s, c.width, 120, c.fill_order);
    const auto offset = static_cast<int64_t>(file.size()) + c.past_end;
    if (c.past_end == 0) {
      bytes stored = c.stream;
      if (c.counted) stored.insert(stored.end(), s.begin(), s.end());
      if (c.fill_order == 2) stored = bits_reversed(stored);
      file.insert(file.end(), stored.begin(), stored.end());
    }
    const checked r =
        check(file, c.width, 120, offset, c.counted ? static_cast<int64_t>(c.stream.size()) : -1);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status) << r.function;
    EXPECT_EQ(r.function, c.function);
    EXPECT_EQ(r.position, 3);
  }
}

}  // namespace
}  // namespace zot::test

// JPEG pages through the TIFF reader: tiffcp's new-style pages (YCbCr 2x2, RGB, gray) with their
// JPEGTables, old-style pages as one interchange stream and as separately coded strips, and the
// refusals of strips the JPEG decoder does not take. Rows are compared with libjpeg's decoding of the
// same streams in the stream's colour space.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tiffpage.h"

namespace zot::test {
namespace {

jpeg_samples samples_of(const PageRead& r) {
  return {static_cast<int>(r.width), static_cast<int>(r.height), r.samples, r.raw};
}

// A gray Compression 7 page of one strip holding `stream`, without JPEGTables.
byte_vector gray_jpeg_page(const byte_vector& stream, uint32_t width, uint32_t height) {
  TiffBytes t;
  const uint32_t at = t.data(stream);
  t.ifd();
  t.entry(256, 4, {width}).entry(257, 4, {height}).entry(258, 3, {8}).entry(259, 3, {7}).entry(262, 3, {1});
  t.entry(273, 4, {at}).entry(277, 3, {1}).entry(278, 4, {height}).entry(279, 4, {stream.size()});
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1});
  return t.bytes();
}

// libjpeg's rows of every strip one after the other.
std::optional<jpeg_samples> joined_oracle(const tiff_jpeg_page& page) {
  jpeg_samples all;
  for (const byte_vector& strip : page.strips) {
    const auto rows = libjpeg_decode(strip, 1, &page.tables);
    if (!rows) return std::nullopt;
    all.width = rows->width;
    all.components = rows->components;
    all.height += rows->height;
    all.samples.insert(all.samples.end(), rows->samples.begin(), rows->samples.end());
  }
  return all;
}

TEST(ReadTIFFJPEG, TiffcpPagesDecodeLikeLibjpeg) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff tools missing";
  struct Case {
    const char* name;
    int components;
    const char* compression;
    const char* colour;
  };
  const std::vector<Case> cases = {
      {"YCbCr 2x2", 3, "jpeg", "ycbcr"},
      {"RGB", 3, "jpeg:r", "s_rgb"},
      {"gray", 1, "jpeg", "gray"},
      {"YCbCr 2x2 at quality 30", 3, "jpeg:30", "ycbcr"},
  };
  temp_dir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto page =
        tiffcp_jpeg_page(dir.path(), test_picture(150, 100, k.components, 7), 32, k.compression);
    ASSERT_TRUE(page);
    const auto oracle = joined_oracle(*page);
    ASSERT_TRUE(oracle);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, page->file));
    const PageRead r = read_tiff_page(path, 0, false);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_FALSE(r.status < 0) << r.where;
    EXPECT_EQ(r.colour, k.colour);
    EXPECT_EQ(r.width, 150u);
    EXPECT_EQ(r.height, 100u);
    EXPECT_TRUE(within_decoder_tolerance(samples_of(r), *oracle));
  }
}

// The same cjpeg stream (restart markers after every MCU row) as one interchange stream and as strips
// coded one by one; restart markers do not change the coefficients, so libjpeg's decoding of the stream
// is the oracle of both.
TEST(ReadTIFFJPEG, OldStylePagesDecodeInBothForms) {
  temp_dir dir;
  struct Case {
    const char* name;
    int components;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"YCbCr 2x2", 3, {"-restart", "1", "-sample", "2x2"}},
      {"YCbCr 2x1", 3, {"-restart", "1", "-sample", "2x1"}},
      {"YCbCr 1x1", 3, {"-restart", "1", "-sample", "1x1"}},
      {"gray", 1, {"-restart", "1"}},
  };
  for (const Case& k : cases) {
    const auto stream = cjpeg_stream(dir.path(), test_picture(101, 75, k.components, 4), k.options);
    if (!stream) GTEST_SKIP() << "cjpeg missing";
    const auto oracle = libjpeg_decode(*stream);
    ASSERT_TRUE(oracle);
    for (old_jpeg_form form : {old_jpeg_form::whole_stream, old_jpeg_form::separate_strips}) {
      SCOPED_TRACE(std::string(k.name) + (form == old_jpeg_form::whole_stream ? ", whole" : ", strips"));
      const std::string path = dir.file("old.tif");
      ASSERT_TRUE(write_file_bytes(path, old_style_jpeg_tiff(*stream, form)));
      const PageRead r = read_tiff_page(path, 0, false);
      ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
      EXPECT_FALSE(r.status < 0) << r.where;
      EXPECT_EQ(r.colour, k.components == 3 ? "ycbcr" : "gray");
      EXPECT_TRUE(within_decoder_tolerance(samples_of(r), *oracle));
    }
  }
}

TEST(ReadTIFFJPEG, TheCorpusOldStylePageDecodesLikeLibjpeg) {
  const std::string path = ZOT_CORPUS_DIR "/pillow/old-style-jpeg-compression.tif";
  const auto file = read_file_bytes(path);
  ASSERT_TRUE(file) << path;
  // JPEGInterchangeFormat 768: the stream is the page's one strip, from there to the end of its count.
  const byte_vector stream(file->begin() + 768, file->begin() + 768 + 212992);
  const auto oracle = libjpeg_decode(stream);
  ASSERT_TRUE(oracle);
  const PageRead r = read_tiff_page(path, 0, false);
  ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
  EXPECT_EQ(r.colour, "ycbcr");
  EXPECT_TRUE(within_decoder_tolerance(samples_of(r), *oracle));
}

// One-strip Compression 7 pages whose strip the JPEG side refuses, with its status word and text.
TEST(ReadTIFFJPEG, StripsTheDecoderDoesNotTakeAreRefusedWithTheirStatusWords) {
  libjpeg_encoding enc;
  const byte_vector baseline = libjpeg_encode(test_picture(16, 16, 1, 3), enc);
  struct Case {
    const char* name;
    byte_vector strip;
    bool built;
    uint32_t status;
    const char* where;
  };
  const std::vector<Case> cases = {
      {"no JPEG stream", byte_vector(400, 0x55), false, 0x80400000, "ZOT_JPEGInfoInternal::get_jpeginfo()"},
      {"12-bit extended frame", with_frame(baseline, 0xC1, 12), false, 0x81000000,
       "ZOT_DecodeJPEGEngine::initiate()"},
      {"8-bit extended frame", with_frame(baseline, 0xC1), true, 0x81000000,
       "ZOT_JPEGInfoInternal::execute()"},
      {"two components", libjpeg_encode(test_picture(16, 16, 2, 3), enc), false, 0x80200000,
       "ZOT_JPEGInfoInternal::get_jpeginfo()"},
  };
  temp_dir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file("refused.tif");
    ASSERT_TRUE(write_file_bytes(path, gray_jpeg_page(k.strip, 16, 16)));
    const PageRead r = read_tiff_page(path, 0, false);
    ASSERT_TRUE(r.loaded) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.built, k.built);
    EXPECT_FALSE(r.pulled);
    EXPECT_EQ(static_cast<uint32_t>(r.status), k.status) << std::hex << r.status;
    EXPECT_EQ(r.where, k.where);
  }
}

// A strip coded with more rows than the page gives it (some writers code a last strip as high as the
// others): the page has its own height and those rows are the stream's first ones.
TEST(ReadTIFFJPEG, AStripCodedWithMoreRowsThanItHoldsGivesOnlyItsRows) {
  libjpeg_encoding enc;
  const byte_vector stream = libjpeg_encode(test_picture(64, 40, 1, 5), enc);
  const auto oracle = libjpeg_decode(stream);
  ASSERT_TRUE(oracle);
  jpeg_samples expected = *oracle;
  expected.height = 37;
  expected.samples.resize(64u * 37);
  temp_dir dir;
  const std::string path = dir.file("taller.tif");
  ASSERT_TRUE(write_file_bytes(path, gray_jpeg_page(stream, 64, 37)));
  const PageRead r = read_tiff_page(path, 0, true);
  ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
  EXPECT_EQ(r.height, 37u);
  EXPECT_TRUE(within_decoder_tolerance(samples_of(r), expected));
  EXPECT_FALSE(r.bmp.empty());
}

// The frame's samples at the top left of a page of width x height; what the frame does not reach is at
// the JPEG decoder's fill value 128.
jpeg_samples filled_to(const jpeg_samples& frame, int width, int height) {
  jpeg_samples page{width, height, frame.components,
                    std::vector<uint8_t>(static_cast<size_t>(width) * height * frame.components, 128)};
  for (int y = 0; y < std::min(height, frame.height); ++y) {
    const int n = std::min(width, frame.width) * frame.components;
    std::copy(frame.at(0, y), frame.at(0, y) + n,
              page.samples.begin() + static_cast<ptrdiff_t>(y) * width * frame.components);
  }
  return page;
}

// Strips whose frame covers less than the strip (a writer's fault, or a page whose RowsPerStrip was lost,
// so that one strip stands for several frames): baseline, progressive and lossless Compression 7 frames
// with fewer rows or columns than the page. The page keeps its size: the frame's samples, the rest at the
// decoder's fill value, with the warning of data that ends early. An old-style page whose interchange
// stream holds fewer rows than the page is refused instead: its strips may be laid out in more than one
// way, and rows its data does not fill are never shown.
TEST(ReadTIFFJPEG, AStripWhoseFrameCoversLessThanTheStripIsFilledToItsSize) {
  temp_dir dir;
  const jpeg_samples picture = test_picture(48, 24, 1, 5);
  const byte_vector baseline = libjpeg_encode(picture, libjpeg_encoding{});
  const auto progressive = jpegtran_stream(dir.path(), baseline, {"-progressive"});
  ASSERT_TRUE(progressive) << "jpegtran missing";
  const auto lossless = dcmtk_stream(dir.path(), picture, {"+el", "+sv", "1"});
  ASSERT_TRUE(lossless) << "dcmtk missing";
  byte_vector old_style = old_style_jpeg_tiff(baseline, old_jpeg_form::whole_stream);
  ASSERT_TRUE(set_field_value(old_style, 257, 0, 40));
  set_field_value(old_style, 278, 0, 40);  // when the page states its one strip's rows
  const struct {
    const char* name;
    byte_vector file;
    const byte_vector& stream;
    int width, height;
  } cases[] = {
      {"baseline, fewer rows", gray_jpeg_page(baseline, 48, 40), baseline, 48, 40},
      {"baseline, narrower", gray_jpeg_page(baseline, 64, 24), baseline, 64, 24},
      {"progressive, fewer rows and narrower", gray_jpeg_page(*progressive, 64, 40), *progressive, 64, 40},
      {"lossless, fewer rows", gray_jpeg_page(*lossless, 48, 40), *lossless, 48, 40},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Lossless frames decode to the picture itself.
    const auto frame =
        &k.stream == &*lossless ? std::optional<jpeg_samples>(picture) : libjpeg_decode(k.stream);
    ASSERT_TRUE(frame);
    const std::string path = dir.file("short.tif");
    ASSERT_TRUE(write_file_bytes(path, k.file));
    const PageRead r = read_tiff_page(path, 0, true);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.width, static_cast<uint32_t>(k.width));
    EXPECT_EQ(r.height, static_cast<uint32_t>(k.height));
    EXPECT_EQ(static_cast<uint32_t>(r.status), 0x40400000u) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.where.rfind("ZOT_ReadTIFF::decode_strip()", 0), 0u) << r.where;
    EXPECT_TRUE(within_decoder_tolerance(samples_of(r), filled_to(*frame, k.width, k.height)));
    EXPECT_FALSE(r.bmp.empty());
  }
  const std::string path = dir.file("old-style.tif");
  ASSERT_TRUE(write_file_bytes(path, old_style));
  const PageRead r = read_tiff_page(path, 0, true);
  EXPECT_FALSE(r.pulled);
  EXPECT_EQ(static_cast<uint32_t>(r.status), 0x80400000u) << std::hex << r.status << " " << r.where;
}

// A gray Compression 7 page of `height` rows whose strips hold `streams`, without RowsPerStrip (so the
// page declares one strip of all its rows) and without JPEGTables.
byte_vector gray_jpeg_strips_page(const std::vector<byte_vector>& streams, uint32_t width, uint32_t height) {
  TiffBytes t;
  std::vector<uint64_t> offsets, counts;
  for (const byte_vector& stream : streams) {
    offsets.push_back(t.data(stream));
    counts.push_back(stream.size());
  }
  t.ifd();
  t.entry(256, 4, {width}).entry(257, 4, {height}).entry(258, 3, {8}).entry(259, 3, {7}).entry(262, 3, {1});
  t.entry(273, 4, offsets).entry(277, 3, {1}).entry(279, 4, counts);
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1});
  return t.bytes();
}

// Pages that declare one strip while they store several: each stored strip's frame gives its own rows,
// one below the other, while the frames have the page's width; a frame reaching past the page is cut,
// and the rows no frame gives are at the decoder's fill value. Baseline, progressive and lossless frames.
TEST(ReadTIFFJPEG, APageDeclaringOneStripTakesTheRowsOfEveryStoredFrame) {
  temp_dir dir;
  const jpeg_samples top = test_picture(48, 16, 1, 7), middle = test_picture(48, 16, 1, 8),
                     bottom = test_picture(48, 24, 1, 9), narrow = test_picture(32, 16, 1, 10);
  auto baseline = [](const jpeg_samples& p) { return libjpeg_encode(p, libjpeg_encoding{}); };
  std::vector<byte_vector> progressive;
  for (const jpeg_samples* p : {&top, &middle, &bottom}) {
    const auto stream = jpegtran_stream(dir.path(), baseline(*p), {"-progressive"});
    ASSERT_TRUE(stream) << "jpegtran missing";
    progressive.push_back(*stream);
  }
  std::vector<byte_vector> lossless;
  for (const jpeg_samples* p : {&top, &middle}) {
    const auto stream = dcmtk_stream(dir.path(), *p, {"+el", "+sv", "1"});
    ASSERT_TRUE(stream) << "dcmtk missing";
    lossless.push_back(*stream);
  }
  const struct {
    const char* name;
    std::vector<byte_vector> streams;
    uint32_t height;
    int framed_rows;  // rows the frames give; the rest is filled
    bool lossless;    // the frames decode to the pictures themselves
  } cases[] = {
      {"progressive 16 + 16 + 24 rows in 40, the last frame cut", progressive, 40, 40, false},
      {"baseline 16 + 16 rows in 48", {baseline(top), baseline(middle)}, 48, 32, false},
      {"lossless 16 + 16 rows in 32", lossless, 32, 32, true},
      {"baseline 16 rows, then a narrower frame, in 40", {baseline(top), baseline(narrow)}, 40, 16, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    jpeg_samples frames{48, 0, 1, {}};
    for (std::size_t i = 0; i < k.streams.size(); ++i) {
      const auto rows =
          k.lossless ? std::optional<jpeg_samples>(i == 0 ? top : middle) : libjpeg_decode(k.streams[i]);
      ASSERT_TRUE(rows);
      if (rows->width != 48) break;
      frames.samples.insert(frames.samples.end(), rows->samples.begin(), rows->samples.end());
      frames.height += rows->height;
    }
    frames.height = std::min(frames.height, k.framed_rows);
    frames.samples.resize(static_cast<size_t>(48) * frames.height);
    ASSERT_EQ(frames.height, k.framed_rows);
    const std::string path = dir.file("frames.tif");
    ASSERT_TRUE(write_file_bytes(path, gray_jpeg_strips_page(k.streams, 48, k.height)));
    const PageRead r = read_tiff_page(path, 0, true);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.width, 48u);
    EXPECT_EQ(r.height, k.height);
    EXPECT_EQ(static_cast<uint32_t>(r.status), 0x40200000u) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.where.rfind("ZOT_ReadTIFF::decode_strip()", 0), 0u) << r.where;
    EXPECT_TRUE(within_decoder_tolerance(samples_of(r), filled_to(frames, 48, static_cast<int>(k.height))));
  }
}

}  // namespace
}  // namespace zot::test

// The JBIG decoding engine in the pipeline: streams made by jbigkit's pbmtojbg decode to what
// jbgtopbm gives for the same bytes; streams that do not describe the page are refused before any
// row; streams with fewer lines than the page end with a warning; damaged streams end with a status.
#include <gtest/gtest.h>

#include <functional>

#include "jbig_stream.h"
#include "qvextension/jbig/decodejbig.h"
#include "support/allocationsweep.h"
#include "support/bilevel_pattern.h"
#include "support/strip_check.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// One missing tool skips every test of the fixture, as the tests need both encoders as well as the
// reference decoder.
bool have_jbigkit() {
  return tool_available("pbmtojbg") && tool_available("pbmtojbg85") && tool_available("jbgtopbm");
}

// Photometric 0 is WhiteIsZero in TIFF, which agrees with JBIG and PBM where a set bit is black.
// Decoded bits can therefore be compared with the image's bits without inverting either.
tiff_page_spec page_of(uint32_t width, uint16_t bits = 1) {
  tiff_page_spec s;
  s.width = width;
  s.bits = bits;
  s.photometric = 0;
  return s;
}

// The stream must give the same bytes whatever the unit, so tests vary it to move the places where
// decoding stops and resumes.
chain_result decode_jbig(uint32_t width, uint32_t height, const bytes& stream, uint16_t bits = 1,
                         uint32_t unit = 4096) {
  return decode_through<ZOT_DecodeJBIG>(page_of(width, bits), height, stream, ZOT_EncodeType::jbig(), unit);
}

// In these tests a warning still comes with every row of the page, so a decode that ends with it
// has its bytes checked too.
constexpr int32_t kWarning = ZOT_StatusCode::warning_corrupt_data;
constexpr int32_t kCorrupt = ZOT_StatusCode::error_corrupt_data;
// Used for a header that disagrees with the page in width or planes, and also for field values
// that no page could match, such as l0 of 0 or mx of 128.
constexpr int32_t kNotThePage = ZOT_StatusCode::error_invalid_attribute;
// Used for headers that are well formed but ask for something the engine does not take, such as
// differential layers.
constexpr int32_t kUnsupported = ZOT_StatusCode::error_unsupported;

// GoogleTest builds a new fixture for each test, so no test sees files another one left in dir. A
// skip raised in SetUp keeps the test body from running.
class JbigEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_jbigkit()) GTEST_SKIP() << "jbigkit-bin (pbmtojbg, jbgtopbm) is not installed";
  }
  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns bytes. If the encoder fails, the test is already marked failed and goes on with
  // an empty stream.
  bytes encode(const bilevel_image& image, const std::vector<std::string>& args,
               const char* encoder = "pbmtojbg") {
    auto s = encode_pbm(dir.path(), encoder, args, image);
    EXPECT_TRUE(s) << encoder << " failed";
    return s ? *s : bytes{};
  }
  temp_dir dir;
};

// ---- one plane: a row per execute, as jbgtopbm decodes it

struct engine_case {
  const char* name;
  // A function, so that the image is built only when its case runs.
  std::function<bilevel_image()> image;
  const char* encoder;
  std::vector<std::string> args;
  // Header option bits the stream must have at least; other bits may be set as well.
  uint8_t options_set;
};

// Compares with jbgtopbm's output, an independent decoder, rather than with the source image
// alone. An encoder option that changed what the stream holds would then not count as a decoder
// error.
TEST_F(JbigEngine, OnePlaneDecodesLikeJbgtopbm) {
  // A width of 1001 is 125 whole bytes and one pixel, so each row ends in a byte with 7 padding
  // bits that must match as well.
  const auto text = [] { return text_like_page(1001, 410, 1); };
  // Repeating content gives the encoder a reason to move the adaptive template pixel, which -m 127
  // lets it do over a wide range.
  const auto periodic = [] { return periodic_pattern(509, 160, 40, 3); };
  // The number after -p is a sum of option bits: 8 is typical prediction, 64 the two-line
  // template, and 72 is both. The -s value is the lines per stripe; varying it changes how often
  // the coder reaches a stripe end.
  const engine_case cases[] = {
      {"typical_prediction_several_stripes",
       text,
       "pbmtojbg",
       {"-q", "-p", "8", "-s", "32"},
       jbig_option_tpbon},
      {"three_line_template_no_prediction", text, "pbmtojbg", {"-q", "-p", "0", "-s", "100"}, 0},
      {"two_line_template", text, "pbmtojbg", {"-q", "-p", "64", "-s", "50"}, jbig_option_lrltwo},
      {"two_line_typical_prediction",
       text,
       "pbmtojbg",
       {"-q", "-p", "72", "-s", "16"},
       jbig_option_lrltwo | jbig_option_tpbon},
      {"adaptive_template_moves",
       periodic,
       "pbmtojbg",
       {"-q", "-p", "8", "-m", "127", "-s", "20"},
       jbig_option_tpbon},
      {"adaptive_template_moves_two_line",
       periodic,
       "pbmtojbg85",
       {"-p", "72", "-m", "127", "-s", "20"},
       jbig_option_lrltwo | jbig_option_tpbon},
      {"resets", text, "pbmtojbg", {"-q", "-p", "8", "-r", "-s", "32"}, jbig_option_tpbon},
      {"newlen", text, "pbmtojbg85", {"-p", "8", "-s", "16", "-Y", "9000", "300"}, jbig_option_vlength},
      {"t85_fax_profile", text, "pbmtojbg", {"-f"}, jbig_option_tpbon},
  };
  for (const engine_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bilevel_image image = c.image();
    const bytes stream = encode(image, c.args, c.encoder);
    // Shows that the encoder really used the feature the case is named for. Without this a case
    // could pass on a stream that never exercises it.
    ASSERT_EQ(parse_header(stream)->options & c.options_set, c.options_set);
    // The page height below comes from this result and not from the header, because the newlen
    // case announces 9000 lines there.
    const auto reference = decode_with_jbgtopbm(dir.path(), stream);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->width, image.width);
    // Units of one make the decoder stop and resume as often as possible, so state lost between
    // calls shows up as different bytes.
    for (const uint32_t unit : {1u, 4096u}) {
      const chain_result r = decode_jbig(image.width, reference->height, stream, 1, unit);
      EXPECT_EQ(r.status, 0) << r.status_text;
      EXPECT_TRUE(r.bytes == reference->bits) << "units of " << unit;
      EXPECT_EQ(r.outstanding, 0);
    }
  }
}

// ---- several planes: the whole image in one execute, plane 0 in the top bit

gray_image gray_page(uint32_t maxval) {
  const bilevel_image text = text_like_page(203, 120, maxval);
  gray_image g;
  g.width = 203;
  g.height = 120;
  g.maxval = maxval;
  // Samples go in row by row. Text pixels get a flat maxval / 5, the rest a diagonal slope that
  // stays below maxval: the last pixel has 202 + 119 * 7 = 1035, and 1035 * 255 / 1100 is 239.
  for (uint32_t y = 0; y < g.height; ++y)
    for (uint32_t x = 0; x < g.width; ++x)
      g.samples.push_back(
          static_cast<uint16_t>(text.pixel(x, y) ? maxval / 5 : (uint64_t{x} + y * 7) * maxval / 1100));
  return g;
}

// The samples are compared with planes taken out by jbgtopbm, not with the gray image, because
// pbmtojbg codes values as Gray code words unless -b is given. The engine hands over the planes as
// they were coded.
TEST_F(JbigEngine, SeveralPlanesFillSamplesLikeJbgtopbmPlanes) {
  struct planes_case {
    const char* name;
    uint32_t maxval;
    // The page's sample size may exceed the number of planes, as with 2 planes in 8 bits or 12 in
    // 16. It may not be a byte larger than needed: 4 planes on a 16-bit page are refused in a
    // later test.
    uint16_t bits;
    std::vector<std::string> args;
  };
  // With -o 2 each plane comes whole before the next, while the default order interleaves the
  // planes stripe by stripe. Both must end in the same sample layout.
  const planes_case cases[] = {
      {"two_planes_stripe_interleaved", 3, 8, {"-q", "-p", "8", "-s", "16"}},
      {"four_planes_plane_after_plane", 15, 8, {"-q", "-p", "72", "-s", "24", "-o", "2"}},
      {"eight_planes", 255, 8, {"-q", "-b", "-p", "8", "-s", "40"}},
      {"twelve_planes", 4095, 16, {"-q", "-p", "8", "-s", "64", "-o", "2"}},
      {"sixteen_planes_newlen", 65535, 16, {"-q", "-p", "8", "-s", "16", "-o", "3", "-Y", "999"}},
  };
  for (const planes_case& c : cases) {
    SCOPED_TRACE(c.name);
    const gray_image g = gray_page(c.maxval);
    const auto stream = encode_pgm(dir.path(), c.args, g);
    ASSERT_TRUE(stream);
    const uint32_t planes = parse_header(*stream)->p;
    const chain_result r = decode_jbig(g.width, g.height, *stream, c.bits);
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.outstanding, 0);
    ASSERT_EQ(r.bytes.size(), uint64_t{g.width} * g.height * (c.bits / 8));
    for (uint32_t k = 0; k < planes; ++k) {
      const auto reference = decode_with_jbgtopbm(dir.path(), *stream, k);
      ASSERT_TRUE(reference);
      bilevel_image plane(g.width, g.height);
      for (uint32_t i = 0; i < g.width * g.height; ++i) {
        // 16-bit samples are read low byte first: bytes 0x34, 0x12 give 0x1234.
        const uint32_t sample = c.bits == 8 ? r.bytes[i] : r.bytes[2 * i] | r.bytes[2 * i + 1] << 8;
        // Plane 0 is the highest of the planes, not of the sample. With 4 planes it is bit 3, so a
        // sample of 8 has a set pixel in plane 0 only.
        plane.set(i % g.width, i / g.width, (sample >> (planes - 1 - k)) & 1);
        // One pass is enough to check that the bits above the planes are zero, since the samples
        // are the same for each k.
        if (k == 0) {
          EXPECT_EQ(sample >> planes, 0u);
        }
      }
      EXPECT_EQ(first_difference(plane, *reference), "") << "plane " << k;
    }
  }
}

// ---- streams that do not fit the page, or that this engine does not take

TEST_F(JbigEngine, StreamsThatDoNotDescribeThePageAreRefusedBeforeAnyRow) {
  const bilevel_image image = text_like_page(300, 90, 4);
  const bytes good = encode(image, {"-q", "-p", "8", "-s", "30"});
  const auto gray = encode_pgm(dir.path(), {"-q", "-p", "8", "-s", "30"}, gray_page(15));
  ASSERT_TRUE(gray);
  // Rewrites the 20-byte header and keeps everything after it, so the changed field is the only
  // reason for a refusal.
  auto patched = [&](const bytes& s, const std::function<void(jbig_header&)>& patch) {
    jbig_header h = *parse_header(s);
    patch(h);
    bytes out = header_bytes(h);
    out.insert(out.end(), s.begin() + 20, s.end());
    return out;
  };
  struct refusal {
    const char* name;
    bytes stream;
    uint32_t width;
    uint16_t bits;
    int32_t status;
  };
  // The patched streams keep their real width and are tried on a page of that width, so the width
  // check cannot hide the field under test.
  const refusal refusals[] = {
      {"wider_than_the_page", good, 299, 1, kNotThePage},
      {"narrower_than_the_page", good, 301, 1, kNotThePage},
      {"four_planes_on_a_one_bit_page", *gray, 203, 1, kNotThePage},
      {"one_plane_on_an_eight_bit_page", good, 300, 8, kNotThePage},
      {"four_planes_on_a_sixteen_bit_page", *gray, 203, 16, kNotThePage},
      {"deterministic_prediction", patched(good, [](jbig_header& h) { h.options |= jbig_option_dpon; }), 300,
       1, kUnsupported},
      {"typical_prediction_of_differential_layers",
       patched(good, [](jbig_header& h) { h.options |= jbig_option_tpdon; }), 300, 1, kUnsupported},
      {"reserved_option_bit", patched(good, [](jbig_header& h) { h.options |= 0x80; }), 300, 1, kUnsupported},
      {"differential_layers", patched(good, [](jbig_header& h) { h.d = 1; }), 300, 1, kUnsupported},
      {"lowest_layer_not_0", patched(good, [](jbig_header& h) { h.dl = 1, h.d = 1; }), 300, 1, kUnsupported},
      {"my_1", patched(good, [](jbig_header& h) { h.my = 1; }), 300, 1, kUnsupported},
      {"order_seq_with_one_plane", patched(good, [](jbig_header& h) { h.order = jbig_order_seq; }), 300, 1,
       kUnsupported},
      {"order_smid_alone_is_not_valid", patched(good, [](jbig_header& h) { h.order = jbig_order_smid; }), 300,
       1, kNotThePage},
      {"planes_without_ileave", patched(*gray, [](jbig_header& h) { h.order = 0; }), 203, 8, kUnsupported},
      {"l0_0", patched(good, [](jbig_header& h) { h.l0 = 0; }), 300, 1, kNotThePage},
      {"mx_128", patched(good, [](jbig_header& h) { h.mx = 128; }), 300, 1, kNotThePage},
      {"yd_0", patched(good, [](jbig_header& h) { h.yd = 0; }), 300, 1, kNotThePage},
      {"p_36", patched(*gray, [](jbig_header& h) { h.p = 36; }), 203, 32, kUnsupported},
      {"header_cut_short", bytes(good.begin(), good.begin() + 12), 300, 1, kCorrupt},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // The gray streams have 120 lines against a page of 90, but a taller stream is accepted as
    // such, so their refusal comes from the planes or the patched field.
    const chain_result d = decode_jbig(r.width, 90, r.stream, r.bits);
    EXPECT_EQ(d.status, r.status) << d.status_text;
    // The text names execute(), which shows that the chain was built and the refusal came on
    // reading the header. Settings wrong for any stream are refused by initiate() instead.
    EXPECT_NE(d.status_text.find("ZOT_DecodeJBIGEngine::execute()"), std::string::npos) << d.status_text;
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.outstanding, 0);
  }
  // Interleaving has no effect with a single plane, so this bit alone is no reason to refuse.
  EXPECT_EQ(decode_jbig(300, 90, patched(good, [](jbig_header& h) { h.order = jbig_order_ileave; })).status,
            0)
      << "order 2 with one plane is accepted";
}

TEST_F(JbigEngine, EngineSettings) {
  expect_decoder_creator_rules<ZOT_DecodeJBIG>(ZOT_EncodeType::jbig(), "ZOT_DecodeJBIG::engine()");
  // Samples that planes cannot fill whole, several samples, and a palette are refused at once.
  for (const uint16_t bits : {2, 4}) {
    // The stream is 40 zero bytes, but its content does not matter: the page description alone
    // makes building the chain fail.
    const chain_result r = decode_jbig(8, 8, bytes(40, 0), bits);
    EXPECT_FALSE(r.built);
    EXPECT_EQ(r.status, kUnsupported) << r.status_text;
    EXPECT_NE(r.status_text.find("ZOT_DecodeJBIGEngine::initiate()"), std::string::npos);
  }
  // One 8-bit sample per pixel is accepted elsewhere, so the three samples are what is refused
  // here.
  tiff_page_spec rgb = page_of(8);
  rgb.bits = 8;
  rgb.samples = 3;
  const chain_result r = decode_through<ZOT_DecodeJBIG>(rgb, 8, bytes(40, 0), ZOT_EncodeType::jbig());
  EXPECT_EQ(r.status, kUnsupported) << r.status_text;
}

// ---- streams with fewer or more lines than the page

TEST_F(JbigEngine, PageAndStreamHeights) {
  const bilevel_image image = text_like_page(250, 203, 6);
  // The header says 9000 lines; a NEWLEN after the last line (202) makes it 203.
  const bytes newlen = encode(image, {"-p", "8", "-s", "16", "-Y", "9000", "202"}, "pbmtojbg85");
  const bytes plain = encode(image, {"-q", "-p", "8", "-s", "16"});
  const std::size_t row = image.row_bytes();
  // The expected page of n rows: the image's rows as far as they go, then zero bytes, which are
  // white. For 260 rows that is 203 from the image and 57 white.
  auto rows_of_image = [&](uint32_t n) {
    bytes b(image.bits.begin(),
            image.bits.begin() + static_cast<std::ptrdiff_t>(std::min<uint32_t>(n, 203) * row));
    b.resize(n * row, 0);
    return b;
  };
  struct height_case {
    const char* name;
    const bytes& stream;
    uint32_t page_height;
    int32_t status;
  };
  // What counts is when the shortage becomes known. A header with too few lines shows it before
  // decoding, so no row is given out; a NEWLEN shows it only after rows have gone out, so the page
  // is filled with white. Surplus lines are dropped without a warning.
  const height_case cases[] = {
      {"newlen_to_the_page_height", newlen, 203, 0},
      {"newlen_below_the_page_height", newlen, 260, kWarning},
      {"header_height_kept_by_the_page", newlen, 9000, kWarning},
      {"stream_taller_than_the_page", plain, 150, 0},
      // A header of fewer lines than the page, and no NEWLEN: the page's last rows have no data.
      {"stream_shorter_than_the_page", plain, 204, kCorrupt},
      {"stream_of_half_the_page", plain, 406, kCorrupt},
  };
  for (const height_case& c : cases) {
    SCOPED_TRACE(c.name);
    const chain_result r = decode_jbig(250, c.page_height, c.stream);
    EXPECT_EQ(r.status, c.status) << r.status_text;
    if (c.status == kCorrupt) {
      EXPECT_TRUE(r.bytes.empty()) << "refused before any row";
    } else {
      EXPECT_TRUE(r.bytes == rows_of_image(c.page_height))
          << "every page row, white where the stream had none";
    }
    EXPECT_EQ(r.outstanding, 0);
  }
  // A NEWLEN shorter than the lines already decoded ends the image at once.
  std::vector<jbig_piece> pieces = split_stream(plain);
  jbig_header h = *parse_header(plain);
  // JBIG allows a NEWLEN marker only when the header sets this option.
  h.options |= jbig_option_vlength;
  // The marker goes in after four stripes of 16 lines, so 64 lines are decoded by the time it says
  // 20. Those 64 stay, and the other 139 rows of the page are white.
  pieces.insert(pieces.begin() + 4, {jbig_piece_kind::newlen, newlen_segment(20)});
  const chain_result r = decode_jbig(250, 203, join_stream(h, pieces));
  EXPECT_EQ(r.status, kWarning) << r.status_text;
  ASSERT_EQ(r.bytes.size(), 203 * row);
  EXPECT_TRUE(bytes(r.bytes.begin(), r.bytes.begin() + 64 * static_cast<std::ptrdiff_t>(row)) ==
              rows_of_image(64));
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 64 * static_cast<std::ptrdiff_t>(row), r.bytes.end(),
                          [](uint8_t b) { return b == 0; }));

  // Planes that come whole, in a stream taller than the page: the lines below the page are passed
  // over to reach the next plane, up to four times the page's lines.
  const gray_image g = gray_page(15);
  const auto planes = encode_pgm(dir.path(), {"-q", "-p", "8", "-s", "16", "-o", "2"}, g);
  ASSERT_TRUE(planes);
  const chain_result full = decode_jbig(g.width, g.height, *planes, 8);
  // Each plane has 120 lines, 70 more than the page, which is within the allowance of 4 * 50 =
  // 200.
  const chain_result top = decode_jbig(g.width, 50, *planes, 8);
  EXPECT_EQ(top.status, 0) << top.status_text;
  EXPECT_TRUE(top.bytes == bytes(full.bytes.begin(), full.bytes.begin() + 50 * g.width));
  // Here each plane has 110 lines too many and the allowance is only 4 * 10 = 40.
  const chain_result too_tall = decode_jbig(g.width, 10, *planes, 8);
  EXPECT_EQ(too_tall.status, kCorrupt)
      << "more than five times as tall as the page: " << too_tall.status_text;
  EXPECT_EQ(too_tall.outstanding, 0);
}

// ---- damage

TEST_F(JbigEngine, DamagedStreamsEndWithAStatus) {
  const bilevel_image image = text_like_page(320, 120, 9);
  for (const auto& args : {std::vector<std::string>{"-q", "-p", "8", "-s", "20", "-m", "60"},
                           std::vector<std::string>{"-q", "-p", "72", "-s", "40", "-r"}}) {
    const bytes good = encode(image, args);
    // The undamaged stream must decode fully first; its size then goes to the check below.
    const chain_result clean = decode_jbig(320, 120, good);
    ASSERT_EQ(clean.status, 0) << clean.status_text;
    // Status 0 is allowed because JBIG data has no checksum: a changed byte may decode to wrong
    // pixels without breaking any rule of the format.
    const int failures = expect_damage_ends_with_status(
        good, 17, 40, [&](const bytes& coded) { return decode_jbig(320, 120, coded, 1, 97); },
        {0, kWarning, kCorrupt, kNotThePage, kUnsupported}, clean.bytes.size());
    // Guards against damage that has no effect, which would let the check pass without testing
    // anything.
    EXPECT_GT(failures, 40);
  }
  const gray_image g = gray_page(255);
  const auto planes = encode_pgm(dir.path(), {"-q", "-p", "8", "-s", "16"}, g);
  ASSERT_TRUE(planes);
  expect_damage_ends_with_status(
      *planes, 18, 25, [&](const bytes& coded) { return decode_jbig(g.width, g.height, coded, 8); },
      {0, kWarning, kCorrupt, kNotThePage, kUnsupported}, uint64_t{g.width} * g.height);
}

// Every allocation of a decode failing in turn: an error, and nothing left behind.
TEST_F(JbigEngine, AllocationFailures) {
  const bilevel_image image = text_like_page(100, 40, 2);
  const bytes stream = encode(image, {"-q", "-p", "8", "-s", "10"});
  // The decode counts as a success only with status 0 and the right bytes. JBIG is lossless, so
  // the source image itself serves as reference.
  sweep_allocation_failures([&](CountingManager& m) {
    // Header, creator and source all take the counting manager, so their allocations belong to the
    // sweep too.
    ZOT_Header h(&m);
    describe_strip(h, page_of(100), 40, ZOT_EncodeType::jbig());
    ZOT_DecodeJBIG creator(&m);
    // The source can be null when one of its own allocations fails. The creator is then not
    // called, and run_chain has to report a null chain as an error.
    ZOT_Engine* source = memory_source(&m, h, stream);
    const chain_result r = run_chain(m, source != nullptr ? creator.engine(source) : nullptr);
    return r.status == 0 && r.bytes == image.bits;
  });
}

}  // namespace
}  // namespace zot::test

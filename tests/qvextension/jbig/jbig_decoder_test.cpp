// The JBIG decoder against jbigkit: streams made by pbmtojbg/pbmtojbg85 (and edited copies of them)
// must decode to exactly what jbgtopbm gives for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jbig_stream.h"
#include "qvextension/jbig/jbig_decoder.h"
#include "support/bilevel_pattern.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

bool have_jbigkit() {
  return tool_available("pbmtojbg") && tool_available("pbmtojbg85") && tool_available("jbgtopbm");
}

#define REQUIRE_JBIGKIT()                                                \
  if (!have_jbigkit()) {                                                 \
    GTEST_SKIP() << "jbigkit-bin (pbmtojbg, jbgtopbm) is not installed"; \
  }

// What a stream must show for its case to test what the case is named after.
struct stream_features {
  uint8_t options_set = 0;
  uint8_t options_clear = 0;
  int min_tx = -1;  // some ATMOVE with tx in [min_tx, max_tx]
  int max_tx = -1;
  bool newlen = false;
  bool sdrst = false;
  bool comment = false;
  uint32_t min_stripes = 1;
};

void expect_features(const bytes& stream, const stream_features& f) {
  const auto h = parse_header(stream);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->options & f.options_set, f.options_set) << "options " << int{h->options};
  EXPECT_EQ(h->options & f.options_clear, 0) << "options " << int{h->options};
  bool tx_seen = false, newlen = false, sdrst = false, comment = false;
  uint32_t stripes = 0;
  for (const jbig_piece& p : split_stream(stream)) {
    if (p.kind == jbig_piece_kind::atmove && p.tx >= f.min_tx && p.tx <= f.max_tx) tx_seen = true;
    newlen |= p.kind == jbig_piece_kind::newlen;
    comment |= p.kind == jbig_piece_kind::comment;
    if (p.kind == jbig_piece_kind::stripe) {
      ++stripes;
      sdrst |= p.end_marker == 0x03;
    }
  }
  if (f.min_tx >= 0) {
    EXPECT_TRUE(tx_seen) << "no ATMOVE with tx in " << f.min_tx << ".." << f.max_tx;
  }
  EXPECT_EQ(newlen, f.newlen);
  EXPECT_EQ(sdrst, f.sdrst);
  EXPECT_EQ(comment, f.comment);
  EXPECT_GE(stripes, f.min_stripes);
}

// Decodes with both decoders and compares every plane, pixel for pixel, and the height.
void expect_same_as_jbgtopbm(const std::string& dir, const bytes& stream) {
  const jbig_decoded ours = decode_with_zot(stream);
  ASSERT_EQ(ours.error, jbig_ok);
  EXPECT_TRUE(ours.complete);
  EXPECT_EQ(ours.allocations, 1);
  EXPECT_EQ(ours.releases, 1);
  ASSERT_EQ(ours.plane_images.size(), ours.planes);
  for (uint32_t k = 0; k < ours.planes; ++k) {
    const auto reference = decode_with_jbgtopbm(dir, stream, k);
    ASSERT_TRUE(reference) << "jbgtopbm refused plane " << k;
    EXPECT_EQ(first_difference(ours.plane_images[k], *reference), "") << "plane " << k;
  }
}

// ---- single plane streams from the encoders

struct encoded_case {
  const char* name;
  std::function<bilevel_image()> image;
  const char* encoder;
  std::vector<std::string> args;
  stream_features features;
};

void PrintTo(const encoded_case& c, std::ostream* os) {
  *os << c.name;
}

class JbigEncodedStream : public ::testing::TestWithParam<encoded_case> {};

TEST_P(JbigEncodedStream, DecodesLikeJbgtopbm) {
  REQUIRE_JBIGKIT();
  const encoded_case& c = GetParam();
  temp_dir dir;
  const auto stream = encode_pbm(dir.path(), c.encoder, c.args, c.image());
  ASSERT_TRUE(stream) << c.encoder << " failed";
  expect_features(*stream, c.features);
  expect_same_as_jbgtopbm(dir.path(), *stream);
}

bilevel_image text_page() {
  return text_like_page(1001, 600, 1);
}
bilevel_image small_text() {
  return text_like_page(300, 203, 7);
}
bilevel_image periodic(uint32_t period) {
  return periodic_pattern(509, 160, period, period);
}

constexpr uint8_t tpbon = jbig_option_tpbon, lrltwo = jbig_option_lrltwo, vlength = jbig_option_vlength;

const encoded_case encoded_cases[] = {
    {"text_default_options",
     text_page,
     "pbmtojbg",
     {"-q"},
     {.options_set = tpbon | jbig_option_tpdon | jbig_option_dpon}},
    {"private_prediction_table_skipped",
     small_text,
     "pbmtojbg",
     {"-q", "-p", "6"},
     {.options_set = jbig_option_dpon | jbig_option_dppriv}},
    {"text_no_prediction", text_page, "pbmtojbg", {"-q", "-p", "0"}, {.options_clear = tpbon | lrltwo}},
    {"text_typical_prediction",
     text_page,
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "64"},
     {.options_set = tpbon, .options_clear = lrltwo, .min_stripes = 9}},
    {"text_two_line_template",
     text_page,
     "pbmtojbg",
     {"-q", "-p", "64"},
     {.options_set = lrltwo, .options_clear = tpbon}},
    {"text_two_line_typical_prediction",
     text_page,
     "pbmtojbg",
     {"-q", "-p", "72", "-s", "16"},
     {.options_set = lrltwo | tpbon}},
    {"text_one_stripe_taller_than_image",
     text_page,
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "100000"},
     {.options_set = tpbon}},
    {"text_stripes_of_one_line",
     small_text,
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "1"},
     {.options_set = tpbon, .min_stripes = 203}},
    {"noise_dense", [] { return random_noise(203, 150, 0.5, 2); }, "pbmtojbg", {"-q", "-p", "0"}, {}},
    {"noise_sparse_typical_prediction",
     [] { return random_noise(97, 161, 0.03, 3); },
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "7"},
     {.options_set = tpbon}},
    {"noise_two_line",
     [] { return random_noise(333, 120, 0.2, 4); },
     "pbmtojbg",
     {"-q", "-p", "64", "-s", "50"},
     {.options_set = lrltwo}},
    {"white_page_typical_prediction",
     [] { return mostly_white(1728, 700, 5); },
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "128"},
     {.options_set = tpbon}},
    {"white_page_two_line",
     [] { return mostly_white(1728, 300, 6); },
     "pbmtojbg",
     {"-q", "-p", "64", "-s", "300"},
     {.options_set = lrltwo}},
    {"atmove_small_offset_three_line",
     [] { return periodic(11); },
     "pbmtojbg",
     {"-q", "-p", "0", "-m", "24", "-s", "40"},
     {.options_clear = lrltwo, .min_tx = 1, .max_tx = 24}},
    {"atmove_small_offset_two_line",
     [] { return periodic(11); },
     "pbmtojbg",
     {"-q", "-p", "64", "-m", "24", "-s", "40"},
     {.options_set = lrltwo, .min_tx = 1, .max_tx = 24}},
    {"atmove_offset_24",
     [] { return periodic(24); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "24", "-s", "40"},
     {.options_set = tpbon, .options_clear = lrltwo, .min_tx = 24, .max_tx = 24}},
    {"atmove_offset_25",
     [] { return periodic(25); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "25", "-s", "40"},
     {.options_set = tpbon, .options_clear = lrltwo, .min_tx = 25, .max_tx = 25}},
    {"atmove_large_offset_three_line",
     [] { return periodic(90); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "127", "-s", "80"},
     {.options_set = tpbon, .options_clear = lrltwo, .min_tx = 25, .max_tx = 127}},
    {"atmove_large_offset_two_line",
     [] { return periodic(127); },
     "pbmtojbg",
     {"-q", "-p", "72", "-m", "127", "-s", "60"},
     {.options_set = lrltwo | tpbon, .min_tx = 25, .max_tx = 127}},
    // Sparse dots: the adaptive pixel is black where the rest of the template is white, which the
    // blank-byte shortcut has to notice.
    {"atmove_far_sparse_three_line",
     [] { return periodic_pattern(509, 160, 13, 13, 0.1); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "127", "-s", "80"},
     {.options_set = tpbon, .options_clear = lrltwo, .min_tx = 25, .max_tx = 127}},
    {"atmove_far_sparse_two_line",
     [] { return periodic_pattern(509, 160, 13, 13, 0.1); },
     "pbmtojbg",
     {"-q", "-p", "72", "-m", "127", "-s", "80"},
     {.options_set = tpbon | lrltwo, .min_tx = 25, .max_tx = 127}},
    {"atmove_near_sparse_two_line",
     [] { return periodic_pattern(509, 160, 13, 13, 0.1); },
     "pbmtojbg",
     {"-q", "-p", "72", "-m", "24", "-s", "80"},
     {.options_set = tpbon | lrltwo, .min_tx = 1, .max_tx = 24}},
    {"atmove_delayed_to_stripe_start",
     [] { return periodic(40); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "127", "-c", "-s", "32"},
     {.options_set = tpbon, .min_tx = 25, .max_tx = 127}},
    {"atmove_none",
     [] { return periodic(40); },
     "pbmtojbg",
     {"-q", "-p", "8", "-m", "0"},
     {.options_set = tpbon}},
    {"resets_text",
     text_page,
     "pbmtojbg",
     {"-q", "-p", "8", "-r", "-s", "32"},
     {.options_set = tpbon, .sdrst = true}},
    {"resets_with_atmoves_two_line",
     [] { return periodic(40); },
     "pbmtojbg",
     {"-q", "-p", "72", "-m", "127", "-r", "-s", "16"},
     {.options_set = lrltwo | tpbon, .min_tx = 25, .max_tx = 127, .sdrst = true}},
    {"comment",
     small_text,
     "pbmtojbg",
     {"-q", "-p", "8", "-C", "scanned by the zot tests"},
     {.options_set = tpbon, .comment = true}},
    {"newlen_after_last_stripe",
     small_text,
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "16", "-Y", "5000"},
     {.options_set = tpbon | vlength, .newlen = true}},
    {"newlen_between_stripes",
     small_text,
     "pbmtojbg85",
     {"-p", "8", "-s", "16", "-Y", "5000", "60"},
     {.options_set = tpbon | vlength, .newlen = true}},
    {"newlen_ending_inside_a_stripe",
     small_text,
     "pbmtojbg85",
     {"-p", "72", "-s", "16", "-Y", "5000", "202"},
     {.options_set = tpbon | lrltwo | vlength, .newlen = true}},
    {"fax_profile", text_page, "pbmtojbg", {"-f"}, {.options_set = tpbon}},
    {"fax_encoder_default", text_page, "pbmtojbg85", {}, {.options_set = tpbon}},
    {"fax_encoder_two_line_atmoves",
     [] { return periodic(60); },
     "pbmtojbg85",
     {"-p", "72", "-m", "127", "-s", "20"},
     {.options_set = lrltwo | tpbon, .min_tx = 25, .max_tx = 127}},
    {"width_1",
     [] { return random_noise(1, 40, 0.5, 8); },
     "pbmtojbg",
     {"-q", "-p", "8", "-s", "5"},
     {.options_set = tpbon}},
    {"width_7",
     [] { return random_noise(7, 40, 0.4, 9); },
     "pbmtojbg",
     {"-q", "-p", "64"},
     {.options_set = lrltwo}},
    {"width_9", [] { return random_noise(9, 40, 0.4, 10); }, "pbmtojbg", {"-q", "-p", "0"}, {}},
    {"one_pixel",
     [] { return random_noise(1, 1, 1.0, 11); },
     "pbmtojbg",
     {"-q", "-p", "8"},
     {.options_set = tpbon}},
};

INSTANTIATE_TEST_SUITE_P(Streams, JbigEncodedStream, ::testing::ValuesIn(encoded_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- several bit planes from a PGM

struct planes_case {
  const char* name;
  uint32_t maxval;
  std::vector<std::string> args;
  uint8_t order;
};

void PrintTo(const planes_case& c, std::ostream* os) {
  *os << c.name;
}

class JbigBitPlanes : public ::testing::TestWithParam<planes_case> {};

// Grey text over gradients and noise, so that every plane has structure of its own.
gray_image gray_page(uint32_t maxval) {
  const bilevel_image text = text_like_page(257, 180, maxval);
  const bilevel_image noise = random_noise(257, 180, 0.1, maxval + 1);
  gray_image g;
  g.width = 257;
  g.height = 180;
  g.maxval = maxval;
  for (uint32_t y = 0; y < g.height; ++y)
    for (uint32_t x = 0; x < g.width; ++x) {
      uint64_t v = (uint64_t{x} * 3 + y) * maxval / (257 * 3 + 180);
      if (text.pixel(x, y)) v = maxval / 7;
      if (noise.pixel(x, y)) v ^= 1;
      g.samples.push_back(static_cast<uint16_t>(std::min<uint64_t>(v, maxval)));
    }
  return g;
}

TEST_P(JbigBitPlanes, EveryPlaneDecodesLikeJbgtopbm) {
  REQUIRE_JBIGKIT();
  const planes_case& c = GetParam();
  temp_dir dir;
  const auto stream = encode_pgm(dir.path(), c.args, gray_page(c.maxval));
  ASSERT_TRUE(stream);
  const auto h = parse_header(*stream);
  ASSERT_TRUE(h);
  uint32_t bits = 0;
  while ((c.maxval >> bits) != 0) ++bits;
  EXPECT_EQ(h->p, bits);
  EXPECT_EQ(h->order, c.order);
  expect_same_as_jbgtopbm(dir.path(), *stream);
}

const planes_case planes_cases[] = {
    {"two_planes_stripe_interleaved", 3, {"-q", "-p", "8", "-s", "16"}, 3},
    {"two_planes_plane_after_plane", 3, {"-q", "-p", "8", "-s", "16", "-o", "2"}, 2},
    {"four_planes_gray_code", 15, {"-q", "-p", "8", "-s", "40", "-o", "2"}, 2},
    {"four_planes_binary_two_line", 15, {"-q", "-b", "-p", "72", "-s", "24"}, 3},
    {"eight_planes_interleaved", 255, {"-q", "-p", "8", "-s", "32"}, 3},
    {"eight_planes_sequential_no_prediction", 255, {"-q", "-b", "-p", "0", "-s", "100", "-o", "2"}, 2},
    {"sixteen_planes", 65535, {"-q", "-p", "8", "-s", "64", "-o", "2"}, 2},
    {"sixteen_planes_newlen", 65535, {"-q", "-p", "8", "-s", "16", "-o", "3", "-Y", "999"}, 3},
    {"four_planes_newlen_plane_after_plane", 15, {"-q", "-p", "72", "-s", "16", "-o", "2", "-Y", "999"}, 2},
    {"eight_planes_resets", 255, {"-q", "-p", "72", "-s", "20", "-r", "-o", "2"}, 2},
    // The other order values: SEQ alone and SEQ|ILEAVE put the planes of a stripe together, SEQ|SMID
    // sends each plane whole; no order at all too.
    {"four_planes_order_seq", 15, {"-q", "-p", "8", "-s", "40", "-o", "4"}, 4},
    {"four_planes_order_seq_smid", 15, {"-q", "-p", "8", "-s", "40", "-o", "5"}, 5},
    {"four_planes_order_seq_ileave", 15, {"-q", "-p", "8", "-s", "40", "-o", "6"}, 6},
    {"four_planes_order_none", 15, {"-q", "-p", "8", "-s", "40", "-o", "0"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Pgm, JbigBitPlanes, ::testing::ValuesIn(planes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- streams built or edited by the test

class JbigBuiltStream : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_jbigkit()) GTEST_SKIP() << "jbigkit-bin is not installed";
  }
  bytes encode(const bilevel_image& image, const std::vector<std::string>& args) {
    auto s = encode_pbm(dir.path(), "pbmtojbg", args, image);
    EXPECT_TRUE(s);
    return s ? *s : bytes{};
  }
  temp_dir dir;
};

// The stream's pieces grouped per stripe: each group is the floating segments before a stripe
// data entity and the entity itself.
std::vector<std::vector<jbig_piece>> stripe_groups(const bytes& stream) {
  std::vector<std::vector<jbig_piece>> groups(1);
  for (jbig_piece& p : split_stream(stream)) {
    const bool is_stripe = p.kind == jbig_piece_kind::stripe;
    groups.back().push_back(std::move(p));
    if (is_stripe) groups.emplace_back();
  }
  groups.pop_back();
  return groups;
}

// 35 planes, the most the decoder takes, put together from 35 single-plane streams of the same
// size. Each plane keeps its own ATMOVEs, also those before its first stripe, which then stand
// between two planes' stripes. Both plane orders; plane k must come out as image k.
TEST_F(JbigBuiltStream, ThirtyFivePlanesInBothOrders) {
  std::vector<bilevel_image> images;
  std::vector<std::vector<std::vector<jbig_piece>>> planes;
  jbig_header h;
  int atmoves = 0;
  for (uint32_t k = 0; k < jbig_max_planes; ++k) {
    images.push_back(k % 3 == 0 ? text_like_page(320, 90, k) : periodic_pattern(320, 90, 26 + k, k));
    const bytes s = encode(images.back(), {"-q", "-p", "8", "-m", "127", "-s", "45"});
    h = *parse_header(s);
    planes.push_back(stripe_groups(s));
    ASSERT_EQ(planes.back().size(), 2u);
    for (const auto& g : planes.back()) atmoves += static_cast<int>(g.size()) - 1;
  }
  EXPECT_GT(atmoves, 10);
  h.p = jbig_max_planes;
  for (const uint8_t order : {jbig_order_ileave, uint8_t(jbig_order_ileave | jbig_order_smid)}) {
    SCOPED_TRACE(int{order});
    h.order = order;
    std::vector<jbig_piece> pieces;
    auto add = [&](uint32_t k, uint32_t s) {
      pieces.insert(pieces.end(), planes[k][s].begin(), planes[k][s].end());
    };
    for (uint32_t outer = 0; outer < (order & jbig_order_smid ? 2 : jbig_max_planes); ++outer)
      for (uint32_t inner = 0; inner < (order & jbig_order_smid ? jbig_max_planes : 2); ++inner)
        order& jbig_order_smid ? add(inner, outer) : add(outer, inner);
    const bytes stream = join_stream(h, pieces);
    expect_same_as_jbgtopbm(dir.path(), stream);
    const jbig_decoded ours = decode_with_zot(stream);
    for (uint32_t k = 0; k < jbig_max_planes && k < ours.plane_images.size(); ++k)
      EXPECT_EQ(first_difference(ours.plane_images[k], images[k]), "") << "plane " << k;

    h.p = jbig_max_planes + 1;
    EXPECT_EQ(decode_with_zot(join_stream(h, pieces)).error, jbig_error_planes);
    h.p = jbig_max_planes;
  }
}

// A NEWLEN before the first stripe shortens the image at once (to the end of the third stripe of
// 16 lines); the stripes after it are not read.
TEST_F(JbigBuiltStream, NewlenBeforeFirstStripe) {
  const bilevel_image image = small_text();
  const bytes s = encode(image, {"-q", "-p", "8", "-s", "16"});
  jbig_header h = *parse_header(s);
  h.options |= jbig_option_vlength;
  std::vector<jbig_piece> pieces = split_stream(s);
  pieces.insert(pieces.begin(), {jbig_piece_kind::newlen, newlen_segment(48)});
  const bytes stream = join_stream(h, pieces);
  const jbig_decoded ours = decode_with_zot(stream);
  ASSERT_EQ(ours.error, jbig_ok);
  EXPECT_TRUE(ours.complete);
  bilevel_image top(image.width, 48);
  std::copy_n(image.bits.begin(), top.bits.size(), top.bits.begin());
  EXPECT_EQ(first_difference(ours.plane_images[0], top), "");
  EXPECT_EQ(ours.height, 48u);
}

// Without VLENGTH a NEWLEN among the floating marker segments is an error; one that only the
// look-ahead after an early stripe end sees is ignored.
TEST_F(JbigBuiltStream, NewlenWithoutVlength) {
  for (const auto& args : {std::vector<std::string>{"-p", "8", "-s", "16", "-Y", "5000", "60"},
                           std::vector<std::string>{"-p", "8", "-s", "16", "-Y", "5000", "202"}}) {
    const auto s = encode_pbm(dir.path(), "pbmtojbg85", args, small_text());
    ASSERT_TRUE(s);
    bytes stream = *s;
    stream[19] &= static_cast<uint8_t>(~jbig_option_vlength);
    EXPECT_EQ(decode_with_zot(stream).error, jbig_error_newlen);
  }
  // The last stripe (lines 192 to 207) ends after line 202, followed by NEWLEN 203 and an empty
  // stripe. With a header YD of 208 the image is complete before any floating segment is read.
  const bilevel_image image = small_text();
  const bytes s = encode(image, {"-q", "-p", "8", "-s", "16", "-Y", "5000"});
  jbig_header h = *parse_header(s);
  h.yd = 208;
  h.options &= static_cast<uint8_t>(~jbig_option_vlength);
  bytes stream = header_bytes(h);
  stream.insert(stream.end(), s.begin() + 20, s.end());
  const jbig_decoded d = decode_with_zot(stream);
  ASSERT_EQ(d.error, jbig_ok);
  EXPECT_EQ(d.height, 208u);
  bilevel_image top = d.plane_images[0];
  top.height = image.height;
  top.bits.resize(image.bits.size());
  EXPECT_EQ(first_difference(top, image), "");
}

// Edits that keep a stream well-formed but change what it means: both decoders must still agree.
// This reaches what the encoders never write: adaptive pixels at many offsets, several moves on
// one line, moves in the middle of a stripe, stripe data that ends before the stripe's last line,
// comments.
TEST_F(JbigBuiltStream, EditedStreamsDecodeLikeJbgtopbm) {
  struct edit {
    const char* name;
    std::vector<std::string> args;
    std::function<void(jbig_header&, std::vector<std::vector<jbig_piece>>&)> apply;
  };
  auto move = [](uint32_t yat, int8_t tx) {
    return jbig_piece{jbig_piece_kind::atmove, atmove_segment(yat, tx, 0)};
  };
  auto cut_stripe = [](jbig_piece& stripe, size_t keep) {
    const uint8_t marker = stripe.raw.back();
    stripe.raw.resize(std::min(keep, stripe.raw.size() - 2));
    while (!stripe.raw.empty() && stripe.raw.back() == 0xff) stripe.raw.pop_back();
    stripe.raw.insert(stripe.raw.end(), {0xff, marker});
  };
  // Offsets that put the adaptive pixel on a template pixel (1 and 2 with three lines, 1 to 4 with
  // two) are left out: jbgtopbm refuses them with two lines and reads them its own way with three.
  const edit edits[] = {
      {"moves_3_to_127_three_line",
       {"-q", "-p", "8", "-m", "0", "-s", "40"},
       [&](jbig_header& h, auto& g) {
         h.mx = 127;
         g[0].insert(g[0].begin(),
                     {move(0, 3), move(5, 24), move(9, 25), move(14, 127), move(20, 0), move(30, 8)});
         g[2].insert(g[2].begin(), {move(1, 100), move(1, 31), move(7, 16)});
       }},
      {"moves_3_to_127_two_line",
       {"-q", "-p", "72", "-m", "0", "-s", "40"},
       [&](jbig_header& h, auto& g) {
         h.mx = 127;
         g[0].insert(g[0].begin(), {move(2, 5), move(6, 24), move(11, 25), move(17, 127), move(25, 0)});
         g[1].insert(g[1].begin(), {move(0, 60)});
       }},
      // Statistics carry over an SDNORM, so a stripe is cut only where nothing later depends on it:
      // between resets, or the last stripe with data.
      {"stripe_data_ending_early",
       {"-q", "-p", "8", "-s", "50", "-r"},
       [&](jbig_header&, auto& g) {
         cut_stripe(g[1].back(), 0);
         cut_stripe(g[2].back(), 7);
       }},
      {"stripe_data_ending_early_two_line",
       {"-q", "-p", "72", "-s", "50"},
       [&](jbig_header&, auto& g) { cut_stripe(g[g.size() - 2].back(), 20); }},
      {"comments_between_stripes",
       {"-q", "-p", "0", "-s", "30"},
       [&](jbig_header&, auto& g) {
         g[0].insert(g[0].begin(), {jbig_piece_kind::comment, comment_segment("")});
         g[3].insert(g[3].begin(), {jbig_piece_kind::comment, comment_segment(std::string(300, '\xff'))});
       }},
  };
  for (const edit& e : edits) {
    SCOPED_TRACE(e.name);
    const bytes s = encode(small_text(), e.args);
    jbig_header h = *parse_header(s);
    auto groups = stripe_groups(s);
    ASSERT_GE(groups.size(), 4u);
    e.apply(h, groups);
    std::vector<jbig_piece> pieces;
    for (const auto& g : groups) pieces.insert(pieces.end(), g.begin(), g.end());
    expect_same_as_jbgtopbm(dir.path(), join_stream(h, pieces));
  }
}

// ---- refusals and the decoder's own rules

// Header fields outside what the decoder takes, each alone in an otherwise good stream; tests run in
// the decoder's order, so with several bad fields the first of them is reported.
TEST_F(JbigBuiltStream, HeaderRefusals) {
  const bytes good = encode(small_text(), {"-q", "-p", "8"});
  struct refusal {
    const char* name;
    std::function<void(jbig_header&)> patch;
    int32_t error;
    int32_t plane_mode = jbig_plane_mode_multi;
  };
  const refusal refusals[] = {
      {"dl", [](jbig_header& h) { h.dl = 1; }, jbig_error_dl},
      {"d", [](jbig_header& h) { h.d = 2; }, jbig_error_d},
      {"p_0", [](jbig_header& h) { h.p = 0; }, jbig_error_planes},
      {"p_36", [](jbig_header& h) { h.p = 36; }, jbig_error_planes},
      {"p_255", [](jbig_header& h) { h.p = 255; }, jbig_error_planes},
      {"p_2_single_plane_mode", [](jbig_header& h) { h.p = 2; }, jbig_error_planes, jbig_plane_mode_single},
      {"yd_0", [](jbig_header& h) { h.yd = 0; }, jbig_error_yd},
      {"l0_0", [](jbig_header& h) { h.l0 = 0; }, jbig_error_l0},
      {"mx_128", [](jbig_header& h) { h.mx = 128; }, jbig_error_mx},
      {"my_1", [](jbig_header& h) { h.my = 1; }, jbig_error_my},
      {"d_and_p_and_my", [](jbig_header& h) { h.d = 1, h.p = 0, h.my = 3; }, jbig_error_d},
      {"xd_too_wide_for_line_memory", [](jbig_header& h) { h.xd = 0xffffffff; }, jbig_error_memory},
      {"xd_wide_and_many_planes", [](jbig_header& h) { h.xd = 40'000'000, h.p = 35; }, jbig_error_memory},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    jbig_header h = *parse_header(good);
    r.patch(h);
    bytes stream = header_bytes(h);
    stream.insert(stream.end(), good.begin() + 20, good.end());
    jbig_decode_limits limits;
    limits.plane_mode = r.plane_mode;
    limits.max_allocation = SIZE_MAX;
    const jbig_decoded d = decode_with_zot(stream, limits);
    EXPECT_EQ(d.error, r.error);
    EXPECT_EQ(d.allocations, 0);
  }
}

// ATMOVE segments the decoder must refuse, inserted before the first stripe (MX 8 from -m 8).
TEST_F(JbigBuiltStream, AtmoveRefusals) {
  const bytes good = encode(small_text(), {"-q", "-p", "8", "-m", "8", "-s", "64"});
  auto with_moves = [&](std::vector<bytes> segments) {
    bytes stream(good.begin(), good.begin() + 20);
    for (const bytes& seg : segments) stream.insert(stream.end(), seg.begin(), seg.end());
    stream.insert(stream.end(), good.begin() + 20, good.end());
    return decode_with_zot(stream).error;
  };
  EXPECT_EQ(with_moves({atmove_segment(3, 9, 0)}), jbig_error_atmove_tx);
  EXPECT_EQ(with_moves({atmove_segment(3, -1, 0)}), jbig_error_atmove_tx);
  EXPECT_EQ(with_moves({atmove_segment(3, 4, 1)}), jbig_error_atmove_ty);
  // 64 moves for lines past the stripe are kept and never applied; a 65th is one too many.
  std::vector<bytes> moves(64, atmove_segment(1000, 5, 0));
  EXPECT_EQ(with_moves(moves), jbig_ok);
  moves.push_back(atmove_segment(1000, 5, 0));
  EXPECT_EQ(with_moves(moves), jbig_error_atmove_count);
}

TEST_F(JbigBuiltStream, AbortMarker) {
  const bytes good = encode(small_text(), {"-q", "-p", "8", "-s", "64"});
  auto groups = stripe_groups(good);
  ASSERT_GE(groups.size(), 3u);
  const jbig_header h = *parse_header(good);
  auto joined = [&]() {
    std::vector<jbig_piece> pieces;
    for (const auto& g : groups) pieces.insert(pieces.end(), g.begin(), g.end());
    return join_stream(h, pieces);
  };
  groups[1].insert(groups[1].begin(), {jbig_piece_kind::abort, {0xff, 0x04}});
  EXPECT_EQ(decode_with_zot(joined()).error, jbig_error_abort);
  groups[1].erase(groups[1].begin());
  groups[2].back().raw.back() = 0x04;  // ABORT where the last stripe's SDNORM was
  EXPECT_EQ(decode_with_zot(joined()).error, jbig_error_abort);
}

// A byte other than a marker where a stripe must end, and a marker there that is not a stripe end.
TEST_F(JbigBuiltStream, StripeThatDoesNotEndWithAStripeMarker) {
  const bytes good = encode(random_noise(64, 8, 0.5, 12), {"-q", "-p", "0", "-s", "8"});
  ASSERT_EQ(good[good.size() - 2], 0xff);
  bytes stream = good;
  // The arithmetic decoder reads a few bytes ahead at most; when the stripe's lines are done, data
  // still stands where the SDNORM is due: stuffed 0xFF bytes (marker-like) and plain bytes.
  for (int i = 0; i < 16; ++i) stream.insert(stream.end() - 2, {0xff, 0x00});
  EXPECT_EQ(decode_with_zot(stream).error, jbig_error_state);
  stream = good;
  stream.insert(stream.end() - 2, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55});
  EXPECT_EQ(decode_with_zot(stream).error, jbig_error_marker_expected);
}

}  // namespace
}  // namespace zot::test

// Lossless frames on both paths (the dispatched path unless strip rows beyond the height keep them on
// the generic one), decoded through jdl_start and jdl_read_rows and compared sample for sample with the
// image coded (and with dcmtk's own decoding): dcmtk streams of 8, 12 and 16 bits and every predictor;
// streams of the tests' own encoder for the precisions, point transforms, restart intervals, component
// counts, tables and markers dcmtk cannot write; damaged, cut and refused streams; allocation failures;
// a component sub-decoder's rows; and on the dispatched path the row decoder each scan gets, the same
// rows in every kernel variant, and sources that deliver in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/dispatched.h"
#include "lib/qvjpeg/kernelreconstruct.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/variants.h"
#include "lib/qvjpeg/lossless.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/lossless_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct decode_settings {
  bool dispatched = false;  // else strip rows beyond the height keep the frame on the generic path
  int scale = 1;
  bool luminance_only = false;
  int subimage = -1;  // decode as the sub-decoder of this component scan
  counting_allocator* allocator = nullptr;
};

struct lossless_run {
  jdl_result header = 0;
  jdl_result start = 0;
  std::vector<jdl_result> rows;
  std::vector<bool> failed;  // the row reads 0x80 in every byte
  lossless_image image;      // the rows read, 8-bit samples widened
  bool dispatched = false;
  bool fused = false;
  bool direct = false;  // generic path: the direct kind of fast tables
  bool fast = false;    // dispatched path: the fast row decoder (else the kernel rows)
  jdl_row_decoder decoder = nullptr;
};

lossless_run decode_lossless(const byte_vector& stream, const decode_settings& s = {}) {
  lossless_run run;
  jdl_source source = memory_source(stream);
  if (s.allocator != nullptr) ++s.allocator->outstanding;
  int error = 0;
  jdl_context* c = jdl_create(&source, s.allocator ? &s.allocator->allocator : nullptr, s.allocator, &error);
  if (c == nullptr) {
    std::free(source.handle);
    if (s.allocator != nullptr) --s.allocator->outstanding;
    run.header = error;
    return run;
  }
  c->subimage_index = s.subimage;
  run.header = jdl_read_header(c, jdl_color_as_stored, 0, nullptr);
  if (run.header > 0) {
    if (!s.dispatched) take_generic_path(c);
    jdl_set_scale(c, s.scale);
    jdl_set_luminance_only(c, s.luminance_only ? 1 : 0);
    run.start = jdl_start(c);
  }
  if (run.header > 0 && run.start > 0) {
    const bool sub = s.subimage >= 0;
    const int bytes = sub ? 2 : jdl_precision(c) / 8;
    lossless_image& im = run.image;
    im.width = jdl_width(c);
    im.height = jdl_height(c);
    im.components = sub ? 1 : jdl_components(c);
    im.precision = jdl_frame_precision(c);
    run.dispatched = c->dispatched != 0;
    run.fused = c->fused_output != 0;
    run.decoder = c->row_decoder;
    // A main context over component sub-images decodes nothing itself and has no path state.
    if (c->private_state == nullptr) {
    } else if (run.dispatched) {
      run.fast = static_cast<jdl_kernel_state*>(c->private_state)->fast != 0;
    } else {
      run.direct = static_cast<jdl_lossless_state*>(c->private_state)->direct != 0;
    }
    // Exactly one row: a write past it is caught by the address sanitizer.
    std::vector<uint8_t> row(static_cast<size_t>(im.width) * im.components * bytes);
    for (int y = 0; y < im.height; ++y) {
      const jdl_result r = jdl_read_rows(c, row.data());
      run.rows.push_back(r);
      if (r <= 0) break;
      run.failed.push_back(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0x80; }));
      for (size_t i = 0; i < row.size(); i += bytes) {
        im.samples.push_back(bytes == 2 ? static_cast<uint16_t>(row[i] | row[i + 1] << 8) : row[i]);
      }
    }
  }
  jdl_destroy(c);
  return run;
}

decode_settings on(bool dispatched) {
  decode_settings s;
  s.dispatched = dispatched;
  return s;
}

std::string path_name(bool dispatched) {
  return dispatched ? "dispatched path: " : "generic path: ";
}

// Every row decoded with result 1 and the samples as expected.
void expect_exact(const lossless_run& run, const lossless_image& expected, const std::string& what) {
  ASSERT_EQ(run.header, jdl_ok) << what;
  ASSERT_EQ(run.start, jdl_ok) << what;
  EXPECT_EQ(run.rows, std::vector<jdl_result>(static_cast<size_t>(expected.height), jdl_ok)) << what;
  ASSERT_EQ(run.image.width, expected.width) << what;
  ASSERT_EQ(run.image.components, expected.components) << what;
  ASSERT_EQ(run.image.samples.size(), expected.samples.size()) << what;
  for (size_t i = 0; i < expected.samples.size(); ++i) {
    ASSERT_EQ(run.image.samples[i], expected.samples[i])
        << what << ": sample " << i << " (row " << i / (expected.width * expected.components) << ")";
  }
}

std::string options_text(const std::vector<std::string>& options) {
  std::string s = "dcmcjpeg";
  for (const std::string& o : options) s += " " + o;
  return s;
}

TEST(JpegLossless, DecodesDcmtkStreamsLikeTheSourceAndLikeDcmdjpeg) {
  if (!tool_available("dump2dcm") || !tool_available("dcmcjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  temp_dir dir;
  struct dcmtk_case {
    int components, precision;
    std::vector<std::string> options;
    int point_transform;
  };
  std::vector<dcmtk_case> cases;
  for (int components : {1, 3}) {
    for (int precision : {8, 16}) {
      cases.push_back({components, precision, {"+e1"}, 0});
      for (int sv = 1; sv <= 7; ++sv)
        cases.push_back({components, precision, {"+el", "+sv", std::to_string(sv)}, 0});
      cases.push_back({components, precision, {"+el", "+sv", "6", "+pt", "3"}, 3});
    }
  }
  for (const dcmtk_case& k : cases) {
    const std::string what = options_text(k.options) + ", " + std::to_string(k.components) + " x " +
                             std::to_string(k.precision) + " bits";
    // Odd sizes; at 16 bits the samples cover the whole range, so predictors 5 to 7 meet samples of
    // 32768 and more, which decode right only when read as unsigned.
    const lossless_image image = lossless_picture(61, 29, k.components, k.precision, 7);
    lossless_image by_dcmtk;
    const auto stream = dcmtk_lossless_stream(dir.path(), image, k.options, &by_dcmtk);
    ASSERT_TRUE(stream) << what;
    for (bool dispatched : {false, true}) {
      const std::string on_path = path_name(dispatched) + what;
      const lossless_run run = decode_lossless(*stream, on(dispatched));
      EXPECT_EQ(run.dispatched, dispatched) << on_path;
      expect_exact(run, without_low_bits(image, k.point_transform), on_path);
      expect_exact(run, by_dcmtk, on_path + " against dcmdjpeg");
      // Predictor 1 without point transform at 8 and 16 bits reconstructs while decoding; on the
      // dispatched path only when the tables fit the fast decoder's two-level kind (some 16-bit tables
      // of dcmtk do not: those scans decode with the kernel rows).
      const bool predictor_1 = k.options[0] == "+e1" || k.options[2] == "1";
      EXPECT_EQ(run.fused, predictor_1 && k.point_transform == 0 && (!dispatched || run.fast)) << on_path;
    }
  }
}

// dcmtk's older codec writes 12-bit frames; its decoding of them is the oracle.
TEST(JpegLossless, DecodesTwelveBitDcmtkStreamsLikeDcmdjpeg) {
  if (!tool_available("dump2dcm") || !tool_available("dcmcjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  temp_dir dir;
  for (int sv : {1, 2, 4, 5, 6, 7}) {
    const int components = sv % 2 ? 1 : 3;
    // Colour frames keep RGB: this codec would otherwise convert them to YCbCr.
    std::vector<std::string> options = {"+pl", "+bt", "+el", "+sv", std::to_string(sv)};
    if (components == 3) options.push_back("+cr");
    const std::string what = options_text(options);
    const lossless_image image = lossless_picture(53, 31, components, 12, 3);
    lossless_image by_dcmtk;
    const auto stream = dcmtk_lossless_stream(dir.path(), image, options, &by_dcmtk);
    ASSERT_TRUE(stream) << what;
    for (bool dispatched : {false, true}) {
      const lossless_run run = decode_lossless(*stream, on(dispatched));
      EXPECT_EQ(run.image.precision, 12) << what;
      expect_exact(run, by_dcmtk, path_name(dispatched) + what);
      EXPECT_FALSE(run.fused) << what;
    }
  }
}

struct encoder_case {
  std::string name;
  int width, height, components, precision;
  lossless_encoding encoding;
};

// Codes of 2 to 12 bits for categories 0 to 16, with three of 9 bits: the third 9-bit code starts
// another 8-bit prefix, which only the direct kind of table holds.
const std::vector<int> kSpanningLengths = {2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 9, 9, 10, 10, 11, 12, 12};

std::vector<encoder_case> encoder_cases() {
  std::vector<encoder_case> cases;
  int predictor = 1;
  for (int precision : {2, 3, 5, 7, 8, 9, 11, 12, 13, 15, 16}) {
    for (int components : {1, 3, 4}) {
      lossless_encoding e;
      e.predictor = predictor;
      predictor = predictor % 7 + 1;
      e.point_transform = precision > 4 && components == 3 ? precision / 4 : 0;
      cases.push_back({"P " + std::to_string(precision) + ", " + std::to_string(components) +
                           " components, predictor " + std::to_string(e.predictor) + ", Pt " +
                           std::to_string(e.point_transform),
                       23 + precision, 9 + components, components, precision, e});
    }
  }
  for (int predictor = 1; predictor <= 7; ++predictor) {
    lossless_encoding e;
    e.predictor = predictor;
    e.restart = 2 * 19;
    cases.push_back({"restart every two rows, predictor " + std::to_string(predictor), 19, 11, 3, 8, e});
    e.restart = 19;
    e.tables = {0, 1, 1};
    cases.push_back(
        {"restart every row, tables 0 1 1, predictor " + std::to_string(predictor), 19, 7, 3, 16, e});
  }
  lossless_encoding e;
  e.tables = {1, 2, 2};
  cases.push_back({"tables 1 2 2 without table 0", 17, 5, 3, 8, e});
  e.tables = {3, 1, 0, 3};
  e.predictor = 6;
  cases.push_back({"four components, tables 3 1 0 3", 17, 5, 4, 12, e});
  e = {};
  e.lengths = kSpanningLengths;
  for (int precision : {8, 16}) {
    for (int predictor : {1, 7}) {
      e.predictor = predictor;
      cases.push_back(
          {"direct tables, P " + std::to_string(precision) + ", predictor " + std::to_string(predictor), 41,
           9, precision == 8 ? 1 : 3, precision, e});
    }
  }
  e = {};
  cases.push_back({"width 1", 1, 9, 1, 12, e});
  cases.push_back({"height 1", 33, 1, 3, 8, e});
  e.predictor = 4;
  e.restart = 1;
  cases.push_back({"width 1, restart every row", 1, 6, 1, 16, e});
  e = {};
  e.dnl = true;
  cases.push_back({"height in a DNL segment", 21, 13, 1, 10, e});
  e.restart = 21 * 13;
  cases.push_back({"DNL after an interval ending with the image", 21, 13, 1, 10, e});
  return cases;
}

TEST(JpegLossless, DecodesIndependentlyEncodedStreamsExactly) {
  temp_dir dir;
  for (const encoder_case& k : encoder_cases()) {
    const lossless_image image = lossless_picture(k.width, k.height, k.components, k.precision, 11);
    const auto stream = lossless_jpeg_stream(dir.path(), image, k.encoding);
    ASSERT_TRUE(stream) << k.name;
    const bool two_level = k.encoding.lengths.empty();
    const bool predictor_1 = k.encoding.predictor == 1 && k.encoding.point_transform == 0;
    // The generic path's fast decoders serve every scan; the direct kind has no 8-bit fused rows.
    const lossless_run generic = decode_lossless(*stream);
    expect_exact(generic, without_low_bits(image, k.encoding.point_transform), "generic path: " + k.name);
    EXPECT_EQ(generic.direct, !two_level) << k.name;
    EXPECT_EQ(generic.fused, predictor_1 && (k.precision == 16 || (k.precision == 8 && two_level))) << k.name;
    // On the dispatched path only two-level tables go to the fast decoders: one component always, three
    // when fused; the rest decode with the kernel rows.
    const lossless_run run = decode_lossless(*stream, on(true));
    expect_exact(run, without_low_bits(image, k.encoding.point_transform), "dispatched path: " + k.name);
    const bool fusable = predictor_1 && (k.precision == 8 || k.precision == 16);
    const bool fast = two_level && (k.components == 1 || (k.components == 3 && fusable));
    EXPECT_EQ(run.fast, fast) << k.name;
    EXPECT_EQ(run.fused, fast && fusable) << k.name;
  }
}

// Columns alternating between 0 and 32768: every difference of predictor 1 after the first sample is
// 32768, category 16, coded without extra bits.
TEST(JpegLossless, DecodesCategorySixteen) {
  temp_dir dir;
  lossless_image image{31, 6, 1, 16, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.samples.push_back((x + y) % 2 ? 32768 : 0);
  for (bool direct : {false, true}) {
    for (int predictor : {1, 2, 7}) {
      lossless_encoding e;
      e.predictor = predictor;
      if (direct) e.lengths = kSpanningLengths;
      const auto stream = lossless_jpeg_stream(dir.path(), image, e);
      ASSERT_TRUE(stream);
      const std::string what =
          (direct ? "direct, predictor " : "two-level, predictor ") + std::to_string(predictor);
      const lossless_run run = decode_lossless(*stream);
      expect_exact(run, image, what);
      EXPECT_EQ(run.direct, direct) << what;
      // The dispatched path: fast rows, or the kernel rows for the tables the two-level kind cannot hold.
      const lossless_run kernel = decode_lossless(*stream, on(true));
      expect_exact(kernel, image, "dispatched path, " + what);
      EXPECT_EQ(kernel.fast, !direct) << what;
    }
  }
}

// Predictors 5 to 7 of the generic path against the reconstruction kernel: both read the samples as
// unsigned; rows of random and extreme samples.
TEST(JpegLossless, PredictorsFiveToSevenMatchTheReconstructionKernel) {
  std::mt19937 rng(5);
  const jdl_predictor_row rows[3] = {jdl_lossless_predict_5, jdl_lossless_predict_6, jdl_lossless_predict_7};
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(rng() % 70);
    std::vector<int16_t> d(static_cast<size_t>(width));
    std::vector<uint16_t> above(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      const uint32_t pick = rng() % 4;
      above[x] = static_cast<uint16_t>(pick == 0 ? 65535 : pick == 1 ? 0 : rng());
      d[x] = static_cast<int16_t>(round % 2 ? rng() : rng() % 64);
    }
    for (int p = 5; p <= 7; ++p) {
      std::vector<uint16_t> ours(static_cast<size_t>(width)), kernel(static_cast<size_t>(width));
      rows[p - 5](d.data(), above.data(), ours.data(), width);
      ASSERT_EQ(lossless_recon_row_table[0](reinterpret_cast<const uint16_t*>(d.data()), above.data(),
                                            kernel.data(), width, p),
                0);
      ASSERT_EQ(ours, kernel) << "predictor " << p << " round " << round;
    }
  }
  // Predictor 7 with 65535 on the left and above predicts 65535, not 32767.
  const int16_t d[2] = {0, 0};
  const uint16_t above[2] = {65535, 65535};
  uint16_t out[2];
  jdl_lossless_predict_7(d, above, out, 2);
  EXPECT_EQ(out[1], 65535);
}

// ---- restart markers, damage and cuts

std::vector<size_t> restart_markers(const byte_vector& stream) {
  std::vector<size_t> at;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code >= 0xD0 && m.code <= 0xD7) at.push_back(m.at);
  }
  return at;
}

// Rows that decoded are the image's rows; the others read 0x80 and warn.
void expect_rows_exact_or_failed(const lossless_run& run, const lossless_image& image,
                                 const std::string& what) {
  const size_t row = static_cast<size_t>(image.width) * image.components;
  for (size_t y = 0; y < run.failed.size(); ++y) {
    if (run.failed[y]) {
      EXPECT_EQ(run.rows[y], jdl_warning_data_ended) << what << " row " << y;
      continue;
    }
    const bool same = std::equal(image.samples.begin() + static_cast<std::ptrdiff_t>(y * row),
                                 image.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                                 run.image.samples.begin() + static_cast<std::ptrdiff_t>(y * row));
    EXPECT_TRUE(same) << what << " row " << y;
    if (run.rows[y] == jdl_ok) {
      EXPECT_TRUE(same) << what << " row " << y << " reported good";
    }
  }
}

// Markers renumbered, dropped, after a stray byte or fill bytes, and cuts and an early EOI, with each
// kind of row decoder behind them: the fast decoders, which stop inside the byte holding their last
// bits (one component; three fused), and the kernel rows, whose bit reader runs ahead to the marker.
TEST(JpegLossless, RestartMarkersKeepRowsInStep) {
  temp_dir dir;
  constexpr int kWidth = 23, kHeight = 12, kRows = 2;  // six intervals of two rows, RST0 to RST4
  struct restart_source {
    const char* name;
    int components, precision, predictor;
  };
  const restart_source sources[] = {
      {"3 x 16 bits, predictor 5", 3, 16, 5},
      {"3 x 8 bits, predictor 1", 3, 8, 1},
      {"1 x 16 bits, predictor 1", 1, 16, 1},
      {"1 x 12 bits, predictor 2", 1, 12, 2},
  };
  for (const restart_source& source : sources) {
    const lossless_image image = lossless_picture(kWidth, kHeight, source.components, source.precision, 21);
    lossless_encoding e;
    e.predictor = source.predictor;
    e.restart = kRows * kWidth;
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    const byte_vector& good = *made;
    const std::vector<size_t> rst = restart_markers(good);
    ASSERT_EQ(rst.size(), 5u);

    byte_vector renumbered = good;
    renumbered[rst[1] + 1] = 0xD6;
    const byte_vector stray_byte = inserted(good, rst[2], {0x5A});
    const byte_vector fill_bytes = inserted(good, rst[2], {0xFF, 0xFF});
    const byte_vector dropped = erased(good, rst[1], 2);
    const byte_vector two_dropped = erased(erased(good, rst[3], 2), rst[2], 2);
    byte_vector garbled = good;
    for (size_t i = rst[2] + 2; i < rst[2] + 12; ++i) garbled[i] = static_cast<uint8_t>(i * 37);
    const byte_vector cut = byte_vector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rst[3] + 6));
    const byte_vector eoi_early = inserted(erased(good, rst[3], good.size() - rst[3]), rst[3], {0xFF, 0xD9});

    struct marker_case {
      const char* name;
      const byte_vector& stream;
      std::vector<int> lost_rows;  // rows that read 0x80
    };
    const std::vector<marker_case> cases = {
        {"intact", good, {}},
        {"a renumbered marker", renumbered, {}},
        {"a byte before a marker", stray_byte, {}},
        {"fill bytes before a marker", fill_bytes, {}},
        {"a dropped marker", dropped, {4, 5}},
        {"two dropped markers", two_dropped, {6, 7, 8, 9}},
        {"cut inside an interval", cut, {8, 9, 10, 11}},
        {"EOI instead of the last intervals", eoi_early, {8, 9, 10, 11}},
    };
    for (bool dispatched : {false, true}) {
      const std::string where = path_name(dispatched) + source.name + ", ";
      for (const marker_case& k : cases) {
        const lossless_run run = decode_lossless(k.stream, on(dispatched));
        ASSERT_EQ(run.start, jdl_ok) << where << k.name;
        ASSERT_EQ(run.rows.size(), static_cast<size_t>(kHeight)) << where << k.name;
        std::vector<int> lost;
        for (int y = 0; y < kHeight; ++y) {
          if (run.failed[y]) lost.push_back(y);
        }
        EXPECT_EQ(lost, k.lost_rows) << where << k.name;
        expect_rows_exact_or_failed(run, image, where + k.name);
        // An intact stream gives no warning: every marker was where the rows ended.
        if (&k.stream == &good) {
          EXPECT_EQ(run.rows, std::vector<jdl_result>(kHeight, jdl_ok)) << where << k.name;
        }
      }

      // Damaged data inside an interval is not always detected, but the marker after it puts the next
      // intervals back in step.
      const lossless_run run = decode_lossless(garbled, on(dispatched));
      ASSERT_EQ(run.rows.size(), static_cast<size_t>(kHeight));
      const size_t row = static_cast<size_t>(kWidth) * source.components;
      for (int y : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11}) {
        EXPECT_TRUE(std::equal(image.samples.begin() + static_cast<std::ptrdiff_t>(y * row),
                               image.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                               run.image.samples.begin() + static_cast<std::ptrdiff_t>(y * row)))
            << where << "damaged interval, row " << y;
      }
    }
  }
}

// A gray 5 x 72 image of one level whose only difference, 0, has a 1-bit code: exactly 45 bytes of data,
// the buffer's refill size. The stream ends with them (no EOI), so the second refill finds the source
// used up, and the memory source answers -1: the end, not one byte fewer.
TEST(JpegLossless, ASourceUsedUpAtARefillLosesNoByte) {
  temp_dir dir;
  lossless_image image{5, 72, 1, 8, std::vector<uint16_t>(5 * 72, 128)};
  lossless_encoding e;
  e.lengths = {1, 2};
  const auto made = lossless_jpeg_stream(dir.path(), image, e);
  ASSERT_TRUE(made);
  const size_t sos = find_marker(*made, 0xDA);
  const size_t data = sos + segment_size(*made, sos);
  ASSERT_EQ(made->size() - 2 - data, 45u);
  const byte_vector no_eoi(made->begin(), made->end() - 2);
  for (bool dispatched : {false, true}) {
    expect_exact(decode_lossless(no_eoi, on(dispatched)), image, path_name(dispatched) + "no EOI");
  }
}

// Codes of 16 bits for every category but 15, whose 15-bit code is all zeros: the zeros behind the
// valid data of a cut stream decode as 30 bits a sample, the most a row can take from them.
const std::vector<int> kLongLengths = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 15, 16};

TEST(JpegLossless, CutAndDamagedStreamsDecodeCleanly) {
  temp_dir dir;
  struct source_case {
    const char* name;
    int width, components, precision;
    lossless_encoding encoding;
  };
  std::vector<source_case> sources(8);
  sources[0] = {"1 x 8 bits", 27, 1, 8, {}};
  sources[1] = {"3 x 16 bits", 27, 3, 16, {}};
  sources[2] = {"3 x 12 bits, predictor 6", 27, 3, 12, {}};
  sources[2].encoding.predictor = 6;
  sources[3] = {"1 x 16 bits, direct tables, restarts", 27, 1, 16, {}};
  sources[3].encoding.lengths = kSpanningLengths;
  sources[3].encoding.restart = 3 * 27;
  // Narrow rows, whose need leaves the least room behind the valid data, with the longest codes.
  sources[4] = {"width 1, 1 x 16 bits, long codes", 1, 1, 16, {}};
  sources[4].encoding.lengths = kLongLengths;
  sources[5] = {"width 1, 1 x 12 bits, predictor 3, restart every row", 1, 1, 12, {}};
  sources[5].encoding.predictor = 3;
  sources[5].encoding.restart = 1;
  sources[6] = {"width 2, 3 x 8 bits, long codes", 2, 3, 8, {}};
  sources[6].encoding.lengths = kLongLengths;
  sources[7] = {"width 3, 4 x 16 bits", 3, 4, 16, {}};
  for (const source_case& k : sources) {
    const lossless_image image = lossless_picture(k.width, 14, k.components, k.precision, 5);
    const auto made = lossless_jpeg_stream(dir.path(), image, k.encoding);
    ASSERT_TRUE(made) << k.name;
    const size_t data = find_marker(*made, 0xDA) + segment_size(*made, find_marker(*made, 0xDA));
    const std::vector<damaged_stream> damaged = damaged_copies(*made, 99);
    for (bool dispatched : {false, true}) {
      const std::string what = path_name(dispatched) + k.name;
      // Cut at every length from the first scan's data on: the rows before the cut come out, the others
      // fail, and nothing reads past the stream or the buffers.
      for (size_t length = data; length < made->size(); ++length) {
        const byte_vector cut(made->begin(), made->begin() + static_cast<std::ptrdiff_t>(length));
        const lossless_run run = decode_lossless(cut, on(dispatched));
        ASSERT_EQ(run.start, jdl_ok) << what << " cut at " << length;
        ASSERT_EQ(run.rows.size(), static_cast<size_t>(image.height)) << what << " cut at " << length;
        expect_rows_exact_or_failed(run, image, what + " cut at " + std::to_string(length));
        if (2 * length < data + made->size()) {
          EXPECT_TRUE(run.failed.back()) << what << " cut at " << length;
        }
      }
      for (const damaged_stream& d : damaged) {
        const lossless_run run = decode_lossless(d.bytes, on(dispatched));
        for (jdl_result r : run.rows) {
          EXPECT_TRUE(r == jdl_ok || r == jdl_warning_data_ended) << what << ", " << d.what;
        }
      }
    }
  }
}

// ---- refusals, allocations, sub-decoders

byte_vector with_sos(const byte_vector& s, const byte_vector& payload) {
  const size_t at = find_marker(s, 0xDA);
  return inserted(erased(s, at, segment_size(s, at)), at, segment(0xDA, payload));
}

TEST(JpegLossless, RefusesWhatThisPathCannotDecode) {
  temp_dir dir;
  const lossless_image image = lossless_picture(19, 7, 3, 8, 2);
  const auto made = lossless_jpeg_stream(dir.path(), image, {});
  ASSERT_TRUE(made);
  const byte_vector& good = *made;
  const size_t sof = find_marker(good, 0xC3);
  byte_vector sampled = good;
  sampled[sof + 11] = 0x21;  // the first component sampled 2 x 1
  byte_vector predictor_0 = good;
  byte_vector predictor_8 = good;
  const size_t sos = find_marker(good, 0xDA);
  const size_t ss = sos + segment_size(good, sos) - 3;
  predictor_0[ss] = 0;
  predictor_8[ss] = 8;
  // A scan of components 1 and 2 only, and one that selects an empty table.
  const byte_vector two_of_three = with_sos(good, {2, 1, 0x00, 2, 0x00, 1, 0, 0});
  byte_vector no_codes(17, 0);
  no_codes[0] = 0x01;  // DC table 1
  const byte_vector empty_table =
      inserted(with_sos(good, {3, 1, 0x00, 2, 0x10, 3, 0x00, 1, 0, 0}), sos, segment(0xC4, no_codes));
  // A YCbCr stream by its JFIF segment, which luminance-only output would pick from.
  const byte_vector jfif =
      inserted(good, 2, segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

  struct refusal_case {
    const char* name;
    const byte_vector& stream;
    decode_settings settings;
    jdl_result start;
  };
  decode_settings half;
  half.scale = 2;
  decode_settings luma;
  luma.luminance_only = true;
  const std::vector<refusal_case> cases = {
      {"scale 2", good, half, jdl_error_argument},
      {"luminance only", jfif, luma, jdl_error_argument},
      {"a sampled component", sampled, {}, jdl_error_unsupported},
      {"predictor 0", predictor_0, {}, jdl_error_malformed},
      {"predictor 8", predictor_8, {}, jdl_error_malformed},
      {"two of three components", two_of_three, {}, jdl_error_unsupported},
      {"an empty table", empty_table, {}, jdl_error_malformed},
  };
  for (bool dispatched : {false, true}) {
    for (refusal_case k : cases) {
      k.settings.dispatched = dispatched;
      const lossless_run run = decode_lossless(k.stream, k.settings);
      ASSERT_GT(run.header, 0) << path_name(dispatched) << k.name;
      EXPECT_EQ(run.start, k.start) << path_name(dispatched) << k.name;
    }
    // Luminance only on a stream without a luminance component changes nothing, but keeps the frame on
    // the generic path.
    luma.dispatched = dispatched;
    const lossless_run run = decode_lossless(good, luma);
    expect_exact(run, image, "luminance only on RGB");
    EXPECT_FALSE(run.dispatched);
  }
}

// Every allocation refused in turn, on both paths, for scans of each kind of row decoder: the start
// fails with -1 and frees everything, or the rows come out exact.
TEST(JpegLossless, AllocationFailuresFailCleanlyWithoutLeaks) {
  temp_dir dir;
  struct allocation_source {
    const char* name;
    int components, precision, predictor;
    bool spanning;
  };
  const allocation_source sources[] = {
      {"3 x 12 bits, predictor 7", 3, 12, 7, false},
      {"3 x 12 bits, predictor 7, direct tables", 3, 12, 7, true},
      {"1 x 16 bits, predictor 1", 1, 16, 1, false},
  };
  for (const allocation_source& source : sources) {
    const lossless_image image = lossless_picture(17, 5, source.components, source.precision, 8);
    lossless_encoding e;
    e.predictor = source.predictor;
    e.restart = 17;
    if (source.spanning) e.lengths = kSpanningLengths;
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    for (bool dispatched : {false, true}) {
      const std::string what = path_name(dispatched) + source.name;
      counting_allocator count;
      decode_settings s = on(dispatched);
      s.allocator = &count;
      expect_exact(decode_lossless(*made, s), image, what);
      EXPECT_EQ(count.outstanding, 0) << what;
      for (int64_t k = 1; k <= count.calls; ++k) {
        counting_allocator failing;
        failing.fail_at = k;
        s.allocator = &failing;
        const lossless_run run = decode_lossless(*made, s);
        if (run.header > 0 && run.start > 0) {
          expect_exact(run, image, what + ", allocation " + std::to_string(k));
        } else {
          EXPECT_TRUE(run.header == jdl_error_memory || run.start == jdl_error_memory)
              << what << ", allocation " << k;
        }
        EXPECT_EQ(failing.outstanding, 0) << what << ", allocation " << k;
      }
    }
  }
}

// A component sub-decoder reads up to its own scan and delivers its component's 16-bit samples.
TEST(JpegLossless, SubDecoderDeliversItsComponent) {
  temp_dir dir;
  for (int precision : {8, 14}) {
    const lossless_image image = lossless_picture(29, 9, 3, precision, 4);
    lossless_encoding e;
    e.separate = true;
    e.predictor = 6;
    e.restart = 2 * 29;
    e.tables = {0, 1, 1};
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    for (int k = 0; k < 3; ++k) {
      lossless_image component{image.width, image.height, 1, precision, {}};
      for (size_t i = static_cast<size_t>(k); i < image.samples.size(); i += 3)
        component.samples.push_back(image.samples[i]);
      for (bool dispatched : {false, true}) {
        decode_settings s = on(dispatched);
        s.subimage = k;
        const lossless_run run = decode_lossless(*made, s);
        expect_exact(
            run, component,
            path_name(dispatched) + "P " + std::to_string(precision) + " component " + std::to_string(k));
        EXPECT_EQ(run.dispatched, dispatched);
      }
    }
  }
}

// A frame coded one component per scan decodes through its sub-decoders to the interleaved samples; a
// stream that ends before the last component's scan starts with warning 13 and shows the mid value there.
TEST(JpegLossless, ComponentScansDecodeInterleaved) {
  temp_dir dir;
  for (int precision : {8, 14}) {
    const lossless_image image = lossless_picture(31, 11, 3, precision, 8);
    lossless_encoding e;
    e.separate = true;
    e.predictor = 4;
    e.restart = 31;
    e.tables = {0, 1, 0};
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    const std::string what = "P " + std::to_string(precision);
    for (bool dispatched : {false, true}) {
      expect_exact(decode_lossless(*made, on(dispatched)), image, path_name(dispatched) + what);
    }

    // Cut at the third scan header and end the image there.
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < made->size(); ++i) {
      if ((*made)[i] == 0xFF && (*made)[i + 1] == 0xDA) scans.push_back(i);
    }
    ASSERT_EQ(scans.size(), 3u) << what;
    byte_vector cut(made->begin(), made->begin() + static_cast<ptrdiff_t>(scans[2]));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    const lossless_run run = decode_lossless(cut);
    EXPECT_EQ(run.start, jdl_warning_corrected) << what;
    ASSERT_EQ(run.image.samples.size(), image.samples.size()) << what;
    const uint16_t mid = precision > 8 ? 32768 : 128;
    for (size_t i = 0; i < image.samples.size(); ++i) {
      const uint16_t expected = i % 3 == 2 ? mid : image.samples[i];
      ASSERT_EQ(run.image.samples[i], expected) << what << ": sample " << i;
    }
  }
}

// A reduced scale of component scans is refused at start.
TEST(JpegLossless, ComponentScansRefuseAReducedScale) {
  temp_dir dir;
  lossless_encoding e;
  e.separate = true;
  const auto made = lossless_jpeg_stream(dir.path(), lossless_picture(16, 16, 3, 8, 2), e);
  ASSERT_TRUE(made);
  decode_settings scaled;
  scaled.scale = 2;
  EXPECT_EQ(decode_lossless(*made, scaled).start, jdl_error_unsupported);
}

// ---- the dispatched path

// The row decoder each scan gets: fused rows for one component and for three with predictor 1, no point
// transform and 8 or 16 bits; fast difference rows for other one-component scans; the kernel rows for
// the rest and for tables the fast decoder's two-level kind cannot hold.
TEST(JpegLossless, DispatchedScansGetTheirRowDecoder) {
  temp_dir dir;
  struct decoder_case {
    const char* name;
    int components, precision, predictor, point_transform;
    bool spanning;
    jdl_row_decoder decoder;
    bool fused;
    jdl_reconstruct reconstruct;  // null: the fused rows reconstruct
  };
  const jdl_reconstruct kernel = jdl_kernel_reconstruct;
  const jdl_reconstruct generic = jdl_lossless_reconstruct;
  const std::vector<decoder_case> cases = {
      {"1 x 8, predictor 1", 1, 8, 1, 0, false, jdl_kernel_fused_row_1, true, nullptr},
      {"1 x 16, predictor 1", 1, 16, 1, 0, false, jdl_kernel_fused_row_1, true, nullptr},
      {"1 x 12, predictor 1", 1, 12, 1, 0, false, jdl_kernel_fast_row, false, kernel},
      {"1 x 8, predictor 1, Pt 2", 1, 8, 1, 2, false, jdl_kernel_fast_row, false, kernel},
      {"1 x 8, predictor 5", 1, 8, 5, 0, false, jdl_kernel_fast_row, false, generic},
      {"1 x 16, predictor 1, direct tables", 1, 16, 1, 0, true, jdl_kernel_decode_row, false, kernel},
      {"3 x 16, predictor 1", 3, 16, 1, 0, false, jdl_kernel_fused_row_3, true, nullptr},
      {"3 x 8, predictor 1", 3, 8, 1, 0, false, jdl_kernel_fused_row_3, true, nullptr},
      {"3 x 16, predictor 2", 3, 16, 2, 0, false, jdl_kernel_decode_row, false, kernel},
      {"3 x 12, predictor 1", 3, 12, 1, 0, false, jdl_kernel_decode_row, false, kernel},
      {"3 x 8, predictor 1, direct tables", 3, 8, 1, 0, true, jdl_kernel_decode_row, false, kernel},
      {"4 x 8, predictor 1", 4, 8, 1, 0, false, jdl_kernel_decode_row, false, kernel},
      {"4 x 16, predictor 7", 4, 16, 7, 0, false, jdl_kernel_decode_row, false, generic},
  };
  for (const decoder_case& k : cases) {
    const lossless_image image = lossless_picture(21, 6, k.components, k.precision, 13);
    lossless_encoding e;
    e.predictor = k.predictor;
    e.point_transform = k.point_transform;
    if (k.spanning) e.lengths = kSpanningLengths;
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made) << k.name;
    jdl_source source = memory_source(*made);
    int error = 0;
    jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
    ASSERT_GT(jdl_read_header(c, jdl_color_as_stored, 0, nullptr), 0) << k.name;
    ASSERT_EQ(jdl_start(c), jdl_ok) << k.name;
    EXPECT_EQ(c->dispatched, 1) << k.name;
    EXPECT_EQ(c->row_decoder, k.decoder) << k.name;
    EXPECT_EQ(c->fused_output, k.fused ? 1 : 0) << k.name;
    if (k.reconstruct != nullptr) {
      EXPECT_EQ(c->reconstruct, k.reconstruct) << k.name;
    }
    jdl_destroy(c);
  }
}

// In every kernel variant the processor runs, the dispatched path gives the rows and row results of
// variant 0, on intact scans of every row decoder and predictor and on damaged copies of them.
TEST(JpegLossless, DispatchedRowsAreAlikeInEveryVariant) {
  temp_dir dir;
  struct variant_source {
    int components, precision, predictor;
    bool spanning;
    int restart;
  };
  std::vector<variant_source> sources;
  for (int predictor = 1; predictor <= 7; ++predictor) {
    sources.push_back({1, 16, predictor, false, 0});
    sources.push_back({3, predictor % 2 ? 8 : 12, predictor, false, 2 * 33});
    sources.push_back({4, 16, predictor, false, 0});
    sources.push_back({1, 10, predictor, true, 33});
  }
  const std::vector<int> variants = runnable_variants();
  for (const variant_source& k : sources) {
    const lossless_image image = lossless_picture(33, 8, k.components, k.precision, 17);
    lossless_encoding e;
    e.predictor = k.predictor;
    e.restart = k.restart;
    if (k.spanning) e.lengths = kSpanningLengths;
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    const std::string what = std::to_string(k.components) + " x " + std::to_string(k.precision) +
                             " bits, predictor " + std::to_string(k.predictor) +
                             (k.spanning ? ", direct" : "");
    std::vector<damaged_stream> streams = damaged_copies(*made, 31, 6);
    streams.insert(streams.begin(), {"intact", *made});
    for (const damaged_stream& d : streams) {
      std::vector<lossless_run> runs;
      for (int v : variants) {
        forced_variant force(v);
        runs.push_back(decode_lossless(d.bytes, on(true)));
      }
      if (&d == &streams.front()) expect_exact(runs[0], image, what);
      for (size_t i = 1; i < runs.size(); ++i) {
        const std::string where = what + ", " + d.what + ", variant " + std::to_string(variants[i]);
        EXPECT_EQ(runs[i].start, runs[0].start) << where;
        EXPECT_EQ(runs[i].rows, runs[0].rows) << where;
        EXPECT_EQ(runs[i].image.samples, runs[0].image.samples) << where;
      }
    }
  }
}

// Sources that hand out a few bytes a read and then a negative count give the rows of a whole read on
// both paths, intact and cut: short reads do not end the data, and the negative count takes no byte.
TEST(JpegLossless, ShortAndNegativeReadsKeepEveryByte) {
  temp_dir dir;
  struct piece_source {
    int components, predictor, restart;
  };
  const piece_source sources[] = {{1, 1, 0}, {1, 4, 2 * 37}, {3, 1, 37}, {3, 6, 0}, {4, 2, 3 * 37}};
  for (const piece_source& k : sources) {
    const lossless_image image = lossless_picture(37, 12, k.components, 8, 23);
    lossless_encoding e;
    e.predictor = k.predictor;
    e.restart = k.restart;
    const auto made = lossless_jpeg_stream(dir.path(), image, e);
    ASSERT_TRUE(made);
    const byte_vector cut(made->begin(), made->begin() + static_cast<std::ptrdiff_t>(made->size() * 2 / 3));
    for (bool dispatched : {false, true}) {
      for (const byte_vector* stream : {&*made, &cut}) {
        const jdl_run whole = jdl_decode(*stream, on_path(dispatched));
        ASSERT_EQ(whole.dispatched, dispatched ? 1 : 0);
        for (int piece : {1, 5, 64, 1 << 20}) {
          jdl_run_options options = on_path(dispatched);
          options.read_piece = piece;
          const jdl_run run = jdl_decode(*stream, options);
          const std::string what = path_name(dispatched) + std::to_string(k.components) + " components, " +
                                   (stream == &cut ? "cut, " : "") + "pieces of " + std::to_string(piece);
          EXPECT_EQ(run.rows, whole.rows) << what;
          EXPECT_EQ(run.image.samples, whole.image.samples) << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zot::test

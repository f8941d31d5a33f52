// Restart intervals on the dispatched and the generic path: markers renumbered, dropped or missing, data
// cut short or ending early inside an interval, skips carried over MCU rows, and old-style strips
// without markers. The damaged stream's MCUs are compared with the intact stream's decoding on the same
// path: each is the same or, where the data was lost, 128 in every component.
#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "jdl_decoding.h"
#include "support/jpeg_fixtures.h"

namespace zot::test {
namespace {

constexpr int kWidth = 96;   // 6 MCUs of 16 x 16 per row
constexpr int kHeight = 64;  // 4 MCU rows
constexpr int kMcusPerRow = 6;
constexpr int kInterval = 4;  // MCUs per restart interval: 6 intervals, markers RST0 to RST4

byte_vector restart_stream() {
  libjpeg_encoding enc;
  enc.sampling = {{2, 2}, {1, 1}, {1, 1}};
  enc.restart_mcus = kInterval;
  enc.quality = 90;
  return libjpeg_encode(test_picture(kWidth, kHeight, 3, 17), enc);
}

std::vector<size_t> restart_markers(const byte_vector& stream) {
  std::vector<size_t> at;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code >= 0xD0 && m.code <= 0xD7) at.push_back(m.at);
  }
  return at;
}

enum class mcu_state { same, grey, other };

// How MCU i of the damaged decoding compares with the intact one.
mcu_state state_of(const jpeg_samples& got, const jpeg_samples& good, int i) {
  const int x0 = (i % kMcusPerRow) * 16;
  const int y0 = (i / kMcusPerRow) * 16;
  bool same = true;
  bool grey = true;
  for (int y = y0; y < y0 + 16 && y < good.height; ++y) {
    for (int x = x0; x < x0 + 16 && x < good.width; ++x) {
      for (int c = 0; c < good.components; ++c) {
        const uint8_t v = got.at(x, y)[c];
        if (v != good.at(x, y)[c]) same = false;
        if (v != 128) grey = false;
      }
    }
  }
  return same ? mcu_state::same : grey ? mcu_state::grey : mcu_state::other;
}

// The result of the first row of each band (16 rows).
std::vector<jdl_result> band_results(const jdl_run& run) {
  std::vector<jdl_result> r;
  for (size_t y = 0; y < run.rows.size(); y += 16) r.push_back(run.rows[y]);
  return r;
}

struct restart_case {
  const char* name;
  byte_vector stream;
  std::set<int> lost;             // MCUs that keep the fill value
  std::vector<jdl_result> bands;  // the result of each band
};

void expect_lost_intervals(const jdl_run_options& path) {
  const byte_vector good_stream = restart_stream();
  const jdl_run good = jdl_decode(good_stream, path);
  ASSERT_EQ(good.failure, jdl_ok);
  ASSERT_EQ(band_results(good), (std::vector<jdl_result>{1, 1, 1, 1}));
  const std::vector<size_t> rst = restart_markers(good_stream);
  ASSERT_EQ(rst.size(), 5u);

  byte_vector renumbered = good_stream;
  renumbered[rst[1] + 1] = 0xD5;
  byte_vector eoi_early = erased(good_stream, rst[3], good_stream.size() - 2 - rst[3]);
  // A fill byte 0xFF before every RST: RST n then starts at rst[n] + n + 1.
  byte_vector filled = good_stream;
  for (auto it = rst.rbegin(); it != rst.rend(); ++it) filled = inserted(filled, *it, {0xFF});

  const std::vector<restart_case> cases = {
      // Any RST ends an interval: a renumbered one keeps decoding in step.
      {"renumbered RST", renumbered, {}, {1, 1, 1, 1}},
      // Without RST1 the resynchronisation passes over interval 2 to RST2: interval 2 is lost.
      {"dropped RST", erased(good_stream, rst[1], 2), {8, 9, 10, 11}, {1, 3, 1, 1}},
      // Without RST1, interval 2 and RST2 the next marker is RST3: two intervals are lost, the skip runs
      // past the end of the MCU row and is carried into the next one.
      {"dropped interval",
       erased(good_stream, rst[1], rst[2] + 2 - rst[1]),
       {8, 9, 10, 11, 12, 13, 14, 15},
       {1, 3, 1, 1}},
      {"fill bytes before every RST", filled, {}, {1, 1, 1, 1}},
      // The resynchronisation passes over fill bytes to the marker they stand before.
      {"dropped RST, fill bytes before the others",
       erased(filled, rst[1] + 1, 3),
       {8, 9, 10, 11},
       {1, 3, 1, 1}},
      // RST3 and the data after it are gone: the interval end finds EOI, the rest is lost.
      {"data ending at EOI", eoi_early, {16, 17, 18, 19, 20, 21, 22, 23}, {1, 1, 3, 3}},
  };
  for (const restart_case& k : cases) {
    const jdl_run run = jdl_decode(k.stream, path);
    ASSERT_EQ(run.failure, jdl_ok) << k.name;
    ASSERT_EQ(static_cast<int>(run.rows.size()), kHeight) << k.name;
    for (int i = 0; i < 24; ++i) {
      const mcu_state expected = k.lost.count(i) ? mcu_state::grey : mcu_state::same;
      EXPECT_EQ(state_of(run.image, good.image, i), expected) << k.name << ", MCU " << i;
    }
    EXPECT_EQ(band_results(run), k.bands) << k.name;
  }
}

TEST(JpegRestarts, LostIntervalsKeepTheFillValueAndWarn) {
  for (bool dispatched : {true, false}) {
    SCOPED_TRACE(dispatched ? "dispatched" : "generic");
    expect_lost_intervals(on_path(dispatched));
  }
}

// Held to its bytes (as a caller with more than one reading of them decodes), a decoding that meets an RST
// marker of another number than the one due has lost intervals or read one twice: the band that reads that
// marker warns as data that ended early, though every MCU decodes as the intact stream's, which decodes
// without a warning. The numbers go on from the marker met, so the marker after it may warn too. Markers
// after MCUs 3 (band 0), 7 and 11 (band 1), 15 (band 2) and 19 (band 3).
TEST(JpegRestarts, AHeldDecodingWarnsAtAnRSTMarkerOfAnotherNumber) {
  jdl_run_options held;
  held.account_bytes = true;
  const byte_vector good_stream = restart_stream();
  const jdl_run good = jdl_decode(good_stream, held);
  ASSERT_EQ(good.failure, jdl_ok);
  EXPECT_EQ(band_results(good), (std::vector<jdl_result>{1, 1, 1, 1}));
  const std::vector<size_t> rst = restart_markers(good_stream);
  ASSERT_EQ(rst.size(), 5u);
  struct renumbering {
    const char* name;
    size_t marker;
    uint8_t code;
    std::vector<jdl_result> bands;
  };
  const renumbering cases[] = {
      // Due 0, then 6 after it: RST1 does not follow either, RST2 does.
      {"RST0 numbered 5", 0, 0xD5, {3, 3, 1, 1}},
      // Due 1, then 3 after it: RST2 does not follow, RST3 does.
      {"RST1 numbered 2", 1, 0xD2, {1, 3, 1, 1}},
      {"RST4 numbered 0", 4, 0xD0, {1, 1, 1, 3}},
  };
  for (const renumbering& k : cases) {
    byte_vector stream = good_stream;
    stream[rst[k.marker] + 1] = k.code;
    const jdl_run run = jdl_decode(stream, held);
    ASSERT_EQ(run.failure, jdl_ok) << k.name;
    EXPECT_EQ(run.image.samples, good.image.samples) << k.name;
    EXPECT_EQ(band_results(run), k.bands) << k.name;
  }
}

// A held decoding refuses a coefficient no sample of the frame can give: the same stream with its
// luminance table's DC entry raised to 255 decodes unheld (into another picture), and held its first
// band warns: a DC value times 255 lies far past what a transform of 8-bit samples holds.
TEST(JpegRestarts, AHeldDecodingRefusesACoefficientNoSampleCanGive) {
  jdl_run_options held;
  held.account_bytes = true;
  byte_vector stream = restart_stream();
  ASSERT_EQ(jdl_decode(stream, held).failure, jdl_ok);
  const size_t dqt = find_marker(stream, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  // FF DB, the length, then the table's precision and number, then its 64 entries in zigzag order.
  ASSERT_EQ(stream[dqt + 4] >> 4, 0) << "an 8-bit table";
  stream[dqt + 5] = 255;
  const auto all_ok = [](const jdl_run& run) {
    return run.failure == jdl_ok &&
           std::all_of(run.rows.begin(), run.rows.end(), [](jdl_result r) { return r == jdl_ok; });
  };
  EXPECT_TRUE(all_ok(jdl_decode(stream, on_path(false))));
  EXPECT_FALSE(all_ok(jdl_decode(stream, held)));
}

// Data that stops inside an interval, by a cut of the stream or by bytes missing before the interval's
// marker: the MCUs before are decoded, the one the data stops in may be damaged, every later one of the
// interval (and, for a cut, of the image) keeps the fill value and its band warns; after a marker that
// was found early, the next interval decodes in step again.
void expect_grey_after_stop(const jdl_run_options& path) {
  const byte_vector good_stream = restart_stream();
  const jdl_run good = jdl_decode(good_stream, path);
  const std::vector<size_t> rst = restart_markers(good_stream);
  // Interval 3 holds MCUs 12 to 15; its data runs from after RST2 to RST3.
  const size_t start = rst[2] + 2;
  const size_t length = rst[3] - start;
  for (size_t keep : {size_t{0}, length / 4, length / 2, length - 1}) {
    for (bool cut : {true, false}) {
      const byte_vector stream =
          cut ? byte_vector(good_stream.begin(),
                            good_stream.begin() + static_cast<std::ptrdiff_t>(start + keep))
              : erased(good_stream, start + keep, length - keep);
      const std::string what =
          std::string(cut ? "cut" : "early marker") + " after " + std::to_string(keep) + " bytes";
      const jdl_run run = jdl_decode(stream, path);
      ASSERT_EQ(run.failure, jdl_ok) << what;
      const int last = cut ? 24 : 16;  // the first MCU after the damaged stretch that decodes again
      int first_damaged = -1;
      for (int i = 0; i < 24; ++i) {
        const mcu_state s = state_of(run.image, good.image, i);
        if (i < 12 || i >= last) {
          EXPECT_EQ(s, mcu_state::same) << what << ", MCU " << i;
        } else if (first_damaged < 0) {
          if (s != mcu_state::same) first_damaged = i;
        } else {
          EXPECT_EQ(s, mcu_state::grey) << what << ", MCU " << i;
        }
      }
      // A missing last byte may have held bits the marker's 0xFF stands in for; a cut always loses MCUs.
      if (cut) {
        ASSERT_GE(first_damaged, 12) << what;
      }
      const std::vector<jdl_result> bands = band_results(run);
      for (int b = 0; b < 4; ++b) {
        const bool damaged =
            first_damaged >= 0 && (b + 1) * kMcusPerRow > first_damaged && b * kMcusPerRow < last;
        EXPECT_EQ(bands[b], damaged ? jdl_warning_data_ended : jdl_ok) << what << ", band " << b;
      }
    }
  }
}

TEST(JpegRestarts, DataStoppingInsideAnIntervalLeavesTheRestGrey) {
  for (bool dispatched : {true, false}) {
    SCOPED_TRACE(dispatched ? "dispatched" : "generic");
    expect_grey_after_stop(on_path(dispatched));
  }
}

// Old-style strips: the entropy data of every strip starts on a byte boundary with predictions at 0,
// with no marker in between. Strip rows tell the decoder where.
TEST(JpegRestarts, StripRowsRestartSegmentsWithoutMarkers) {
  struct strip_case {
    const char* name;
    std::vector<std::pair<int, int>> sampling;
    int strip_rows;
    int mcus_per_strip;
  };
  const std::vector<strip_case> cases = {
      {"420 strips of one MCU row", {{2, 2}, {1, 1}, {1, 1}}, 16, 6},
      {"gray strips of two MCU rows", {{1, 1}}, 16, 24},
  };
  for (const strip_case& k : cases) {
    libjpeg_encoding enc;
    enc.sampling = k.sampling;
    enc.restart_mcus = k.mcus_per_strip;
    const byte_vector with_markers =
        libjpeg_encode(test_picture(kWidth, kHeight, static_cast<int>(k.sampling.size()), 2), enc);
    byte_vector stream = with_markers;
    const std::vector<size_t> rst = restart_markers(stream);
    for (auto it = rst.rbegin(); it != rst.rend(); ++it) stream = erased(stream, *it, 2);
    const size_t dri = find_marker(stream, 0xDD);
    ASSERT_NE(dri, std::string::npos);
    stream = erased(stream, dri, segment_size(stream, dri));

    const jdl_run good = jdl_decode(with_markers, on_path(false));
    jdl_run_options options;
    options.strip_rows = k.strip_rows;
    const jdl_run strips = jdl_decode(stream, options);
    ASSERT_EQ(strips.failure, jdl_ok) << k.name;
    EXPECT_EQ(strips.image.samples, good.image.samples) << k.name;
    for (jdl_result r : strips.rows) EXPECT_EQ(r, jdl_ok) << k.name;

    // Read as one segment the strips go wrong after the first.
    const jdl_run whole = jdl_decode(stream);
    EXPECT_NE(whole.image.samples, good.image.samples) << k.name;
  }
}

}  // namespace
}  // namespace zot::test

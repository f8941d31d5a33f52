// Going back to a band's start: the first strip of an old-style frame is tried band by band, and a band
// that ran out of the strip's bytes is decoded again from its start. Putting the decoder back must leave
// nothing of the band's decoding behind: restart markers read, intervals resynchronised and skips carried
// over MCU rows included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/strips.h"
#include "support/jpeg_fixtures.h"

namespace zot::test {
namespace {

// Offsets (as bytes into the context) where the context differs from `expected`, the read-ahead
// buffer's fill and position left out: going back empties the buffer and moves the source instead.
std::string differences(const jdl_context* c, const jdl_context& expected) {
  jdl_context got;
  std::memcpy(&got, c, sizeof got);
  got.buffer_count = expected.buffer_count;
  got.buffer_pos = expected.buffer_pos;
  const auto* a = reinterpret_cast<const unsigned char*>(&got);
  const auto* b = reinterpret_cast<const unsigned char*>(&expected);
  std::string found;
  for (size_t i = 0; i < sizeof got; ++i) {
    if (a[i] != b[i]) found += " " + std::to_string(i);
  }
  return found;
}

struct band_run {
  jdl_result result = jdl_ok;
  jpeg_samples image;
};

// Decodes the stream on the generic path. Before each band is decoded for good, it is decoded once and
// the decoder put back at its start: the context must then be byte for byte what it was at the start.
band_run decode_going_back(const byte_vector& stream, const std::string& what) {
  band_run run;
  jdl_source source = memory_source(stream);
  int error = 0;
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  EXPECT_NE(c, nullptr) << what;
  if (c == nullptr) return run;
  run.result = jdl_read_header(c, jdl_color_as_stored, 0, nullptr);
  if (run.result > 0) {
    take_generic_path(c);
    run.result = jdl_start(c);
  }
  if (run.result == jdl_ok) {
    run.image.width = jdl_width(c);
    run.image.height = jdl_height(c);
    run.image.components = jdl_components(c);
    const size_t row_bytes = static_cast<size_t>(run.image.width) * run.image.components;
    run.image.samples.assign(row_bytes * run.image.height, 0);
    for (int y = 0; y < run.image.height; ++y) {
      if (c->band_rows_left == 0) {
        jdl_context at_start;
        std::memcpy(&at_start, c, sizeof at_start);
        const jdl_band_start start = jdl_save_band_start(c);
        jdl_start_band(c);
        c->producer(c);
        EXPECT_TRUE(jdl_restore_band_start(c, start)) << what;
        const std::string moved = differences(c, at_start);
        EXPECT_TRUE(moved.empty()) << what << ", band at row " << y << ": the context differs at bytes"
                                   << moved;
      }
      const jdl_result r = jdl_read_rows(c, run.image.samples.data() + row_bytes * y);
      if (r < run.result) run.result = r;
      if (r <= 0) break;
    }
  }
  jdl_destroy(c);
  return run;
}

byte_vector encoded(int width, int height, std::vector<std::pair<int, int>> sampling, int restart_mcus) {
  libjpeg_encoding enc;
  enc.sampling = std::move(sampling);
  enc.restart_mcus = restart_mcus;
  return libjpeg_encode(test_picture(width, height, static_cast<int>(enc.sampling.size()), 11), enc);
}

// The stream without its n-th RST marker: the interval after it is resynchronised at the next marker,
// and the MCUs of the intervals passed over are skipped, across MCU rows when they reach further.
byte_vector without_restart_marker(const byte_vector& stream, size_t n) {
  size_t seen = 0;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code < 0xD0 || m.code > 0xD7) continue;
    if (seen++ == n) return erased(stream, m.at, 2);
  }
  return {};
}

TEST(JpegBandStart, GoingBackToABandStartLeavesNothingOfTheBandBehind) {
  struct band_case {
    const char* name;
    byte_vector stream;
    bool intact;  // else damaged: the rows are the same decoding's without going back
  };
  const byte_vector per_row = encoded(48, 64, {{2, 2}, {1, 1}, {1, 1}}, 3);
  const std::vector<band_case> cases = {
      {"420, an interval per MCU row", per_row, true},
      {"gray, intervals of 5 MCUs across rows of 3", encoded(24, 72, {{1, 1}}, 5), true},
      {"422, no intervals", encoded(40, 40, {{2, 1}, {1, 1}, {1, 1}}, 0), true},
      {"420, an interval per MCU row, RST1 missing", without_restart_marker(per_row, 1), false},
      {"gray, intervals of 2 MCUs, RST2 missing", without_restart_marker(encoded(24, 72, {{1, 1}}, 2), 2),
       false},
  };
  for (const band_case& k : cases) {
    ASSERT_FALSE(k.stream.empty()) << k.name;
    const band_run run = decode_going_back(k.stream, k.name);
    if (k.intact) {
      EXPECT_EQ(run.result, jdl_ok) << k.name;
      const auto oracle = libjpeg_decode(k.stream);
      ASSERT_TRUE(oracle.has_value()) << k.name;
      expect_tolerance(run.image, *oracle, k.name);
    } else {
      const jdl_run plain = jdl_decode(k.stream, on_path(false));
      EXPECT_EQ(run.image.samples, plain.image.samples) << k.name;
    }
  }
}

}  // namespace
}  // namespace zot::test

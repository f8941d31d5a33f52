// Streams that code each component in a scan of its own: rows equal to the decoding of the same
// coefficients in one interleaved scan (jpegtran writes it) and within the generic path's tolerance of
// libjpeg; scans missing, cut or naming two components; tables redefined between the scans; restarts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// cjpeg's stream of the picture with the scan script (one line per scan) and options.
byte_vector scripted_stream(const temp_dir& dir, const jpeg_samples& picture, const std::string& script,
                            std::vector<std::string> options) {
  static int serial = 0;
  const std::string path = dir.file("script" + std::to_string(serial++) + ".scans");
  std::ofstream(path) << script;
  options.insert(options.begin(), {"-scans", path});
  const auto s = cjpeg_stream(dir.path(), picture, options);
  return s ? *s : byte_vector{};
}

constexpr const char* kComponentScans = "0: 0-63, 0, 0;\n1: 0-63, 0, 0;\n2: 0-63, 0, 0;\n";

struct subimage_case {
  std::string name;
  byte_vector stream;
};

std::vector<subimage_case> subimage_cases(const temp_dir& dir) {
  const auto scripted = [&](int width, int height, uint64_t seed, const std::string& script,
                            const std::vector<std::string>& options) {
    return scripted_stream(dir, test_picture(width, height, 3, seed), script, options);
  };
  libjpeg_encoding four;
  four.component_scans = true;
  four.restart_mcus = 5;
  libjpeg_encoding low;
  low.component_scans = true;
  low.sampling = {{1, 1}, {2, 2}, {2, 2}};
  return {
      {"4:4:4", scripted(61, 37, 1, kComponentScans, {"-sample", "1x1"})},
      {"-optimize", scripted(64, 48, 2, kComponentScans, {"-optimize", "-quality", "70"})},
      {"2x2", scripted(101, 75, 3, kComponentScans, {"-sample", "2x2"})},
      {"2x1 odd size", scripted(33, 17, 4, kComponentScans, {"-sample", "2x1", "-quality", "92"})},
      {"2x2 1 x 1", scripted(1, 1, 5, kComponentScans, {"-sample", "2x2"})},
      {"2x2 restart 2 blocks", scripted(77, 53, 6, kComponentScans, {"-sample", "2x2", "-restart", "2B"})},
      {"2x2 restart 1 row", scripted(50, 41, 7, kComponentScans, {"-sample", "2x2", "-restart", "1"})},
      {"scans Cr, Y, Cb",
       scripted(45, 40, 8, "2: 0-63, 0, 0;\n0: 0-63, 0, 0;\n1: 0-63, 0, 0;\n", {"-optimize"})},
      {"CMYK restart 5 blocks", libjpeg_encode(test_picture(45, 31, 4, 9), four)},
      {"1x1 2x2 2x2", libjpeg_encode(test_picture(45, 37, 3, 10), low)},
  };
}

// On both paths: the sub-decoders take the dispatched one unless the main context is kept off it.
TEST(JpegSubimages, DecodeLikeTheInterleavedScanAndLibjpeg) {
  temp_dir dir;
  for (const subimage_case& k : subimage_cases(dir)) {
    ASSERT_FALSE(k.stream.empty()) << k.name;
    const auto interleaved = jpegtran_stream(dir.path(), k.stream, {});
    ASSERT_TRUE(interleaved) << k.name;
    const auto oracle = libjpeg_decode(k.stream);
    ASSERT_TRUE(oracle) << k.name;
    for (const bool dispatched : {true, false}) {
      const std::string what = k.name + path_name(dispatched);
      const jdl_run run = jdl_decode(k.stream, on_path(dispatched));
      ASSERT_EQ(run.header, jdl_ok) << what;
      ASSERT_EQ(run.start, jdl_ok) << what;
      ASSERT_EQ(run.failure, jdl_ok) << what;
      EXPECT_EQ(std::count(run.rows.begin(), run.rows.end(), jdl_ok), static_cast<long>(run.rows.size()))
          << what;
      const jdl_run one_scan = jdl_decode(*interleaved, on_path(dispatched));
      ASSERT_EQ(one_scan.failure, jdl_ok) << what;
      EXPECT_EQ(run.image.samples, one_scan.image.samples) << what;
      expect_tolerance(run.image, *oracle, what);
    }
  }
}

// The DHT segments of a stream: for each scan, the Huffman tables (class, number) in force for it.
using huffman_set = std::map<std::pair<int, int>, std::vector<uint8_t>>;

std::vector<huffman_set> tables_per_scan(const byte_vector& s) {
  std::vector<huffman_set> scans;
  huffman_set now;
  for (const jpeg_marker& m : jpeg_markers(s)) {
    if (m.code == 0xDA) scans.push_back(now);
    if (m.code != 0xC4) continue;
    const size_t end = m.at + segment_size(s, m.at);
    for (size_t p = m.at + 4; p + 17 <= end;) {
      int total = 0;
      for (int l = 0; l < 16; ++l) total += s[p + 1 + l];
      now[{s[p] >> 4, s[p] & 15}] = byte_vector(s.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                                s.begin() + static_cast<std::ptrdiff_t>(p + 17 + total));
      p += 17 + static_cast<size_t>(total);
    }
  }
  return scans;
}

std::vector<uint8_t> table_of(const jdl_huff_table& t) {
  std::vector<uint8_t> v(t.bits, t.bits + 16);
  v.insert(v.end(), t.huffval, t.huffval + t.total);
  return v;
}

// The tables a main context and its sub-decoders hold once started, on one path.
void expect_tables_per_scan(const byte_vector& s, const std::vector<huffman_set>& expected, bool dispatched) {
  jdl_source source = memory_source(s);
  int error = 0;
  jdl_context* main = jdl_create(&source, nullptr, nullptr, &error);
  ASSERT_EQ(jdl_read_header(main, jdl_color_as_stored, 0, nullptr), jdl_ok);
  ASSERT_TRUE(jdl_has_subimages(main));
  if (!dispatched) take_generic_path(main);
  ASSERT_EQ(jdl_start(main), jdl_ok);
  const auto holds = [](const jdl_context* c, const huffman_set& set) {
    for (const auto& [key, table] : set) {
      const auto [tc, th] = key;
      const jdl_huff_table& t = tc == 0 ? c->dc_tables[th] : c->ac_tables[th];
      if (table_of(t) != table) return false;
    }
    return true;
  };
  EXPECT_TRUE(holds(main, expected[2]));
  for (int i = 0; i < 3; ++i) {
    const jdl_context* sub = main->scan_list->subdecoders[i];
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->dispatched, dispatched ? 1 : 0);
    EXPECT_TRUE(holds(sub, expected[static_cast<size_t>(i)])) << "scan " << i;
    EXPECT_NE(sub->dc_tables[0].bits, main->dc_tables[0].bits) << "scan " << i;
  }
  std::vector<uint8_t> row(64 * 3);
  EXPECT_EQ(jdl_read_rows(main, row.data()), jdl_ok);
  jdl_destroy(main);
}

// With tables redefined before every scan, each sub-decoder holds the tables of its own scan and the
// main context, which lent them, keeps the last definitions it read itself: a DHT read by a context
// that borrows tables gives it copies of its own instead of rewriting the lender's records.
TEST(JpegSubimages, SubdecodersRedefineTablesOnlyForThemselves) {
  temp_dir dir;
  const byte_vector s = scripted_stream(dir, test_picture(64, 48, 3, 2), kComponentScans, {"-optimize"});
  const std::vector<huffman_set> expected = tables_per_scan(s);
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_NE(expected[0], expected[2]);  // the fixture redefines its tables

  for (const bool dispatched : {true, false}) {
    expect_tables_per_scan(s, expected, dispatched);
  }
}

// A stream cut after its second scan: the start warns and the third component shows the mid value; the
// others are what the whole stream gives. A source that cannot seek back, a scan naming two components,
// reduced scales and luminance only are refused; a progressive stream whose first scan names one
// component is no sub-image stream.
TEST(JpegSubimages, FollowTheScansTheStreamHas) {
  temp_dir dir;
  const jpeg_samples picture = test_picture(48, 40, 3, 11);
  const byte_vector whole = scripted_stream(dir, picture, kComponentScans, {"-sample", "2x2", "-optimize"});
  std::vector<jpeg_marker> sos;
  for (const jpeg_marker& m : jpeg_markers(whole)) {
    if (m.code == 0xDA) sos.push_back(m);
  }
  ASSERT_EQ(sos.size(), 3u);
  for (const bool dispatched : {true, false}) {
    const jdl_run full = jdl_decode(whole, on_path(dispatched));
    ASSERT_EQ(full.failure, jdl_ok);
    // Cut where the segments before the third scan begin (its DHT) and at its scan header.
    for (const size_t cut : {find_marker(whole, 0xC4, sos[1].at), sos[2].at}) {
      const std::string what = std::to_string(cut) + path_name(dispatched);
      const byte_vector two(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      const jdl_run run = jdl_decode(two, on_path(dispatched));
      EXPECT_EQ(run.start, jdl_warning_corrected) << what;
      ASSERT_EQ(run.failure, jdl_ok) << what;
      for (int y = 0; y < run.image.height; ++y) {
        for (int x = 0; x < run.image.width; ++x) {
          ASSERT_EQ(run.image.at(x, y)[0], full.image.at(x, y)[0]) << what;
          ASSERT_EQ(run.image.at(x, y)[1], full.image.at(x, y)[1]) << what;
          ASSERT_EQ(run.image.at(x, y)[2], 128) << what;
        }
      }
    }
  }

  // A source that cannot go back to the start cannot give the sub-decoders their copy.
  {
    jdl_source source = memory_source(whole);
    source.seek = [](void*, int) { return -1; };
    int error = 0;
    jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
    ASSERT_EQ(jdl_read_header(c, jdl_color_as_stored, 0, nullptr), jdl_ok);
    EXPECT_EQ(jdl_start(c), jdl_error_read);
    EXPECT_EQ(jdl_start(c), jdl_error_read);
    jdl_destroy(c);
  }

  const byte_vector pair = scripted_stream(dir, picture, "0: 0-63, 0, 0;\n1 2: 0-63, 0, 0;\n", {});
  ASSERT_FALSE(pair.empty());
  EXPECT_EQ(jdl_decode(pair).start, jdl_error_unsupported);
  for (const bool luminance : {false, true}) {
    jdl_run_options options;
    options.scale = luminance ? 1 : 2;
    options.luminance_only = luminance;
    EXPECT_EQ(jdl_decode(whole, options).start, jdl_error_unsupported) << luminance;
  }

  const byte_vector progressive = scripted_stream(
      dir, picture,
      "0: 0-0, 0, 0;\n1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n", {});
  jdl_source source = memory_source(progressive);
  int error = 0;
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  ASSERT_EQ(jdl_read_header(c, jdl_color_as_stored, 0, nullptr), jdl_ok);
  EXPECT_TRUE(jdl_is_progressive(c));
  EXPECT_FALSE(jdl_has_subimages(c));
  jdl_destroy(c);
  const jdl_run run = jdl_decode(progressive);
  ASSERT_EQ(run.failure, jdl_ok);
  expect_tolerance(run.image, *libjpeg_decode(progressive), "progressive");
}

// A dropped RST in the second scan: its sub-decoder skips to the next RST and the blocks passed over
// keep the mid value, with a warning; the other components decode as they are. On both paths.
TEST(JpegSubimages, ResynchroniseAtAMissingRestartMarker) {
  temp_dir dir;
  const byte_vector whole = scripted_stream(dir, test_picture(64, 48, 3, 12), kComponentScans,
                                            {"-sample", "2x2", "-restart", "3B"});
  size_t rst = find_marker(whole, 0xDA);
  rst = find_marker(whole, 0xDA, rst + 2);
  rst = find_marker(whole, 0xD2, rst);
  for (const bool dispatched : {true, false}) {
    const jdl_run full = jdl_decode(whole, on_path(dispatched));
    ASSERT_EQ(full.failure, jdl_ok);
    const jdl_run run = jdl_decode(erased(whole, rst, 2), on_path(dispatched));
    ASSERT_EQ(run.failure, jdl_ok);
    EXPECT_GT(std::count(run.rows.begin(), run.rows.end(), jdl_warning_data_ended), 0);
    int cb_lost = 0;
    for (int y = 0; y < run.image.height; ++y) {
      for (int x = 0; x < run.image.width; ++x) {
        ASSERT_EQ(run.image.at(x, y)[0], full.image.at(x, y)[0]) << path_name(dispatched);
        ASSERT_EQ(run.image.at(x, y)[2], full.image.at(x, y)[2]) << path_name(dispatched);
        if (run.image.at(x, y)[1] == full.image.at(x, y)[1]) continue;
        ASSERT_EQ(run.image.at(x, y)[1], 128) << path_name(dispatched);
        ++cb_lost;
      }
    }
    // At most the three chroma blocks (8 x 8, shown as 16 x 16) of the lost interval.
    EXPECT_GT(cb_lost, 2 * 256) << path_name(dispatched);
    EXPECT_LE(cb_lost, 3 * 256) << path_name(dispatched);
  }
}

// Every allocation can fail: the operation that needed it fails with -1 and nothing leaks.
TEST(JpegSubimages, SurviveEveryAllocationFailure) {
  temp_dir dir;
  const byte_vector s =
      scripted_stream(dir, test_picture(40, 24, 3, 13), kComponentScans, {"-sample", "2x1", "-optimize"});
  for (const bool dispatched : {true, false}) expect_allocation_failures_handled(s, dispatched);
}

// Cut, flipped, inserted and deleted bytes end with a result and no fault.
TEST(JpegSubimages, DecodeDamagedStreamsSafely) {
  temp_dir dir;
  const byte_vector s = scripted_stream(dir, test_picture(40, 24, 3, 14), kComponentScans,
                                        {"-sample", "2x2", "-restart", "2B"});
  expect_damaged_copies_decode_safely(s, 11);
}

}  // namespace
}  // namespace zot::test

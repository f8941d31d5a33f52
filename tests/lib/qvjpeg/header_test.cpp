// The marker layer and the context: headers of cjpeg, libjpeg, tiffcp and dcmtk streams against what
// libjpeg reads (or what the maker was asked for), the segment rules on edited streams, the settling of
// the output colour, the life cycle, borrowed tables and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "jdl_decoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/markers.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// A context over a stream held by the caller; destroyed with the object.
class opened {
 public:
  explicit opened(const byte_vector& stream) {
    // The source is a local that ends with the constructor while the context lives on, so
    // jdl_create may not keep a pointer to it. The stream bytes themselves stay with the caller
    // and must outlive the object.
    jdl_source source = memory_source(stream);
    int error = 0;
    c = jdl_create(&source, nullptr, nullptr, &error);
  }
  ~opened() { jdl_destroy(c); }
  // The destructor destroys c, so a copy would destroy the same context twice.
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
  jdl_result header(jdl_color wanted = jdl_color_as_stored, jdl_context* tables = nullptr) {
    // The third argument is the length that bounds reading; 0 sets no bound.
    // DecodesNoFurtherThanTheLength calls jdl_read_header itself because it needs a real length.
    return jdl_read_header(c, wanted, 0, tables);
  }
  jdl_context* c = nullptr;
};

// The frame, first scan and tables of the context equal libjpeg's reading of the same stream.
void expect_header_like_libjpeg(const byte_vector& stream, const std::string& what,
                                const byte_vector* tables = nullptr) {
  const auto lib = libjpeg_read_header(stream, tables);
  ASSERT_TRUE(lib) << what;
  // Declared before the context that borrows from it, so it is destroyed after it and the borrowed
  // tables stay valid throughout the comparison.
  std::optional<opened> lender;
  if (tables != nullptr) {
    lender.emplace(*tables);
    // The result is not checked: a stream of tables alone has no frame and fails with
    // jdl_error_malformed, yet the tables read before that point stay in the context and can be
    // lent.
    lender->header(jdl_color_ycbcr);
  }
  opened o(stream);
  // jdl_ok and the warnings are positive and the errors are not, so a header read with a warning
  // is still compared.
  ASSERT_GT(o.header(jdl_color_as_stored, lender ? lender->c : nullptr), 0) << what;
  const jdl_context* c = o.c;
  EXPECT_EQ(c->width, lib->width) << what;
  EXPECT_EQ(c->height, lib->height) << what;
  EXPECT_EQ(static_cast<int>(c->component_count), lib->components) << what;
  EXPECT_EQ(static_cast<int>(c->precision), lib->precision) << what;
  EXPECT_EQ(c->restart_interval, lib->restart_interval) << what;
  EXPECT_EQ(c->sof == 0xC2, lib->progressive) << what;
  for (int i = 0; i < lib->components; ++i) {
    EXPECT_EQ(c->comp[i].id, lib->component_info[i].id) << what << " component " << i;
    EXPECT_EQ(c->h_factor[i], lib->component_info[i].h) << what << " component " << i;
    EXPECT_EQ(c->v_factor[i], lib->component_info[i].v) << what << " component " << i;
    EXPECT_EQ(c->quant_selector[i], lib->component_info[i].quant_table) << what << " component " << i;
  }
  // Fatal on a mismatch, since the loop below relies on both sides having the same number of scan
  // components.
  ASSERT_EQ(static_cast<size_t>(c->scan.components), lib->scan_components.size()) << what;
  for (size_t i = 0; i < lib->scan_components.size(); ++i) {
    // The two sides index differently: libjpeg's selectors are listed by position in the scan, the
    // context keeps them by component of the frame. k turns the first into the second.
    const int k = lib->scan_components[i];
    EXPECT_TRUE(c->in_scan[k]) << what;
    EXPECT_EQ(c->dc_selector[k], lib->scan_dc[i]) << what;
    // A progressive scan with ss of 0 carries only DC coefficients and uses no AC table, so its AC
    // selector has no meaning and is not compared.
    if (!lib->progressive || lib->ss > 0) {
      EXPECT_EQ(c->ac_selector[k], lib->scan_ac[i]) << what;
    }
  }
  EXPECT_EQ(c->scan.ss, lib->ss) << what;
  EXPECT_EQ(c->scan.se, lib->se) << what;
  // The context keeps both approximation values in one byte as in the SOS segment, high in the
  // upper four bits: ah 0 and al 1 give 0x01, ah 2 and al 1 give 0x21.
  EXPECT_EQ(c->scan.ahal, lib->ah << 4 | lib->al) << what;
  for (int t = 0; t < 4; ++t) {
    // quant_count alone does not prove that a table is defined, because a slot below it can be
    // empty. A quantiser of 0 is not allowed in JPEG, so a first value of 0 marks an empty slot.
    EXPECT_EQ(t < c->quant_count && c->quant[t].values[0] != 0, lib->quant_present[t])
        << what << " table " << t;
    if (lib->quant_present[t]) {
      for (int k = 0; k < 64; ++k)
        EXPECT_EQ(c->quant[t].values[k], lib->quant[t][k]) << what << " table " << t;
    }
    // One pass for the DC tables and one for the AC tables, with the same checks on each.
    for (int ac = 0; ac < 2; ++ac) {
      const bool present = ac ? lib->ac_present[t] : lib->dc_present[t];
      const int count = ac ? c->ac_count : c->dc_count;
      // The address is formed only below the count, so a slot past the tables the context holds is
      // never touched and counts as absent.
      const jdl_huff_table* table = t < count ? &(ac ? c->ac_tables : c->dc_tables)[t] : nullptr;
      EXPECT_EQ(table != nullptr && table->bits != nullptr, present) << what << (ac ? " AC " : " DC ") << t;
      // An absent table has nothing more to compare. The two pointer tests also stop a mismatch
      // already reported above from turning into a null access.
      if (!present || table == nullptr || table->bits == nullptr) continue;
      // The 16 bytes are the numbers of codes of length 1 to 16.
      EXPECT_EQ(0, std::memcmp(table->bits, ac ? lib->ac_bits[t] : lib->dc_bits[t], 16)) << what;
      const std::vector<uint8_t>& values = ac ? lib->ac_values[t] : lib->dc_values[t];
      // Fatal on a mismatch, because the next comparison reads values.size() bytes from huffval
      // and would run past a shorter table.
      ASSERT_EQ(table->total, static_cast<int>(values.size())) << what;
      EXPECT_EQ(0, std::memcmp(table->huffval, values.data(), values.size())) << what;
    }
  }
}

TEST(JpegHeader, ParsesCjpegLibjpegAndTiffcpStreamsLikeLibjpeg) {
  // Neither side is a multiple of 8, so the true size has to come from the frame header and cannot
  // be confused with a size rounded up to whole blocks.
  const jpeg_samples color = test_picture(77, 51, 3, 1);
  if (tool_available("cjpeg")) {
    temp_dir dir;
    // cjpeg counts -restart in MCU rows, or in MCUs when a B follows. With 2x1 sampling an MCU is
    // 16 samples wide, so 77 columns make 5 MCUs a row and "-restart 2" gives an interval of 10;
    // "7B" gives 7 directly.
    const std::vector<std::vector<std::string>> options = {
        {"-quality", "60"},
        {"-optimize", "-sample", "2x1", "-restart", "2"},
        {"-progressive"},
        {"-grayscale", "-restart", "7B"},
        {"-sample", "1x2,1x1,1x1", "-quality", "95"},
    };
    for (const auto& o : options) {
      std::string what = "cjpeg";
      for (const std::string& a : o) what += " " + a;
      const auto stream = cjpeg_stream(dir.path(), color, o);
      ASSERT_TRUE(stream) << what;
      expect_header_like_libjpeg(*stream, what);
    }
  }
  libjpeg_encoding cmyk;
  cmyk.sampling = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  cmyk.restart_mcus = 9;
  expect_header_like_libjpeg(libjpeg_encode(test_picture(40, 30, 4, 2), cmyk), "libjpeg CMYK");

  // A plain return and not GTEST_SKIP: the cjpeg and CMYK checks have already run, and their
  // result should stand as a pass when only the tiff tools are absent.
  if (!have_libtiff_tools()) return;
  temp_dir dir;
  // With "jpeg:r" tiffcp keeps the samples as RGB, with plain "jpeg" it converts them to YCbCr, so
  // the strips come with different frame headers.
  for (const char* compression : {"jpeg", "jpeg:r"}) {
    const auto page = tiffcp_jpeg_page(dir.path(), test_picture(70, 40, 3, 3), 16, compression);
    ASSERT_TRUE(page) << compression;
    for (size_t s = 0; s < page->strips.size(); ++s) {
      // The strips of a TIFF page are abbreviated streams whose tables are stored once for the
      // page, so both readers are given page->tables along with each strip.
      expect_header_like_libjpeg(page->strips[s],
                                 std::string("tiffcp -c ") + compression + " strip " + std::to_string(s),
                                 &page->tables);
    }
  }
}

// dcmtk writes lossless frames, which libjpeg 6.2 does not read: the frame and scan are the ones asked
// for, and they start.
TEST(JpegHeader, ParsesDcmtkStreams) {
  if (!tool_available("img2dcm") || !tool_available("dcmcjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  temp_dir dir;
  // In a lossless scan the field that otherwise holds the start of the band, ss, carries the
  // predictor. The baseline case sets 0, which is not read because that case goes to the
  // comparison with libjpeg.
  struct dcmtk_case {
    std::vector<std::string> options;
    int components;
    int sof;
    int predictor;
  };
  // +e1 is lossless with predictor 1, +el is lossless with the predictor named by +sv, and +eb is
  // baseline.
  const std::vector<dcmtk_case> cases = {
      {{"+e1"}, 3, 0xC3, 1},
      {{"+el", "+sv", "6"}, 1, 0xC3, 6},
      {{"+el", "+sv", "7"}, 3, 0xC3, 7},
      {{"+eb"}, 3, 0xC0, 0},
  };
  for (const dcmtk_case& k : cases) {
    std::string what = "dcmcjpeg";
    for (const std::string& a : k.options) what += " " + a;
    const jpeg_samples picture = test_picture(37, 21, k.components, 4);
    const auto stream = dcmtk_stream(dir.path(), picture, k.options);
    ASSERT_TRUE(stream) << what;
    // Baseline is the one process here that libjpeg reads too, so it gets the full comparison.
    if (k.sof == 0xC0) {
      expect_header_like_libjpeg(*stream, what);
      continue;
    }
    opened o(*stream);
    ASSERT_EQ(o.header(), jdl_ok) << what;
    EXPECT_EQ(o.c->sof, k.sof) << what;
    EXPECT_EQ(o.c->width, 37) << what;
    EXPECT_EQ(o.c->height, 21) << what;
    EXPECT_EQ(static_cast<int>(o.c->component_count), k.components) << what;
    EXPECT_EQ(o.c->precision, 8u) << what;
    EXPECT_EQ(o.c->scan.components, k.components) << what;
    EXPECT_EQ(o.c->scan.ss, k.predictor) << what;
    // The low four bits are the point transform of a lossless scan; 0 means that no low bits of
    // the samples were dropped.
    EXPECT_EQ(o.c->scan.ahal & 15, 0) << what;
    EXPECT_TRUE(jdl_is_lossless(o.c)) << what;
    EXPECT_EQ(jdl_output_color(o.c), k.components == 3 ? jdl_color_rgb : jdl_color_gray) << what;
    EXPECT_EQ(jdl_start(o.c), jdl_ok) << what;
  }
}

// ---- segment rules on edited streams

byte_vector base_stream(int components = 3) {
  libjpeg_encoding enc;
  // An MCU then covers 16 x 16 samples, so the 32 x 24 picture has two MCU rows, the second only
  // half filled.
  if (components == 3) enc.sampling = {{2, 2}, {1, 1}, {1, 1}};
  return libjpeg_encode(test_picture(32, 24, components, 6), enc);
}

// The stream with `bytes` placed right before its first marker of `code`.
byte_vector before(const byte_vector& s, int code, const byte_vector& bytes) {
  // Repeated calls with the same code keep the order of the calls: A and then B, both placed
  // before the first DQT, give A, B, DQT.
  return inserted(s, find_marker(s, code), bytes);
}

// The stream with the first segment of `code` replaced.
byte_vector replaced(const byte_vector& s, int code, const byte_vector& segment_bytes) {
  const size_t at = find_marker(s, code);
  return inserted(erased(s, at, segment_size(s, at)), at, segment_bytes);
}

byte_vector with_sof(const byte_vector& s, int code, int precision) {
  byte_vector out = s;
  // The frame may already have been turned into SOF2 by an earlier call, as with dc_scan, so both
  // codes are tried. A stream with some other SOF code cannot be edited again here.
  size_t at = find_marker(out, 0xC0);
  if (at == std::string::npos) at = find_marker(out, 0xC2);
  out[at + 1] = static_cast<uint8_t>(code);
  // Counted from the 0xFF of the marker, byte 1 is the code, bytes 2 and 3 the length, byte 4 the
  // precision, bytes 5 and 6 the height, and bytes 7 and 8 the width.
  out[at + 4] = static_cast<uint8_t>(precision);
  return out;
}

byte_vector with_scan_band(const byte_vector& s, int ss, int se) {
  byte_vector out = s;
  const size_t at = find_marker(out, 0xDA);
  const size_t end = at + segment_size(out, at);
  // An SOS segment ends with ss, se and the approximation byte, whatever the number of components,
  // so the band is found by counting back from the end.
  out[end - 3] = static_cast<uint8_t>(ss);
  out[end - 2] = static_cast<uint8_t>(se);
  return out;
}

struct header_case {
  const char* name;
  byte_vector stream;
  jdl_result header;
  jdl_result start;  // 0: not started
};

TEST(JpegHeader, FollowsTheSegmentRules) {
  const byte_vector s = base_stream();
  const byte_vector gray = base_stream(1);
  byte_vector fill_start = s;
  // The stream now starts FF FF D8: the extra 0xFF is a fill byte in front of the SOI marker.
  fill_start.insert(fill_start.begin(), 0xFF);
  byte_vector not_jpeg = s;
  not_jpeg[0] = 0x00;
  const byte_vector com_ab = segment(0xFE, {'a', 'b'});

  // A 16-bit DQT for table 0 followed, in the same segment, by an 8-bit one for table 1.
  byte_vector dqt16{0x10};
  // 64 values of two bytes, each 0x0101 or 257, which do not fit an 8-bit table. The leading 0x10
  // stands for precision 1 (16 bits) and table 0.
  dqt16.insert(dqt16.end(), 128, 1);
  dqt16.push_back(0x01);
  dqt16.insert(dqt16.end(), 64, 2);

  byte_vector app_many = s;
  // One more than the 128 segments the context keeps, on top of the stream's own APP0. The case
  // expects plain jdl_ok, so segments over the limit are dropped without a warning.
  for (int i = 0; i < 129; ++i) app_many = before(app_many, 0xDB, segment(0xE3, {static_cast<uint8_t>(i)}));

  // An AC scan of a progressive frame naming an AC table that is not defined.
  byte_vector ac_scan = with_sof(s, 0xC2, 8);
  {
    // The new scan has one component, id 1, with selector byte 0x03: DC table 0 and AC table 3.
    // Its band of 1 to 5 needs the AC table, and the stream defines no table 3.
    const size_t at = find_marker(ac_scan, 0xDA);
    ac_scan =
        inserted(erased(ac_scan, at, segment_size(ac_scan, at)), at, segment(0xDA, {1, 1, 0x03, 1, 5, 0}));
  }
  byte_vector dc_scan = with_sof(s, 0xC2, 8);
  {
    // The same selector 0x03 as in the AC scan, but with a band of 0 to 0. No AC table is needed,
    // so the missing table 3 must not fail the header.
    const size_t at = find_marker(dc_scan, 0xDA);
    dc_scan =
        inserted(erased(dc_scan, at, segment_size(dc_scan, at)), at, segment(0xDA, {1, 1, 0x03, 0, 0, 1}));
  }

  // Overfull or refused Huffman tables: three codes of one bit; the 16-bit all-ones code; 18 DC values;
  // a DC value of 17; table number 4.
  const auto dht = [](int tcth, std::vector<uint8_t> bits, std::vector<uint8_t> values) {
    // The first byte holds the class in its upper four bits, 0 for DC and 1 for AC, and the table
    // number in the lower four. The code counts may be given short and are filled up with zeros to
    // 16.
    byte_vector p{static_cast<uint8_t>(tcth)};
    bits.resize(16, 0);
    p.insert(p.end(), bits.begin(), bits.end());
    p.insert(p.end(), values.begin(), values.end());
    return segment(0xC4, p);
  };
  // One code of each length up to 15 and two of 16 bits: the last of them is all ones.
  std::vector<uint8_t> all_ones(16, 1);
  // The code lengths fill the code space exactly and are not overfull, so only the rule against a
  // code of all ones can refuse this table. It has 15 + 2 = 17 codes, hence the seventeen values.
  all_ones[15] = 2;
  std::vector<uint8_t> seventeen_values(17);
  for (int i = 0; i < 17; ++i) seventeen_values[i] = static_cast<uint8_t>(i);
  // 18 codes of 5 bits fit easily among the 32 possible ones, so the refusal comes from the number
  // of DC values and not from the code lengths.
  std::vector<uint8_t> eighteen_bits{0, 0, 0, 0, 18};
  std::vector<uint8_t> eighteen_values(18, 1);

  // The refused DHT segments define table 2 (0x02 for DC, 0x12 for AC) or number 4, which the scan
  // does not use, so the error must come from reading the segment itself. Three codes of one bit
  // are overfull because only 0 and 1 exist. When a skipped marker and a corrected scan meet, the
  // header reports the correction. Several frames pass the header and are refused only by
  // jdl_start, so the two results are listed apart.
  const std::vector<header_case> cases = {
      {"plain", s, jdl_ok, jdl_ok},
      {"fill bytes before SOI", fill_start, jdl_ok, jdl_ok},
      {"first byte not 0xFF", not_jpeg, jdl_error_not_jpeg, 0},
      {"garbage between segments", before(s, 0xDB, {0x12, 0x34, 0xFF, 0x00, 0x56}), jdl_ok, jdl_ok},
      {"fill bytes before a marker", before(s, 0xDB, {0xFF, 0xFF}), jdl_ok, jdl_ok},
      {"reserved marker", before(s, 0xDB, {0xFF, 0x02, 0x00, 0x04, 0xAA, 0xBB}), jdl_warning_marker_skipped,
       jdl_ok},
      {"TEM", before(s, 0xDB, {0xFF, 0x01}), jdl_warning_marker_skipped, jdl_ok},
      {"JPGn marker", before(s, 0xDB, segment(0xF3, {1, 2})), jdl_warning_marker_skipped, jdl_ok},
      {"reserved marker then a corrected scan",
       with_scan_band(before(s, 0xDB, {0xFF, 0x02, 0x00, 0x02}), 1, 5), jdl_warning_corrected, jdl_ok},
      {"SOF0 scan band 1 to 5", with_scan_band(s, 1, 5), jdl_warning_corrected, jdl_ok},
      {"SOF1", with_sof(s, 0xC1, 8), jdl_ok, jdl_error_unsupported},
      {"SOF9", with_sof(s, 0xC9, 8), jdl_ok, jdl_error_unsupported},
      {"SOF1 12-bit", with_sof(s, 0xC1, 12), jdl_ok, jdl_error_unsupported},
      {"SOF0 12-bit", with_sof(s, 0xC0, 12), jdl_error_marker, 0},
      {"SOF2 12-bit", with_sof(dc_scan, 0xC2, 12), jdl_ok, jdl_error_unsupported},
      {"progressive AC scan without its table", ac_scan, jdl_error_malformed, 0},
      {"progressive DC scan", dc_scan, jdl_ok, jdl_ok},
      {"16-bit quantisation table", replaced(s, 0xDB, segment(0xDB, dqt16)), jdl_ok, jdl_error_unsupported},
      {"129 APP segments", app_many, jdl_ok, jdl_ok},
      {"EOI after the tables", inserted(s, find_marker(s, 0xC0), {0xFF, 0xD9}), jdl_error_malformed, 0},
      {"RST in the header", before(s, 0xDB, {0xFF, 0xD3}), jdl_error_marker, 0},
      {"SOI in the header", before(s, 0xDB, {0xFF, 0xD8}), jdl_error_marker, 0},
      {"DAC", before(s, 0xDB, segment(0xCC, {0, 0})), jdl_error_unsupported, 0},
      {"DHT with overfull code lengths", before(s, 0xDA, dht(0x02, {3}, {0, 1, 2})), jdl_error_malformed, 0},
      {"DHT with the all-ones 16-bit code", before(s, 0xDA, dht(0x12, all_ones, seventeen_values)),
       jdl_error_malformed, 0},
      {"DHT with 18 DC values", before(s, 0xDA, dht(0x02, eighteen_bits, eighteen_values)),
       jdl_error_argument, 0},
      {"DHT with the DC value 17", before(s, 0xDA, dht(0x02, {1}, {17})), jdl_error_unsupported, 0},

      {"DRI of length 5", before(s, 0xDA, segment(0xDD, {0, 1, 0})), jdl_error_malformed, 0},
      {"scan naming an unknown component", replaced(s, 0xDA, segment(0xDA, {1, 9, 0x00, 0, 63, 0})),
       jdl_error_malformed, 0},
      {"scan naming more components than the frame",
       replaced(gray, 0xDA, segment(0xDA, {2, 1, 0, 1, 0, 0, 63, 0})), jdl_error_malformed, 0},
      {"zero sampling factor",
       [&] {
         byte_vector z = s;
         // Byte 11 is the sampling of the first component, after its id at byte 10; 0x20 means 2
         // across and 0 down.
         z[find_marker(z, 0xC0) + 11] = 0x20;
         return z;
       }(),
       jdl_error_malformed, 0},
      {"COM", before(s, 0xDB, com_ab), jdl_ok, jdl_ok},
      {"scan naming a component twice",
       replaced(s, 0xDA, segment(0xDA, {3, 1, 0x00, 1, 0x00, 2, 0x11, 0, 63, 0})), jdl_ok,
       jdl_error_malformed},
      {"a failed header does not start", before(s, 0xDA, dht(0x04, {1}, {0})), jdl_error_malformed,
       jdl_error_state},
  };
  for (const header_case& k : cases) {
    opened o(k.stream);
    EXPECT_EQ(o.header(), k.header) << k.name;
    // Most failed headers end here. The last case sets a start result as well, to show that
    // jdl_start after a failed header gives jdl_error_state.
    if (k.start != 0) {
      EXPECT_EQ(jdl_start(o.c), k.start) << k.name;
    }
  }
}

TEST(JpegHeader, KeepsApplicationSegmentsAndComments) {
  const byte_vector s = base_stream();
  // APP0 JFIF 1.02 at 300 x 150 dots per inch, APP0 JFIF 2.00 (kept without effect), then 129 APP3.
  byte_vector jfif1{'J', 'F', 'I', 'F', 0, 1, 2, 1, 0x01, 0x2C, 0x00, 0x96, 0, 0};
  // Its densities are 0x0200 = 512 in both directions. It comes after the 1.02 segment, so if it
  // had an effect the checks below would find 512 and not 300 and 150.
  byte_vector jfif2{'J', 'F', 'I', 'F', 0, 2, 0, 1, 0x02, 0x00, 0x02, 0x00, 0, 0};
  // libjpeg's own APP0 is taken out first, so that the segment made above is number 0 and the only
  // JFIF 1.x segment.
  byte_vector many = erased(s, find_marker(s, 0xE0), segment_size(s, find_marker(s, 0xE0)));
  many = before(many, 0xDB, segment(0xE0, jfif1));
  many = before(many, 0xDB, segment(0xE0, jfif2));
  for (int i = 0; i < 129; ++i) many = before(many, 0xDB, segment(0xE3, {static_cast<uint8_t>(i)}));
  many = before(many, 0xDB, segment(0xFE, {'a', 'b'}));
  many = before(many, 0xDB, segment(0xFE, {'c', 'd'}));
  opened o(many);
  ASSERT_EQ(o.header(), jdl_ok);
  // 2 APP0 and 129 APP3 make 131 segments, of which the first 128 are kept. Numbers 0 and 1 are
  // the APP0, so number 127 is the APP3 with payload 127 - 2 = 125.
  ASSERT_EQ(jdl_app_segment_count(o.c), 128);
  EXPECT_EQ(jdl_app_segment_at(o.c, 0)->marker, 0xE0);
  // Payload byte 5 is the major JFIF version: the 2.00 segment is listed although its densities
  // are ignored.
  EXPECT_EQ(jdl_app_segment_at(o.c, 1)->payload[5], 2);
  EXPECT_EQ(jdl_app_segment_at(o.c, 127)->marker, 0xE3);
  EXPECT_EQ(jdl_app_segment_at(o.c, 127)->payload[0], 125);
  EXPECT_EQ(jdl_app_segment_at(o.c, 128), nullptr);
  EXPECT_EQ(o.c->density_unit, 1);
  EXPECT_EQ(o.c->x_density, 300);
  EXPECT_EQ(o.c->y_density, 150);
  ASSERT_NE(jdl_comment(o.c), nullptr);
  // Several COM segments are joined in stream order with a line feed between them.
  EXPECT_STREQ(jdl_comment(o.c), "ab\ncd");

  // G3FAX declares ITU L*a*b*; a one-component stream of it is L*.
  byte_vector g3{'G', '3', 'F', 'A', 'X', 0, 0x07, 0xCA, 0x00, 0xC8};
  // The stream still has libjpeg's JFIF segment, and G3FAX comes after it, so here the later
  // declaration settles colour and density: 0x00C8 is 200.
  const byte_vector g3_stream = before(base_stream(1), 0xDB, segment(0xE1, g3));
  opened lab(g3_stream);
  ASSERT_EQ(lab.header(), jdl_ok);
  EXPECT_EQ(jdl_stream_color(lab.c), jdl_color_lstar);
  EXPECT_EQ(lab.c->x_density, 200);
}

// A frame of 0 lines takes its height from a DNL segment further on and decodes as the same stream
// with the height in its frame header; without DNL the header fails.
TEST(JpegHeader, TakesTheHeightFromDnl) {
  const byte_vector s = base_stream();
  byte_vector zero = s;
  const size_t sof = find_marker(zero, 0xC0);
  zero[sof + 5] = 0;
  zero[sof + 6] = 0;
  // The last two bytes of the stream are EOI, so the segment lands right after the entropy data.
  // Its payload is the number of lines, 24.
  const byte_vector dnl = inserted(zero, s.size() - 2, segment(0xDC, {0, 24}));
  const jdl_run with_height = jdl_decode(s);
  const jdl_run from_dnl = jdl_decode(dnl);
  ASSERT_EQ(from_dnl.header, jdl_ok);
  ASSERT_EQ(from_dnl.failure, jdl_ok);
  EXPECT_EQ(from_dnl.image.height, 24);
  EXPECT_EQ(from_dnl.image.samples, with_height.image.samples);
  // The header call itself has to look past the scan for the DNL segment, so a missing one is
  // reported there and not first when rows are read.
  EXPECT_EQ(jdl_decode(zero).header, jdl_error_malformed);
}

TEST(JpegHeader, SettlesTheOutputColour) {
  const byte_vector ycc = base_stream();
  // A JFIF segment settles the colour by itself, so it has to go before a wanted colour can have
  // an effect.
  const byte_vector no_jfif = erased(ycc, find_marker(ycc, 0xE0), segment_size(ycc, find_marker(ycc, 0xE0)));
  const byte_vector gray = base_stream(1);
  const byte_vector plain_gray =
      erased(gray, find_marker(gray, 0xE0), segment_size(gray, find_marker(gray, 0xE0)));
  libjpeg_encoding two;
  const byte_vector two_components = libjpeg_encode(test_picture(16, 16, 2, 1), two);
  libjpeg_encoding four;
  const byte_vector cmyk = libjpeg_encode(test_picture(16, 16, 4, 1), four);
  // A lossless three-component frame, made from the baseline one by its SOF marker alone.
  byte_vector lossless = no_jfif;
  // Only the header is read from this stream. The entropy data is still baseline and could not be
  // decoded as lossless.
  lossless[find_marker(lossless, 0xC0) + 1] = 0xC3;
  struct colour_case {
    const char* name;
    // A reference, so the streams above have to outlive the list of cases.
    const byte_vector& stream;
    jdl_color wanted;
    jdl_result header;
    jdl_color output;
  };
  // A wanted colour counts only when the stream does not declare its own and the number of
  // components suits it. Gray wanted for three components falls back to YCbCr, and L*a*b* wanted
  // for one component becomes L*.
  const std::vector<colour_case> cases = {
      {"three components as stored", no_jfif, jdl_color_as_stored, jdl_ok, jdl_color_ycbcr},
      {"lossless three components as stored", lossless, jdl_color_as_stored, jdl_ok, jdl_color_rgb},
      {"JFIF wins over a wanted RGB", ycc, jdl_color_rgb, jdl_ok, jdl_color_ycbcr},
      {"wanted RGB without JFIF", no_jfif, jdl_color_rgb, jdl_ok, jdl_color_rgb},
      {"wanted gray for three components", no_jfif, jdl_color_gray, jdl_ok, jdl_color_ycbcr},
      {"one component wanted as L*a*b*", plain_gray, jdl_color_itu_lab, jdl_ok, jdl_color_lstar},
      {"one component with JFIF wanted as L*a*b*", gray, jdl_color_itu_lab, jdl_ok, jdl_color_gray},
      {"one component wanted as reversed gray", plain_gray, jdl_color_gray_reversed, jdl_ok,
       jdl_color_gray_reversed},
      {"four components", cmyk, jdl_color_as_stored, jdl_ok, jdl_color_cmyk},
      {"two components", two_components, jdl_color_as_stored, jdl_error_marker, 0},
  };
  for (const colour_case& k : cases) {
    opened o(k.stream);
    EXPECT_EQ(o.header(k.wanted), k.header) << k.name;
    // After a failed header there is no settled colour, so the output of the two-component case is
    // not looked at.
    if (k.header > 0) {
      EXPECT_EQ(jdl_output_color(o.c), k.output) << k.name;
    }
  }

  // Luminance only turns a YCbCr stream into one gray component and back.
  opened o(ycc);
  ASSERT_EQ(o.header(), jdl_ok);
  jdl_set_luminance_only(o.c, 1);
  EXPECT_EQ(jdl_output_color(o.c), jdl_color_gray);
  jdl_set_luminance_only(o.c, 0);
  EXPECT_EQ(jdl_output_color(o.c), jdl_color_ycbcr);
  // Two hex digits for each component, the first component on top: 2x2, 1x1, 1x1 gives 22 11 11.
  EXPECT_EQ(jdl_sampling_code_of(o.c), 0x221111);
}

TEST(JpegHeader, KeepsItsLifeCycle) {
  EXPECT_EQ(jdl_destroy(nullptr), jdl_ok);
  int error = 0;
  // Without a context there is nothing to hold the error, so it comes back through the last
  // argument.
  EXPECT_EQ(jdl_create(nullptr, nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, jdl_error_argument);

  const byte_vector s = base_stream();
  opened o(s);
  // One full-size row: 32 samples of 3 components are 96 bytes.
  uint8_t row[96];
  EXPECT_EQ(jdl_start(o.c), jdl_error_state);
  EXPECT_EQ(jdl_read_rows(o.c, row), jdl_error_state);
  ASSERT_EQ(o.header(), jdl_ok);
  EXPECT_EQ(jdl_read_rows(o.c, row), jdl_error_state);
  EXPECT_EQ(jdl_set_scale(o.c, 3), jdl_error_argument);
  // The refused factor 3 must leave the earlier scale as it was.
  EXPECT_EQ(o.c->scale, 1u);
  EXPECT_EQ(jdl_set_scale(o.c, 4), jdl_ok);
  EXPECT_EQ(jdl_set_scale(o.c, 1), jdl_ok);
  ASSERT_EQ(jdl_start(o.c), jdl_ok);
  EXPECT_EQ(jdl_start(o.c), jdl_error_state);
  // The second jdl_start is refused but must not disturb the decoding under way: rows can still be
  // read.
  EXPECT_EQ(jdl_read_rows(o.c, row), jdl_ok);

  // A lossless frame whose restart interval is not a whole number of rows.
  byte_vector lossless = base_stream(1);
  lossless[find_marker(lossless, 0xC0) + 1] = 0xC3;
  // A one-component lossless MCU is a single sample, so a row has 32 MCUs and an interval of 48 is
  // one and a half rows. The same change of SOF passes the header in SettlesTheOutputColour, which
  // leaves the interval as the cause of the error.
  lossless = before(lossless, 0xDA, segment(0xDD, {0, 48}));
  opened l(lossless);
  EXPECT_EQ(l.header(), jdl_error_malformed);
  // The failed header leaves the context in the state it had after jdl_create.
  EXPECT_EQ(l.c->state, jdl_state_created);
}

// ---- borrowed tables

TEST(JpegHeader, BorrowsTablesWithoutChangingTheLender) {
  const byte_vector whole = base_stream();
  const split_stream split = split_tables(whole);
  const auto oracle = libjpeg_decode(whole);
  ASSERT_TRUE(oracle);

  opened lender(split.tables);
  EXPECT_EQ(lender.header(jdl_color_ycbcr), jdl_error_malformed);  // tables only: no frame, no scan
  ASSERT_EQ(lender.c->dc_count, 2);
  // This copies the record with its pointers, not the bytes behind them. The pointers show later
  // whether the lender still has the same memory, and dc0_values shows whether the contents
  // changed.
  const jdl_huff_table dc0 = lender.c->dc_tables[0];
  const std::vector<uint8_t> dc0_values(dc0.huffval, dc0.huffval + dc0.total);
  const jdl_quant_table q0 = lender.c->quant[0];

  // A strip that defines its own luminance tables: a DHT with a different DC table 0 and a DQT of all 2.
  libjpeg_encoding other;
  other.quality = 30;
  // Optimised coding gives the strip Huffman tables fitted to its own picture, and quality 30
  // gives it other quantisers, so using the lender's tables by mistake would show in the samples.
  other.optimize = true;
  other.sampling = {{2, 2}, {1, 1}, {1, 1}};
  const byte_vector own = libjpeg_encode(test_picture(32, 24, 3, 9), other);
  const auto own_oracle = libjpeg_decode(own);
  ASSERT_TRUE(own_oracle);

  // By the second round the borrowers of the first are destroyed. If one of them had freed or
  // changed a borrowed table, the same checks on the lender would now fail.
  for (int round = 0; round < 2; ++round) {
    // The strip with its own tables decodes with them...
    jdl_run_options options;
    options.tables = &split.tables;
    const jdl_run with_own = jdl_decode(own, options);
    ASSERT_EQ(with_own.failure, jdl_ok);
    EXPECT_LE(compare_samples(with_own.image, *own_oracle).max_abs, 1);
    {
      // jdl_decode above was given the table bytes and not this lender, so a second context
      // borrows from it directly to put its records at risk.
      opened borrower(own);
      ASSERT_EQ(borrower.header(jdl_color_as_stored, lender.c), jdl_ok);
      ASSERT_EQ(jdl_start(borrower.c), jdl_ok);
      uint8_t row[96];
      EXPECT_EQ(jdl_read_rows(borrower.c, row), jdl_ok);
      // A DHT in the borrower's own stream replaces the borrowed record, so both DC tables are its
      // own and no longer marked shared.
      EXPECT_EQ(borrower.c->dc_tables[0].shared, 0);
      EXPECT_EQ(borrower.c->dc_tables[1].shared, 0);
    }
    // ...and the lender keeps its own: the same records, contents and quantisers.
    EXPECT_EQ(lender.c->dc_tables[0].bits, dc0.bits);
    EXPECT_EQ(lender.c->dc_tables[0].huffval, dc0.huffval);
    // Starting the borrower must leave nothing in the lender's record; the lender itself was never
    // started, so its lookahead stays null.
    EXPECT_EQ(lender.c->dc_tables[0].lookahead, nullptr);
    EXPECT_EQ(
        std::vector<uint8_t>(lender.c->dc_tables[0].huffval, lender.c->dc_tables[0].huffval + dc0.total),
        dc0_values);
    EXPECT_EQ(0, std::memcmp(lender.c->quant[0].values, q0.values, sizeof q0.values));

    // A strip without tables decodes with the lender's.
    opened strip(split.abbreviated);
    ASSERT_EQ(strip.header(jdl_color_as_stored, lender.c), jdl_ok);
    EXPECT_EQ(strip.c->dc_tables[0].shared, 1);
    // The same pointer as in the lender: the table is shared and not copied, which is why the
    // lender has to outlive the strip.
    EXPECT_EQ(strip.c->dc_tables[0].bits, dc0.bits);
    ASSERT_EQ(jdl_start(strip.c), jdl_ok);
    std::vector<uint8_t> samples(static_cast<size_t>(32 * 24 * 3));
    // Each call delivers one row of 96 bytes, so row y starts at byte 96 * y of the 2304.
    for (int y = 0; y < 24; ++y) ASSERT_EQ(jdl_read_rows(strip.c, samples.data() + 96 * y), jdl_ok);
    jpeg_samples image{32, 24, 3, samples};
    EXPECT_LE(compare_samples(image, *oracle).max_abs, 1);
  }
}

// ---- robustness

void expect_allocation_failures_handled(const byte_vector& s, jdl_run_options options) {
  counting_allocator probe;
  options.allocator = &probe;
  ASSERT_EQ(jdl_decode(s, options).failure, jdl_ok);
  ASSERT_EQ(probe.outstanding, 0);
  // The clean run counts the allocations, and the loop then repeats the same decoding once for
  // each of them, with the k-th one failing.
  const int64_t total = probe.calls;
  for (int64_t k = 1; k <= total; ++k) {
    counting_allocator a;
    a.fail_at = k;
    options.allocator = &a;
    const jdl_run run = jdl_decode(s, options);
    // An APP segment that gets no memory is passed over; any other allocation fails its operation.
    const bool failed = run.header == jdl_error_memory || run.start == jdl_error_memory;
    const bool decoded = run.header == jdl_ok && run.start == jdl_ok && run.failure == jdl_ok;
    EXPECT_TRUE(failed || decoded) << "allocation " << k << ": " << run.header << " " << run.start;
    EXPECT_EQ(a.outstanding, 0) << "allocation " << k;
  }
}

// Every allocation the header, the start and the rows make can fail, on either path: the operation that
// needed it fails with -1 and nothing leaks.
TEST(JpegHeader, SurvivesEveryAllocationFailure) {
  // Two comments, so that joining the second to the first is also tried without memory.
  byte_vector s = base_stream();
  s = before(s, 0xDB, segment(0xFE, {'a'}));
  s = before(s, 0xDB, segment(0xFE, {'b'}));
  for (bool dispatched : {true, false}) {
    // The helper's messages name the allocation but not the path, so the trace adds it.
    SCOPED_TRACE(dispatched ? "dispatched" : "generic");
    expect_allocation_failures_handled(s, on_path(dispatched));
  }
}

// Cut, flipped, inserted and deleted bytes: every decoding on either path ends with a result and no
// fault (the sanitizer build checks the memory accesses).
TEST(JpegHeader, DecodesDamagedStreamsSafely) {
  libjpeg_encoding enc;
  enc.sampling = {{2, 1}, {1, 1}, {1, 1}};
  enc.restart_mcus = 2;
  const byte_vector s = libjpeg_encode(test_picture(40, 24, 3, 5), enc);
  for (const damaged_stream& d : damaged_copies(s, 99, 60)) {
    for (bool dispatched : {true, false}) {
      const jdl_run run = jdl_decode(d.bytes, on_path(dispatched));
      // Once decoding has started, damage may spoil samples but not the number of rows: there is
      // one entry for each line of the image. The height comes from the run because the damage can
      // change it in the frame header.
      if (run.start > 0) {
        EXPECT_EQ(run.rows.size(), static_cast<size_t>(run.image.height)) << d.what;
      }
    }
  }
}

// ---- scans, sources and lengths

// A stream of one scan per component: the main context records its scans and walks from one to the
// next up to EOI; a component sub-decoder's header stops at its own scan.
TEST(JpegHeader, WalksComponentScans) {
  libjpeg_encoding enc;
  enc.sampling = {{2, 2}, {1, 1}, {1, 1}};
  enc.component_scans = true;
  enc.restart_mcus = 2;
  const byte_vector s = libjpeg_encode(test_picture(40, 32, 3, 2), enc);
  opened main(s);
  ASSERT_EQ(main.header(), jdl_ok);
  ASSERT_TRUE(jdl_has_subimages(main.c));
  opened walk(s);
  ASSERT_EQ(walk.header(), jdl_ok);
  // The header call already stands at the first scan, so two steps reach components 2 and 3 and
  // the third call finds the end.
  EXPECT_EQ(jdl_next_scan(walk.c), jdl_ok);
  EXPECT_EQ(walk.c->scan.selectors[0][0], 2);
  EXPECT_EQ(jdl_next_scan(walk.c), jdl_ok);
  EXPECT_EQ(walk.c->scan.selectors[0][0], 3);
  EXPECT_EQ(jdl_next_scan(walk.c), jdl_end_of_scans);
  EXPECT_EQ(walk.c->scan_list->count, 3u);
  EXPECT_EQ(walk.c->scan_list->scan_components[2], 3);

  opened sub(s);
  // The index has to be set before the header is read, because it decides at which scan the header
  // stops. Index 2 selects the scan of component 3, which then counts as a one-component gray
  // image.
  sub.c->subimage_index = 2;
  ASSERT_EQ(sub.header(), jdl_ok);
  EXPECT_FALSE(jdl_has_subimages(sub.c));
  EXPECT_EQ(sub.c->scan.selectors[0][0], 3);
  EXPECT_EQ(jdl_output_color(sub.c), jdl_color_gray);
}

// The stdio source reads a C stream; the context closes it.
TEST(JpegHeader, ReadsThroughTheStdioSource) {
  const byte_vector s = base_stream();
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(s.data(), 1, s.size(), file), s.size());
  // Puts the position back to the first byte. C also requires a positioning call between writing
  // to a stream and reading from it.
  std::rewind(file);
  // Lambdas without captures convert to plain function pointers, so the stream reaches them only
  // as the void pointer given last. Positions are absolute, from the start of the C stream.
  jdl_source source{jdl_stdio_getc,
                    jdl_stdio_read,
                    [](void* h) { return static_cast<int>(std::ftell(static_cast<FILE*>(h))); },
                    [](void* h, int p) { return std::fseek(static_cast<FILE*>(h), p, SEEK_SET); },
                    nullptr,
                    file};
  int error = 0;
  jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(jdl_read_header(c, jdl_color_as_stored, 0, nullptr), jdl_ok);
  ASSERT_EQ(jdl_start(c), jdl_ok);
  uint8_t row[96];
  EXPECT_EQ(jdl_read_rows(c, row), jdl_ok);
  jdl_destroy(c);
}

// The length given to the header bounds the bytes decoding reads: a stream followed by unrelated bytes
// decodes the same, and one bounded inside its entropy data warns.
TEST(JpegHeader, DecodesNoFurtherThanTheLength) {
  const byte_vector s = base_stream();
  const jdl_run whole = jdl_decode(s);
  byte_vector followed = s;
  followed.insert(followed.end(), 100, 0xFF);
  // The first length ends exactly at EOI, in front of the 100 added bytes. The second stops 40
  // bytes earlier, inside the entropy data.
  for (int length : {static_cast<int>(s.size()), static_cast<int>(s.size()) - 40}) {
    jdl_source source = memory_source(followed);
    int error = 0;
    jdl_context* c = jdl_create(&source, nullptr, nullptr, &error);
    ASSERT_EQ(jdl_read_header(c, jdl_color_as_stored, length, nullptr), jdl_ok);
    ASSERT_EQ(jdl_start(c), jdl_ok);
    std::vector<uint8_t> image(whole.image.samples.size());
    jdl_result worst = jdl_ok;
    // Warnings are greater than jdl_ok, so the maximum keeps a warning given by a single row.
    for (int y = 0; y < 24; ++y) worst = std::max(worst, jdl_read_rows(c, image.data() + 96 * y));
    jdl_destroy(c);
    if (length == static_cast<int>(s.size())) {
      EXPECT_EQ(image, whole.image.samples);
      EXPECT_EQ(worst, jdl_ok);
    } else {
      // The rows after the bound are still delivered, with other samples than in the full
      // decoding, and the missing data shows only as a warning.
      EXPECT_NE(image, whole.image.samples);
      EXPECT_EQ(worst, jdl_warning_data_ended);
    }
  }
}

}  // namespace
}  // namespace zot::test

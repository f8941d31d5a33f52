// Damaged JBIG streams: real streams with flipped, inserted, deleted and cut bytes, and hostile
// headers. The decoder must end every one with a status (success or one of its error codes), in
// bounded time and memory; run under ASan/UBSan this also shows no read or write out of bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "jbig_stream.h"
#include "qvextension/jbig/jbig_decoder.h"
#include "support/bilevel_pattern.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// Damages real encoded streams and feeds them to the decoder, checking what must hold for any
// input. The fixture encodes five streams and checks that each decodes without error before a test
// changes it. Each test passes its variants to check_damaged, which decodes under tight limits,
// adds to the test's damage_report and compares the status with this set. Random damage comes from
// a generator with a fixed seed, so a failure can be repeated.
const std::set<int32_t> decoder_codes = {jbig_ok,
                                         jbig_error_state,
                                         jbig_error_input_ended,
                                         jbig_error_memory,
                                         jbig_error_abort,
                                         jbig_error_marker_expected,
                                         jbig_error_atmove_count,
                                         jbig_error_newlen,
                                         jbig_error_dl,
                                         jbig_error_d,
                                         jbig_error_planes,
                                         jbig_error_yd,
                                         jbig_error_l0,
                                         jbig_error_mx,
                                         jbig_error_my,
                                         jbig_error_atmove_tx,
                                         jbig_error_atmove_ty};

// A damaged width or height costs decoding time in proportion (XD x YD pixels are decoded, from
// zero bits once the data has ended); a caller bounds it by the page size. Here the allocator's
// budget stands in for that bound: lines up to about 700 000 pixels.
constexpr size_t damaged_line_memory = size_t{256} << 10;

// The line cap matters for headers with a YD of 0xffffffff, which would otherwise ask for some
// four billion decode calls. max_stored bounds the rows kept: at 87317 bytes a row in one plane,
// 96 rows fit in 8 MiB, and later ones are decoded but dropped.
jbig_decode_limits damaged_limits() {
  jbig_decode_limits limits;
  limits.max_lines = 20000;
  limits.max_allocation = damaged_line_memory;
  limits.max_stored = size_t{8} << 20;
  return limits;
}

// SplitMix64: the state steps by a fixed odd constant and each result is mixed from it, so equal
// seeds give equal damage in every run.
class splitmix {
 public:
  explicit splitmix(uint64_t seed) : s_(seed) {}
  // Returns 0 to n - 1. n must not be 0, as it is the divisor of the remainder.
  uint32_t below(uint32_t n) {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<uint32_t>((z ^ (z >> 31)) % n);
  }

 private:
  uint64_t s_;
};

struct damage_report {
  int decodes = 0;
  int failures = 0;
  double slowest = 0;
};

// Decodes one damaged stream and checks what must hold for any input.
void check_damaged(const bytes& stream, damage_report& report, const std::string& what) {
  const auto start = std::chrono::steady_clock::now();
  const jbig_decoded d = decode_with_zot(stream, damaged_limits());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.slowest = std::max(report.slowest, seconds);
  ++report.decodes;
  if (d.error != jbig_ok) ++report.failures;
  EXPECT_TRUE(decoder_codes.count(d.error)) << what << ": unknown status " << d.error;
  // Holds after failures too: decode_with_zot calls jbig_finish on every path, so a block granted
  // before the error must have come back by now.
  EXPECT_EQ(d.allocations, d.releases) << what;
  EXPECT_LE(d.allocations, 1) << what;
}

// Gives bytes to insert into a stream, mostly marker codes. NEWLEN gets a height of 0xffffff00 or
// more, ATMOVE a line of 0 to 7 with any tx, and COMMENT claims 0xffffffff bytes, far more than
// follow it. One draw in nine gives a plain random byte.
bytes marker_bytes(splitmix& rnd) {
  switch (rnd.below(9)) {
    case 0:
      return {0xff, 0x02};
    case 1:
      return {0xff, 0x03};
    case 2:
      return {0xff, 0x04};
    case 3:
      return {0xff, 0x05, 0xff, 0xff, 0xff, static_cast<uint8_t>(rnd.below(256))};
    case 4:
      return {0xff, 0x06, 0, 0, 0, static_cast<uint8_t>(rnd.below(8)), static_cast<uint8_t>(rnd.below(256)),
              0};
    case 5:
      return {0xff, 0x07, 0xff, 0xff, 0xff, 0xff};
    case 6:
      return {0xff, 0x00};
    case 7:
      return {0xff, 0xff};
    default:
      return {static_cast<uint8_t>(rnd.below(256))};
  }
}

class JbigDamagedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_available("pbmtojbg") || !tool_available("pbmtojbg85") || !tool_available("jbgtopbm"))
      GTEST_SKIP() << "jbigkit-bin is not installed";
    auto add = [&](const char* encoder, std::vector<std::string> args, const bilevel_image& image) {
      auto s = encode_pbm(dir.path(), encoder, args, image);
      ASSERT_TRUE(s);
      streams.push_back(*s);
    };
    add("pbmtojbg", {"-q", "-p", "8", "-s", "24"}, text_like_page(300, 120, 21));
    add("pbmtojbg", {"-q", "-p", "72", "-m", "127", "-s", "40", "-r"}, periodic_pattern(250, 90, 37, 22));
    add("pbmtojbg", {"-q", "-p", "8", "-s", "16", "-Y", "4000", "-C", "comment"},
        text_like_page(200, 70, 23));
    add("pbmtojbg85", {"-p", "8", "-s", "10", "-Y", "900", "35"}, random_noise(120, 60, 0.1, 24));
    gray_image g;
    g.width = 90;
    g.height = 50;
    g.maxval = 15;
    // Samples run from 0 to 15 and so need four bits, which gives the encoder several planes. The
    // row number shifts the pattern: pixel 1 of row 0 is 7, pixel 1 of row 1 is (637 + 1) % 16 =
    // 14.
    for (uint32_t i = 0; i < g.width * g.height; ++i)
      g.samples.push_back(static_cast<uint16_t>((i * 7 + i / 90) % 16));
    auto s = encode_pgm(dir.path(), {"-q", "-p", "8", "-s", "12"}, g);
    ASSERT_TRUE(s);
    streams.push_back(*s);
    // The undamaged streams must decode first, or errors in the tests below would say nothing
    // about the damage.
    for (const bytes& stream : streams) ASSERT_EQ(decode_with_zot(stream).error, jbig_ok);
  }
  temp_dir dir;
  std::vector<bytes> streams;
};

// Every strict prefix of a stream is missing at least the final stripe's end marker.
TEST_F(JbigDamagedStream, EveryCutIsAnError) {
  damage_report report;
  for (size_t k = 0; k < streams.size(); ++k) {
    const bytes& s = streams[k];
    for (size_t length = 0; length < s.size(); ++length) {
      const bytes cut(s.begin(), s.begin() + length);
      check_damaged(cut, report, "stream " + std::to_string(k) + " cut to " + std::to_string(length));
      EXPECT_NE(decode_with_zot(cut, damaged_limits()).error, jbig_ok)
          << "stream " << k << " cut to " << length;
    }
  }
  EXPECT_EQ(report.failures, report.decodes);
  RecordProperty("slowest_decode_ms", static_cast<int>(report.slowest * 1000));
}

TEST_F(JbigDamagedStream, FlippedInsertedAndDeletedBytes) {
  damage_report report;
  splitmix rnd(77);
  for (size_t k = 0; k < streams.size(); ++k) {
    const bytes& s = streams[k];
    const std::string name = "stream " + std::to_string(k);
    // Every header byte and the first marker segments, with several patterns.
    for (size_t at = 0; at < std::min<size_t>(s.size(), 48); ++at)
      for (const uint8_t pattern : {0x01, 0x10, 0x80, 0xff}) {
        bytes m = s;
        m[at] ^= pattern;
        check_damaged(m, report, name + " byte " + std::to_string(at) + " ^ " + std::to_string(pattern));
      }
    for (int i = 0; i < 300; ++i) {
      bytes m = s;
      std::string what = name;
      const int changes = 1 + static_cast<int>(rnd.below(4));
      for (int c = 0; c < changes; ++c) {
        // Positions start after the 20 header bytes, which the loop above has covered. The size
        // must exceed 20, or below would divide by 0; the check that ends this loop body keeps
        // that true for the next change.
        const size_t at = 20 + rnd.below(static_cast<uint32_t>(m.size() - 20));
        switch (rnd.below(3)) {
          case 0:
            // Adding 1 keeps the pattern within 1 to 255, so the flip always alters the byte.
            m[at] ^= static_cast<uint8_t>(1 + rnd.below(255));
            what += " flip@" + std::to_string(at);
            break;
          case 1: {
            const bytes ins = marker_bytes(rnd);
            m.insert(m.begin() + static_cast<long>(at), ins.begin(), ins.end());
            what += " insert@" + std::to_string(at);
            break;
          }
          default: {
            const size_t n = std::min<size_t>(1 + rnd.below(8), m.size() - at);
            m.erase(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + n));
            what += " delete@" + std::to_string(at);
            break;
          }
        }
        if (m.size() <= 20) break;
      }
      check_damaged(m, report, what);
    }
  }
  // Some damage decodes without an error, since JBIG data carries no checksum, so only a share
  // must fail. With 192 header flips and 300 random variants for each of five streams, 2460
  // decodes need at least 616 failures.
  EXPECT_GT(report.failures, report.decodes / 4);
  RecordProperty("slowest_decode_ms", static_cast<int>(report.slowest * 1000));
}

// Headers with absurd sizes over real stripe data.
TEST_F(JbigDamagedStream, HostileHeaders) {
  damage_report report;
  struct hostile {
    const char* name;
    uint32_t xd, yd, l0;
    uint8_t p;
  };
  // The two allocator cases are sized for three lines in one request: 3 x 87381 bytes is 262143,
  // one below the limit of 262144, while 64 bytes less per line leaves 193. The wrapping stripe
  // size shows in 32-bit sums: 0xffffffff + 0x80000001 - 1 would come out as 0x7fffffff and give 0
  // stripes instead of 2.
  const hostile cases[] = {
      {"widest", 0xffffffff, 100, 24, 1},
      {"wide_many_planes", 0x00ffffff, 100, 24, 35},
      {"just_over_the_test_allocator", 8 * (damaged_line_memory / 3), 100, 24, 1},
      {"just_under_the_test_allocator", 8 * (damaged_line_memory / 3 - 64), 100, 24, 1},
      {"zero_width", 0, 100, 24, 1},
      {"tallest_one_line_stripes", 300, 0xffffffff, 1, 1},
      {"tallest_one_stripe", 300, 0xffffffff, 0xffffffff, 1},
      {"stripe_size_that_wraps_32_bits", 300, 0xffffffff, 0x80000001, 1},
      {"zero_width_tallest", 0, 0xffffffff, 0xffffffff, 1},
  };
  for (const bytes& s : streams) {
    for (const hostile& c : cases) {
      // The dereference relies on SetUp having decoded this stream, so a whole header is there.
      // Fields not set below stay as encoded.
      jbig_header h = *parse_header(s);
      h.xd = c.xd;
      h.yd = c.yd;
      h.l0 = c.l0;
      h.p = c.p;
      bytes m = header_bytes(h);
      m.insert(m.end(), s.begin() + 20, s.end());
      check_damaged(m, report, c.name);
    }
  }
  RecordProperty("slowest_decode_ms", static_cast<int>(report.slowest * 1000));
}

}  // namespace
}  // namespace zot::test

// PackBits: the in-house row decoder on hand-made runs, the engine in the pipeline, and strips made
// by libtiff's tiffcp (and corpus files) against tiffcp's own uncompressed copies.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "core/packbits/decodepackbits.h"
#include "lib/qvpackbits/qvpackbitsdecoder.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/strip_check.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Hands out a fixed byte sequence and counts what was taken, so a test can check how many coded
// bytes the decoder used.
class VectorStream final : public QVPackBitsDecoder::DataInStream {
 public:
  explicit VectorStream(byte_vector bytes) : bytes_(std::move(bytes)) {}
  bool read(uint8_t* out, uint32_t n) override {
    // position_ stays within the size, so the subtraction cannot wrap. A request for more than is
    // left fails as a whole: nothing is copied and the position stays where it was.
    if (n > bytes_.size() - position_) return false;
    std::memcpy(out, bytes_.data() + position_, n);
    position_ += n;
    return true;
  }
  bool get(uint8_t& byte) override { return read(&byte, 1); }
  std::size_t position() const { return position_; }

 private:
  byte_vector bytes_;
  std::size_t position_ = 0;
};

byte_vector sequence(uint8_t first, std::size_t n) {
  byte_vector v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

byte_vector operator+(byte_vector a, const byte_vector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs that cross row ends, carried parts longer than a row, and the no-operation control byte:
// decoding row by row gives the decoded bytes in whole rows, every coded byte is used, and the row
// after them finds no data (also when the data ends inside it).
TEST(QVPackBitsDecoder, RunsCrossRowEnds) {
  struct run_case {
    const char* name;
    uint32_t row_bytes;
    byte_vector coded;
    byte_vector decoded;
  };
  // A control byte n up to 0x7F copies the next n + 1 bytes, one above 0x80 repeats the next byte
  // 257 - n times, and 0x80 yields nothing. In the first case 0x02 copies 7, 8, 9 and 0xFF repeats
  // 4 twice: five bytes, of which rows of 3 give one whole row. In the third, 0x81 gives 128
  // bytes, so 42 rows are full and the 43rd takes two carried bytes and the 0x66.
  const run_case cases[] = {
      {"no_operation_consumes_nothing", 3, byte_vector{0x80, 0x02, 7, 8, 9, 0x80, 0x80, 0xFF, 4},
       byte_vector{7, 8, 9, 4, 4}},
      {"literal_128_into_5_byte_rows", 5, byte_vector{0x7F} + sequence(0, 128) + byte_vector{0x01, 200, 201},
       sequence(0, 128) + byte_vector{200, 201}},
      {"repeat_128_into_3_byte_rows", 3, byte_vector{0x81, 0x55, 0x00, 0x66},
       byte_vector(128, 0x55) + byte_vector{0x66}},
      {"data_ending_inside_a_row", 2, byte_vector{0xFF, 1, 0x00, 2, 0xFF, 3}, byte_vector{1, 1, 2, 3, 3}},
      {"one_byte_rows", 1, byte_vector{0xFD, 9, 0x01, 1, 2}, byte_vector{9, 9, 9, 9, 1, 2}},
      {"run_ending_exactly_at_row_end", 4, byte_vector{0x03, 1, 2, 3, 4, 0xFD, 5},
       byte_vector{1, 2, 3, 4, 5, 5, 5, 5}},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorStream stream(c.coded);
    QVPackBitsDecoder decoder(&stream, c.row_bytes);
    byte_vector out;
    // The row buffer is reused and copied on success alone, so a row that could not be filled
    // leaves nothing in `out`.
    byte_vector row(c.row_bytes);
    while (decoder.decode_row(row.data())) out.insert(out.end(), row.begin(), row.end());
    EXPECT_EQ(decoder.status(), QVPackBitsBase::kNoMoreData);
    // Integer division drops the unfinished row: 5 decoded bytes in rows of 2 leave 5 / 2 * 2 = 4
    // to compare.
    const std::size_t whole = c.decoded.size() / c.row_bytes * c.row_bytes;
    EXPECT_EQ(out, byte_vector(c.decoded.begin(), c.decoded.begin() + static_cast<std::ptrdiff_t>(whole)));
    EXPECT_EQ(stream.position(), c.coded.size());
  }
}

TEST(QVPackBitsDecoder, StatusRules) {
  VectorStream empty({});
  // A constructor cannot return an error, so bad arguments show in the status before a row has
  // been asked for.
  EXPECT_EQ(QVPackBitsDecoder(nullptr, 4).status(), QVPackBitsBase::kBadArgument);
  EXPECT_EQ(QVPackBitsDecoder(&empty, 0).status(), QVPackBitsBase::kBadArgument);

  VectorStream stream({0x81, 0x11, 0x00});
  // A row of 200 bytes takes the 128 repeats of 0x11 and then the literal that 0x00 announces, for
  // which no byte is left.
  QVPackBitsDecoder decoder(&stream, 200);
  EXPECT_FALSE(decoder.decode_row(nullptr));
  EXPECT_EQ(decoder.status(), QVPackBitsBase::kBadArgument);
  uint8_t row[200];
  EXPECT_FALSE(decoder.decode_row(row));
  EXPECT_EQ(decoder.status(), QVPackBitsBase::kNotReady) << "a failed decoder stays failed";
  decoder.reset();
  EXPECT_EQ(decoder.status(), QVPackBitsBase::kReady);
  EXPECT_FALSE(decoder.decode_row(row)) << "the literal's byte is missing";
  EXPECT_EQ(decoder.status(), QVPackBitsBase::kNoMoreData);

  // reset also drops what a run carried over.
  VectorStream carried({0x81, 0x22, 0x00, 0x33});
  QVPackBitsDecoder one_byte_rows(&carried, 1);
  uint8_t byte = 0;
  ASSERT_TRUE(one_byte_rows.decode_row(&byte));
  // The repeat has delivered one of its 128 bytes and 127 are still due. The reset drops them
  // without rewinding the stream, so decoding goes on at 0x00, 0x33; otherwise the next byte would
  // be 0x22.
  one_byte_rows.reset();
  ASSERT_TRUE(one_byte_rows.decode_row(&byte));
  EXPECT_EQ(byte, 0x33);
}

// ---- the engine

constexpr uint32_t kUnits[] = {1, 7, 4096};

// The default unit is larger than the small hand-made strips, which then fit in one block; tests
// pass other units to make blocks end inside runs.
chain_result decode_packbits(const tiff_page_spec& page, uint32_t rows, const byte_vector& coded,
                             uint32_t unit = 4096) {
  return decode_through<ZOT_DecodePackBits>(page, rows, coded, ZOT_EncodeType::pack_bits(), unit);
}

TEST(DecodePackBits, EngineRulesAndFailures) {
  expect_decoder_creator_rules<ZOT_DecodePackBits>(ZOT_EncodeType::pack_bits(),
                                                   "ZOT_DecodePackBits::engine()");
  {
    SCOPED_TRACE("2 bits per sample");
    // The refusal comes while the chain is being built, hence `built` is false, and no memory may
    // be left behind.
    const chain_result r = decode_packbits(gray_spec(4, 1, 2), 1, byte_vector{0xFD, 0});
    EXPECT_FALSE(r.built);
    EXPECT_EQ(r.status, ZOT_StatusCode::error_unsupported) << r.status_text;
    EXPECT_NE(r.status_text.find("ZOT_DecodePackBitsEngine::initiate()"), std::string::npos);
    EXPECT_EQ(r.outstanding, 0);
  }
  for (const uint32_t unit : kUnits) {
    SCOPED_TRACE("data ending inside row 2, units of " + std::to_string(unit));
    // 0x08 copies nine bytes: 1 to 5 fill the first row and 6 to 9 part of the second. Its last
    // byte would come from the repeat 0x81, whose value byte is missing.
    const chain_result r =
        decode_packbits(gray_spec(5, 3), 3, byte_vector{0x08} + sequence(1, 9) + byte_vector{0x81}, unit);
    EXPECT_EQ(r.status, ZOT_StatusCode::error_corrupt_data) << r.status_text;
    EXPECT_NE(r.status_text.find("ZOT_DecodePackBitsEngine::execute()"), std::string::npos);
    EXPECT_EQ(r.bytes, sequence(1, 5)) << "the first row is delivered, the damaged one is not";
    EXPECT_EQ(r.outstanding, 0);
  }
  {
    SCOPED_TRACE("data after the last row is left alone");
    // 0xFD repeats 4 four times, which completes both rows. 0x7F would announce 128 bytes that do
    // not exist, and it causes no error because no row needs it.
    const chain_result r = decode_packbits(gray_spec(2, 2), 2, byte_vector{0xFD, 4, 0x7F});
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.bytes, byte_vector(4, 4));
  }
}

// ---- a page's strips joined into one stream

// Strips of 2-byte gray rows, `rows_per_strip` rows each, joined and delivered in units of `unit`
// bytes; the engine is told each strip's size.
chain_result decode_joined(const std::vector<byte_vector>& strips, uint32_t rows_per_strip, uint32_t height,
                           uint32_t unit) {
  CountingManager m;
  ZOT_Header header(&m);
  describe_strip(header, gray_spec(2, height), height, ZOT_EncodeType::pack_bits());
  ZOT_Engine* last = nullptr;
  {
    // `joined` and `sizes` end with this block, before the chain runs, so the engines cannot
    // depend on them later.
    byte_vector joined;
    ZOT_Vector<unsigned int> sizes(&m);
    for (const byte_vector& strip : strips) {
      joined = joined + strip;
      if (!sizes.push_back(static_cast<unsigned int>(strip.size()))) return {};
    }
    ZOT_Engine* source = memory_source(&m, header, joined, unit);
    if (source != nullptr) last = ZOT_DecodePackBits(&m).engine(source, sizes, rows_per_strip);
  }
  return run_chain(m, last);
}

// Each strip's rows come from its own bytes: bytes after them (padding, the rest of a run longer than
// the strip's last row) are passed over, and a strip whose bytes end before its rows fails the page at
// its first missing row, wherever the units of the source end.
TEST(DecodePackBits, JoinedStripsDecodeEachStripFromItsOwnBytes) {
  constexpr int32_t kDamaged = ZOT_StatusCode::error_corrupt_data;
  // Four ones make two rows, `twos` makes two rows from two literals, and `last` makes the single
  // row of the last strip: five rows of 2 bytes, as in `page`.
  const byte_vector ones = byte_vector{0xFD, 1}, twos = byte_vector{0x01, 2, 3, 0x01, 4, 5}, last = {0xFF, 6};
  const byte_vector page = {1, 1, 1, 1, 2, 3, 4, 5, 6, 6};
  struct joined_case {
    const char* name;
    std::vector<byte_vector> strips;  // of 2 rows, the last of 1
    byte_vector rows;                 // delivered
    int32_t status;
  };
  // Padding can look like a run: 0x03, 0xDE, 0xAD announces four literals and has two, so decoding
  // it would swallow bytes of the next strip. 0xFB repeats 1 six times where the strip needs four,
  // and the two left over must not reach the next strip. In the cut literal, 0x01, 4 lacks one
  // byte, which must not be taken from the 0xFF that follows in the joined stream.
  const joined_case cases[] = {
      {"strips_exactly_their_rows", {ones, twos, last}, page, 0},
      {"padding_after_the_first_strip", {ones + byte_vector{0x00, 9, 0xFE, 7, 0x80}, twos, last}, page, 0},
      {"padding_after_a_middle_strip", {ones, twos + byte_vector{0x03, 0xDE, 0xAD}, last}, page, 0},
      {"padding_after_the_last_strip", {ones, twos, last + byte_vector{0x01, 9, 9}}, page, 0},
      {"repeat_longer_than_the_strip", {byte_vector{0xFB, 1}, twos, last}, page, 0},
      {"literal_longer_than_the_strip", {byte_vector{0x05, 1, 1, 1, 1, 8, 8}, twos, last}, page, 0},
      {"first_strip_cut_to_one_row", {byte_vector{0xFF, 1}, twos, last}, byte_vector{1, 1}, kDamaged},
      {"middle_strip_cut_inside_a_literal",
       {ones, byte_vector{0x01, 2, 3, 0x01, 4}, last},
       byte_vector{1, 1, 1, 1, 2, 3},
       kDamaged},
      {"middle_strip_empty", {ones, byte_vector{}, last}, byte_vector{1, 1, 1, 1}, kDamaged},
      {"last_strip_cut_after_its_control_byte",
       {ones, twos, byte_vector{0xFF}},
       byte_vector(page.begin(), page.end() - 2),
       kDamaged},
  };
  for (const joined_case& c : cases) {
    for (const uint32_t unit : kUnits) {
      SCOPED_TRACE(std::string(c.name) + ", units of " + std::to_string(unit));
      const chain_result r = decode_joined(c.strips, 2, 5, unit);
      EXPECT_EQ(r.status, c.status) << r.status_text;
      if (c.status != 0) {
        EXPECT_NE(r.status_text.find("ZOT_DecodePackBitsEngine::execute()"), std::string::npos);
      }
      EXPECT_EQ(r.bytes, c.rows);
      EXPECT_EQ(r.outstanding, 0);
    }
  }
}

// ---- against libtiff

class PackBitsLikeTiffcp : public ::testing::TestWithParam<codec_test_page> {};

TEST_P(PackBitsLikeTiffcp, StripsDecodeToTiffcpRows) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools (tiffcp) are not installed";
  const tiff_page_spec& spec = GetParam().spec;
  temp_dir dir;
  const auto strips = cut_into_strips(spec, test_rows(spec, 7));
  const auto fixture = make_tiffcp_fixture(dir.path(), write_tiff_page(spec, strips), {"-c", "packbits"});
  ASSERT_TRUE(fixture);
  // 32773 is TIFF's number for PackBits. The checks make sure that tiffcp really packed the page
  // and kept its strips, since the comparison would mean little otherwise.
  ASSERT_EQ(fixture->layout.page.compression, 32773);
  ASSERT_EQ(fixture->layout.offsets.size(), strips.size());
  for (const uint32_t unit : kUnits) {
    SCOPED_TRACE("units of " + std::to_string(unit));
    expect_strips_like_tiffcp(
        *fixture,
        [&](const tiff_page_spec& p, uint32_t rows, const byte_vector& coded) {
          return decode_packbits(p, rows, coded, unit);
        },
        false);
  }
}

// The page names become part of the test names, so they must be unique and made of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Pages, PackBitsLikeTiffcp, ::testing::ValuesIn(codec_test_pages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePackBits, CorpusFilesDecodeLikeTiffcp) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  for (const char* name : {"image-tiff/issue_69_packbits.tiff", "image-tiff/minisblack-2c-8b-alpha.tiff",
                           "image-tiff/seq_seq-1c-8b-packbits-20f3db0c.tiff", "pillow/copyleft.tiff"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    const auto fixture = corpus_fixture(dir.path(), name);
    ASSERT_TRUE(fixture);
    expect_strips_like_tiffcp(
        *fixture,
        [](const tiff_page_spec& p, uint32_t rows, const byte_vector& coded) {
          return decode_packbits(p, rows, coded);
        },
        false);
  }
}

// Damaged strips end with success or 0x80400000, never more rows than the strip has.
TEST(DecodePackBits, DamagedStripsEndWithAStatus) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  temp_dir dir;
  // The page is picked by its place in the list, so reordering codec_test_pages() changes what is
  // damaged here.
  const tiff_page_spec& spec = codec_test_pages()[2].spec;
  const auto fixture = make_tiffcp_fixture(
      dir.path(), write_tiff_page(spec, cut_into_strips(spec, test_rows(spec, 3))), {"-c", "packbits"});
  ASSERT_TRUE(fixture);
  const byte_vector good = strip_bytes(fixture->coded, fixture->layout, 0);
  const uint32_t rows = fixture->layout.rows(0);
  const int failures = expect_damage_ends_with_status(
      good, 5, 40, [&](const byte_vector& coded) { return decode_packbits(spec, rows, coded, 61); },
      {0, ZOT_StatusCode::error_corrupt_data}, spec.row_bytes() * rows);
  // A decoder that reported success for damaged data could pass the check above, so a minimum
  // number of failures is asked for as well.
  EXPECT_GT(failures, 40);
}

}  // namespace
}  // namespace zot::test

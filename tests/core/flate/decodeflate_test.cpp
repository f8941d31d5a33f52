// Deflate: strips made by libtiff's tiffcp (Compression 8 and 32946, with and without the
// predictor) and corpus files against tiffcp's uncompressed copies; streams made with zlib that end
// early, run long, are cut or damaged; zlib's memory from the request's manager.
#include <gtest/gtest.h>

#include <zlib.h>
#include <algorithm>

#include "core/flate/decodeflate.h"
#include "support/allocationsweep.h"
#include "support/strip_check.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

chain_result decode_flate(const tiff_page_spec& page, uint32_t rows, const byte_vector& coded,
                          uint32_t unit = 4096) {
  return decode_through<ZOT_DecodeFlate>(page, rows, coded, ZOT_EncodeType::flate(), unit);
}

byte_vector deflated(const byte_vector& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  byte_vector out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

byte_vector counting_bytes(std::size_t n) {
  byte_vector v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

struct tiffcp_case {
  std::string name;
  codec_test_page page;
  const char* method;  // tiffcp's -c argument
  uint16_t compression_tag;
};

void PrintTo(const tiffcp_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<tiffcp_case> tiffcp_cases() {
  std::vector<tiffcp_case> cases;
  for (const codec_test_page& p : codec_test_pages()) {
    for (const bool predictor : {false, true}) {
      if (predictor && p.spec.bits == 1) continue;  // libtiff has no predictor for 1-bit samples
      for (const uint16_t tag : {8, 32946}) {
        cases.push_back({std::string(p.name) + (predictor ? "_predictor" : "") + "_" + std::to_string(tag), p,
                         predictor ? "zip:2" : "zip", tag});
      }
    }
  }
  return cases;
}

class DeflateLikeTiffcp : public ::testing::TestWithParam<tiffcp_case> {};

// With the predictor the engine's rows are the differences (the predictor is undone later in the
// chain), so they are compared with the differences of tiffcp's rows.
TEST_P(DeflateLikeTiffcp, StripsDecodeToTiffcpRows) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools (tiffcp) are not installed";
  const tiffcp_case& c = GetParam();
  const tiff_page_spec& spec = c.page.spec;
  temp_dir dir;
  const auto strips = cut_into_strips(spec, test_rows(spec, 11));
  const auto fixture =
      make_tiffcp_fixture(dir.path(), write_tiff_page(spec, strips), {"-c", c.method}, c.compression_tag);
  ASSERT_TRUE(fixture);
  ASSERT_EQ(fixture->layout.page.compression, c.compression_tag);
  ASSERT_EQ(fixture->layout.offsets.size(), strips.size());
  const bool predictor = fixture->layout.page.predictor == 2;
  ASSERT_EQ(predictor, std::string(c.method) == "zip:2");
  expect_strips_like_tiffcp(
      *fixture,
      [](const tiff_page_spec& p, uint32_t rows, const byte_vector& coded) {
        return decode_flate(p, rows, coded);
      },
      predictor);
}

INSTANTIATE_TEST_SUITE_P(Pages, DeflateLikeTiffcp, ::testing::ValuesIn(tiffcp_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DecodeFlate, CorpusFilesDecodeLikeTiffcp) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  for (const char* name :
       {"pillow/16bit.deflate.tif", "pillow/16bit.MM.deflate.tif", "pillow/tiff_adobe_deflate.tif",
        "image-tiff/random-fp16-pred2.tiff", "image-tiff/random-fp16.tiff",
        "image-tiff/white-fp16-pred2.tiff", "image-tiff/single-black-fp16.tiff",
        "image-tiff/seq_seq-1c-16b-deflate-68f373a0.tiff",
        "image-tiff/seq_seq-1c-8b-deflate-20f3db0c.tiff"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    const auto fixture = corpus_fixture(dir.path(), name);
    ASSERT_TRUE(fixture);
    expect_strips_like_tiffcp(
        *fixture,
        [](const tiff_page_spec& p, uint32_t rows, const byte_vector& coded) {
          return decode_flate(p, rows, coded);
        },
        fixture->layout.page.predictor == 2);
  }
}

// ---- streams that do not fit the page

TEST(DecodeFlate, StreamLengthAgainstThePage) {
  const tiff_page_spec page = gray_spec(10, 4);
  const byte_vector rows = counting_bytes(40);
  auto take = [](const byte_vector& v, std::size_t n) {
    return byte_vector(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
  };
  struct length_case {
    const char* name;
    byte_vector coded;
    byte_vector expected;
    int32_t status;
  };
  const byte_vector whole = deflated(rows);
  const length_case cases[] = {
      {"exactly_the_page", whole, rows, 0},
      {"longer_than_the_page", deflated(counting_bytes(1000)), rows, 0},
      // A complete stream of fewer rows than the strip: damaged data, the page stops.
      {"ending_inside_row_2", deflated(take(rows, 25)), {}, ZOT_StatusCode::error_corrupt_data},
      {"ending_at_the_end_of_row_1", deflated(take(rows, 20)), {}, ZOT_StatusCode::error_corrupt_data},
      {"empty_stream", deflated({}), {}, ZOT_StatusCode::error_corrupt_data},
      {"input_cut_before_the_stream_end",
       take(whole, whole.size() - 5),
       {},
       ZOT_StatusCode::error_corrupt_data},
      {"no_input", {}, {}, ZOT_StatusCode::error_corrupt_data},
      {"not_a_zlib_stream", byte_vector(30, 0x41), {}, ZOT_StatusCode::error_corrupt_data},
  };
  for (const length_case& c : cases) {
    for (const uint32_t unit : {1u, 3u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", units of " + std::to_string(unit));
      const chain_result r = decode_flate(page, 4, c.coded, unit);
      EXPECT_EQ(r.status, c.status) << r.status_text;
      if (c.status != 0) {
        EXPECT_NE(r.status_text.find("ZOT_DecodeFlateEngine::execute()"), std::string::npos);
      }
      if (c.status >= 0) {
        EXPECT_EQ(r.bytes, c.expected);
      } else {
        EXPECT_LT(r.bytes.size(), 40u);
      }
      EXPECT_EQ(r.outstanding, 0);
    }
  }
}

// A strip larger than the piece the engine inflates at once (256 KiB): the stream ending inside a
// later piece, at a piece's end, or running long, gives the page the stream of one call would give.
TEST(DecodeFlate, StripsLargerThanAPieceDecodeLikeOneStream) {
  const uint32_t width = 1000, height = 700;  // 700,000 bytes; pieces of 262 rows
  const tiff_page_spec page = gray_spec(width, height);
  const byte_vector rows = counting_bytes(std::size_t{width} * height);
  const byte_vector whole = deflated(rows);
  struct piece_case {
    const char* name;
    byte_vector coded;
    byte_vector expected;
    int32_t status;
  } cases[] = {
      {"whole", whole, rows, 0},
      {"longer", deflated(counting_bytes(rows.size() + 5000)), rows, 0},
      {"ending_in_the_second_piece",
       deflated(byte_vector(rows.begin(), rows.begin() + 300001)),
       {},
       ZOT_StatusCode::error_corrupt_data},
      {"ending_at_the_first_pieces_end",
       deflated(byte_vector(rows.begin(), rows.begin() + 262000)),
       {},
       ZOT_StatusCode::error_corrupt_data},
      {"input_cut_in_the_third_piece",
       byte_vector(whole.begin(), whole.end() - 40),
       {},
       ZOT_StatusCode::error_corrupt_data},
  };
  for (const piece_case& c : cases) {
    for (const uint32_t unit : {7u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", units of " + std::to_string(unit));
      const chain_result r = decode_flate(page, height, c.coded, unit);
      EXPECT_EQ(r.status, c.status) << r.status_text;
      if (c.status >= 0) {
        EXPECT_TRUE(r.bytes == c.expected);
      } else {
        // The pieces before the failure are the page's own rows.
        EXPECT_LT(r.bytes.size(), rows.size());
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), rows.begin()));
      }
      EXPECT_EQ(r.outstanding, 0);
    }
  }
}

TEST(DecodeFlate, EngineRules) {
  expect_decoder_creator_rules<ZOT_DecodeFlate>(ZOT_EncodeType::flate(), "ZOT_DecodeFlate::engine()");
  // 1, 4, 8 and 16 bits are bytes to inflate; other sample sizes are refused.
  for (const uint16_t bits : {2, 32}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    const chain_result r = decode_flate(gray_spec(4, 1, bits), 1, deflated(byte_vector(16, 1)));
    EXPECT_FALSE(r.built);
    EXPECT_EQ(r.status, ZOT_StatusCode::error_unsupported) << r.status_text;
    EXPECT_NE(r.status_text.find("ZOT_DecodeFlateEngine::initiate()"), std::string::npos);
  }
  for (const uint16_t bits : {1, 4, 8, 16}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    const tiff_page_spec page = gray_spec(16, 3, bits);
    const byte_vector rows = counting_bytes(page.row_bytes() * 3);
    const chain_result r = decode_flate(page, 3, deflated(rows));
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.bytes, rows);
  }
}

// zlib asks the manager for its memory: every allocation of a decode failing in turn ends the
// request with an error and leaves nothing behind.
TEST(DecodeFlate, ZlibMemoryComesFromTheManager) {
  const tiff_page_spec page = gray_spec(300, 20);
  const byte_vector rows = counting_bytes(6000);
  const byte_vector coded = deflated(rows);
  uint64_t before_decoding = 0;
  sweep_allocation_failures([&](CountingManager& m) {
    ZOT_Header h(&m);
    describe_strip(h, page, 20, ZOT_EncodeType::flate());
    ZOT_DecodeFlate creator(&m);
    ZOT_Engine* source = memory_source(&m, h, coded);
    ZOT_Engine* e = source != nullptr ? creator.engine(source) : nullptr;
    before_decoding = m.memory().calls();
    const chain_result r = run_chain(m, e);
    return r.status == 0 && r.bytes == rows;
  });
  CountingManager m;
  ZOT_Header h(&m);
  describe_strip(h, page, 20, ZOT_EncodeType::flate());
  ZOT_DecodeFlate creator(&m);
  ZOT_Engine* e = creator.engine(memory_source(&m, h, coded));
  const uint64_t built = m.memory().calls();
  run_chain(m, e);
  EXPECT_GT(m.memory().calls(), built) << "inflate's window comes from the manager on first use";
}

// Damaged streams end with success or 0x80400000 (a stream that ends early included); the page never
// has more bytes than it should.
TEST(DecodeFlate, DamagedStreamsEndWithAStatus) {
  const tiff_page_spec page = gray_spec(257, 40);
  const byte_vector good = deflated(test_rows(page, 9));
  const int failures = expect_damage_ends_with_status(
      good, 6, 40, [&](const byte_vector& coded) { return decode_flate(page, 40, coded, 37); },
      {0, ZOT_StatusCode::error_corrupt_data}, page.row_bytes() * 40);
  EXPECT_GT(failures, 80);
}

}  // namespace
}  // namespace zot::test

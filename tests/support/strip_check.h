// Decoding strips in codec tests: running a chain to its end under a counting manager, the header a
// strip is read under, and the comparison of every strip of a tiffcp fixture with tiffcp's rows.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/header.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/tiff_strips.h"

namespace zot::test {

struct chain_result {
  bool built = false;  // the chain's last engine existed
  byte_vector bytes;
  int32_t status = 0;  // the request's first error or warning
  std::string status_text;
  int64_t outstanding = 0;  // allocations left after the request ended
};

// Pulls `last` to its end (when not null), then ends the request.
chain_result run_chain(CountingManager& m, ZOT_Engine* last);

// A strip of `rows` rows of the page (one plane of a planar page), with the given encode type.
void describe_strip(ZOT_Header& header, const tiff_page_spec& page, uint32_t rows, const ZOT_EncodeType* type);

using strip_decoder = std::function<chain_result(const tiff_page_spec& page, uint32_t rows, const byte_vector& coded)>;

// Decodes every strip and expects tiffcp's rows for it, or, with `as_differences`, the horizontal
// differences of those rows (the bytes a decoder gives before the predictor is undone). Every decode
// must end with success and give back all its memory.
void expect_strips_like_tiffcp(const tiffcp_fixture& fixture, const strip_decoder& decode, bool as_differences);

// Decodes coded bytes, delivered by a memory source in units of `unit` bytes, through the engine of
// a decoder creator.
template <class Creator>
chain_result decode_through(const tiff_page_spec& page, uint32_t rows, const byte_vector& coded,
                            const ZOT_EncodeType* type, uint32_t unit = 4096) {
  CountingManager m;
  ZOT_Header header(&m);
  describe_strip(header, page, rows, type);
  Creator creator(&m);
  ZOT_Engine* source = memory_source(&m, header, coded, unit);
  return run_chain(m, source != nullptr ? creator.engine(source) : nullptr);
}

// The rules every decoder creator shares: no source reports 0x80800000 with the creator's `text`, a
// raw source is handed back as it is, and the creator names the encoding it decodes.
template <class Creator>
void expect_decoder_creator_rules(const ZOT_EncodeType* type, const char* text) {
  {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 4, 1, 8, 1, ZOT_ColorType::gray());
    ZOT_Engine* source = memory_source(&m, h, byte_vector{1, 2, 3, 4});
    Creator creator(&m);
    EXPECT_EQ(creator.engine(source), source) << "a raw source passes through";
    EXPECT_EQ(creator.encode_type(), type);
    EXPECT_TRUE(m.ok());
  }
  CountingManager m;
  Creator creator(&m);
  EXPECT_EQ(creator.engine(nullptr), nullptr);
  EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_invalid_argument);
  EXPECT_STREQ(m.status().function(), text);
}

// The pages every strip codec is tested on: 1, 8 and 16 bits; 1, 3 and 4 samples; both byte orders;
// planar and chunky; several strips with a short last one, and one large strip.
struct codec_test_page {
  const char* name;
  tiff_page_spec spec;
};
const std::vector<codec_test_page>& codec_test_pages();

// Decodes damaged copies of `good` (damaged_copies with `seed` and `per_kind`) and expects each to
// end with one of the `allowed` statuses, with at most `max_bytes` bytes and no memory left behind.
// Answers how many ended with an error or a warning.
int expect_damage_ends_with_status(const byte_vector& good, uint64_t seed, int per_kind,
                                   const std::function<chain_result(const byte_vector&)>& decode,
                                   const std::vector<int32_t>& allowed, uint64_t max_bytes);

// A file of the shared corpus (read in place, e.g. "pillow/hopper_lzw.tif") with tiffcp's
// uncompressed copy of it; none when it cannot be read or tiffcp fails.
std::optional<tiffcp_fixture> corpus_fixture(const std::string& dir, const std::string& name);

}  // namespace zot::test

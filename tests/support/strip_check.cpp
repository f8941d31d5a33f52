// Chain running and strip comparison for the codec tests.
#include "support/strip_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/damaged_streams.h"
#include "support/file_bytes.h"


namespace zot::test {

// The order matters: the status is read before finish() ends the request, and the outstanding
// allocations after it, so that memory released by the end of the request is not counted as left
// behind.
chain_result run_chain(CountingManager& m, ZOT_Engine* last) {
  chain_result r;
  r.built = last != nullptr;
  // The result of pull is dropped on purpose of this check order: a failure is judged by the
  // manager's status below, together with the bytes delivered so far.
  if (last != nullptr) pull(last, &r.bytes);
  r.status = m.status().code().value();
  r.status_text = status_text(m);
  m.finish();
  r.outstanding = m.memory().outstanding();
  return r;
}

void describe_strip(ZOT_Header& header, const tiff_page_spec& page, uint32_t rows, const ZOT_EncodeType* type) {
  // The count is per plane, so a strip of a planar RGB page is described as one gray sample, while
  // a chunky one has several samples and no colour type.
  const uint16_t samples = page.samples_per_plane();
  describe(header, page.width, rows, page.bits, samples, samples == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::none());
  header.encode_type(type);
}

// Cuts each strip's expected rows out of the reference and compares them with what `decode`
// returns. A failed ASSERT leaves the function, so later strips are then not tried; a failed
// EXPECT lets the loop go on.
void expect_strips_like_tiffcp(const tiffcp_fixture& f, const strip_decoder& decode, bool as_differences) {
  const tiff_page_spec& page = f.layout.page;
  const uint64_t row_bytes = page.row_bytes();
  // Must hold before the loop, because the iterators below are computed from the layout and would
  // otherwise run past the reference.
  ASSERT_EQ(f.reference.size(), row_bytes * page.height * page.planes()) << "tiffcp's uncompressed copy";
  for (std::size_t i = 0; i < f.layout.offsets.size(); ++i) {
    SCOPED_TRACE("strip " + std::to_string(i));
    const uint32_t rows = f.layout.rows(i);
    // The reference holds whole planes one after another. For plane 2 of a page 83 rows high, a
    // strip starting at row 25 begins at reference row 2 * 83 + 25 = 191; with 157-byte rows that
    // is byte 29987.
    const auto begin = f.reference.begin() +
                       static_cast<std::ptrdiff_t>((uint64_t{f.layout.plane_of(i)} * page.height + f.layout.first_row(i)) * row_bytes);
    byte_vector expected(begin, begin + static_cast<std::ptrdiff_t>(rows * row_bytes));
    if (as_differences) expected = horizontal_differences(page, expected);
    const chain_result r = decode(page, rows, strip_bytes(f.coded, f.layout, i));
    ASSERT_TRUE(r.built) << r.status_text;
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.outstanding, 0);
    ASSERT_EQ(r.bytes.size(), expected.size());
    if (r.bytes != expected) {
      // The sizes are equal and the contents differ, so the search ends inside both vectors. Rows
      // are counted from the strip's start: with 157-byte rows, k = 500 is row 3, byte 29.
      std::size_t k = 0;
      while (r.bytes[k] == expected[k]) ++k;
      ADD_FAILURE() << "first difference at row " << k / row_bytes << " byte " << k % row_bytes;
    }
  }
}

const std::vector<codec_test_page>& codec_test_pages() {
  auto page = [](uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t photometric, uint32_t rps) {
    tiff_page_spec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.samples = samples;
    s.photometric = photometric;
    s.rows_per_strip = rps;
    s.extra_samples = samples == 4 ? 1 : 0;
    return s;
  };
  // Built once, on the first call, and shared by every later one, so the returned reference stays
  // valid.
  static const std::vector<codec_test_page> pages = [&] {
    std::vector<codec_test_page> p{
        {"bilevel", page(203, 97, 1, 1, 0, 16)},
        {"gray8", page(157, 83, 8, 1, 1, 13)},
        {"rgb8", page(157, 83, 8, 3, 2, 20)},
        {"rgba8", page(131, 71, 8, 4, 2, 32)},
        {"gray16", page(131, 71, 16, 1, 1, 16)},
        {"rgb16", page(131, 71, 16, 3, 2, 9)},
        {"rgba16", page(97, 61, 16, 4, 2, 61)},
        {"rgb16_big_endian", page(131, 71, 16, 3, 2, 16)},
        {"gray16_big_endian", page(131, 71, 16, 1, 1, 0)},
        {"rgb8_planar", page(157, 83, 8, 3, 2, 25)},
        {"rgb8_one_large_strip", page(640, 400, 8, 3, 2, 0)},
    };
    // These indices follow the list above: 7 and 8 are the big-endian pages, 9 the planar one. A
    // page inserted before them shifts the flags onto the wrong entries, so add new pages at the
    // end.
    p[7].spec.big_endian = p[8].spec.big_endian = true;
    p[9].spec.planar = 2;
    return p;
  }();
  return pages;
}

// Uses EXPECT throughout, so one bad copy does not hide the others, and names the damage in each
// message. The returned count lets a caller require that some damage was noticed at all.
int expect_damage_ends_with_status(const byte_vector& good, uint64_t seed, int per_kind,
                                   const std::function<chain_result(const byte_vector&)>& decode,
                                   const std::vector<int32_t>& allowed, uint64_t max_bytes) {
  int reported = 0;
  for (const damaged_stream& d : damaged_copies(good, seed, per_kind)) {
    const chain_result r = decode(d.bytes);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), r.status), allowed.end()) << d.what << ": " << r.status_text;
    EXPECT_LE(r.bytes.size(), max_bytes) << d.what;
    EXPECT_EQ(r.outstanding, 0) << d.what;
    // The comparison adds 1 for every status other than 0, whether or not it is in `allowed`.
    reported += r.status != 0;
  }
  return reported;
}

std::optional<tiffcp_fixture> corpus_fixture(const std::string& dir, const std::string& name) {
  const auto coded = read_file_bytes(std::string(ZOT_CORPUS_DIR) + "/" + name);
  // Stops before a reference is made when the file cannot be read, so the caller gets none instead
  // of a fixture without coded bytes.
  if (!coded) return std::nullopt;
  return make_reference(dir, *coded);
}

}  // namespace zot::test

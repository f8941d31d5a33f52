// The JBIG information: the header fields, the image header they give, the NEWLEN found by the
// stripe walk wherever it stands, and the refusals, each leaving the storage where loading began; the
// survey, which tells how far a damaged stream could be read instead of refusing it.
#include <gtest/gtest.h>

#include <functional>

#include "framework/io/bytearrayinputstorage.h"
#include "jbig_stream.h"
#include "qvextension/jbig/jbig_decoder.h"
#include "qvextension/jbig/jbiginfo.h"
#include "support/bilevel_pattern.h"
#include "support/countingmanager.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct loaded {
  bool ok = false;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0;
  const ZOT_ColorType* colour = nullptr;
  const ZOT_EncodeType* encoding = nullptr;
  uint8_t p = 0;
  bytes dp_table;
  int32_t status = 0;
  std::string function;
  int64_t position = 0;  // where the storage stands afterwards
};

// Loads the information from `stream` placed after `lead` bytes of something else.
loaded load(const bytes& stream, std::size_t lead = 5) {
  bytes data(lead, 0xAA);
  data.insert(data.end(), stream.begin(), stream.end());
  CountingManager m;
  loaded r;
  {
    ZOT_ByteArrayInputStorage* storage =
        ZOT_ByteArrayInputStorage::create(&m, data.data(), static_cast<int64_t>(data.size()));
    storage->seek(static_cast<int64_t>(lead));
    ZOT_JBIGInfo info(&m);
    r.ok = info.load(storage);
    EXPECT_EQ(info.loaded(), r.ok);
    EXPECT_STREQ(info.format_key(), "jbig");
    r.width = info.width();
    r.height = info.height();
    r.bits = info.bits_per_sample();
    r.colour = info.color_type();
    r.encoding = info.encode_type();
    r.p = info.p();
    r.dp_table.assign(info.dp_table(), info.dp_table() + ZOT_JBIGAttributes::kDpTableBytes);
    r.position = storage->position() - static_cast<int64_t>(lead);
    storage->release();
  }
  r.status = m.status().code().value();
  r.function = m.status().function();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
  return r;
}

class JbigInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_available("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  }
  bytes encode(const std::vector<std::string>& args, uint32_t height = 203) {
    auto s = encode_pbm(dir.path(), "pbmtojbg", args, text_like_page(300, height, 5));
    EXPECT_TRUE(s);
    return s ? *s : bytes{};
  }
  temp_dir dir;
};

TEST_F(JbigInfo, HeaderGivesTheImageHeader) {
  const bytes s = encode({"-q", "-p", "8", "-s", "16"});
  const loaded one = load(s);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.width, 300u);
  EXPECT_EQ(one.height, 203u);
  EXPECT_EQ(one.bits, 1);
  EXPECT_EQ(one.colour, ZOT_ColorType::gray_reverse());
  EXPECT_EQ(one.encoding, ZOT_EncodeType::jbig());
  EXPECT_EQ(one.position, static_cast<int64_t>(s.size())) << "the walk ends after the last stripe";
  for (const auto& [p, bits] :
       std::vector<std::pair<uint8_t, uint16_t>>{{4, 8}, {8, 8}, {12, 16}, {16, 16}, {20, 32}}) {
    jbig_header h = *parse_header(s);
    h.p = p;
    h.order = jbig_order_ileave;
    bytes stream = header_bytes(h);
    stream.insert(stream.end(), s.begin() + 20, s.end());
    const loaded r = load(stream);
    ASSERT_TRUE(r.ok) << int{p};
    EXPECT_EQ(r.bits, bits) << int{p};
    EXPECT_EQ(r.colour, ZOT_ColorType::gray()) << int{p};
  }
  // DPON and DPPRIV without DPLAST: the private table after the header is kept as it stands.
  const bytes private_table = encode({"-q", "-p", "6"});
  ASSERT_EQ(parse_header(private_table)->options & 7, 6);
  const loaded t = load(private_table);
  ASSERT_TRUE(t.ok);
  EXPECT_TRUE(t.dp_table == bytes(private_table.begin() + 20, private_table.begin() + 20 + 1728));
}

// A NEWLEN gives the height wherever the walk meets it: before the first stripe, right after a
// stripe's end, or among other floating segments.
TEST_F(JbigInfo, NewlenWherePlaced) {
  const bytes s = encode({"-q", "-p", "8", "-s", "16"});
  jbig_header h = *parse_header(s);
  h.options |= jbig_option_vlength;
  h.yd = 0xFFFFFFFF;
  const std::vector<jbig_piece> pieces = split_stream(s);
  auto with = [&](std::size_t at, std::vector<jbig_piece> added) {
    std::vector<jbig_piece> p = pieces;
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return join_stream(h, p);
  };
  const jbig_piece newlen{jbig_piece_kind::newlen, newlen_segment(40)};
  const jbig_piece comment{jbig_piece_kind::comment, comment_segment("scanned")};
  const jbig_piece atmove{jbig_piece_kind::atmove, atmove_segment(3, 0, 0)};
  struct placed {
    const char* name;
    bytes stream;
    uint32_t height;
  };
  const placed cases[] = {
      {"before_the_first_stripe", with(0, {newlen}), 40},
      {"right_after_the_first_stripe", with(1, {newlen}), 40},
      {"after_a_comment_and_an_atmove", with(2, {comment, atmove, newlen}), 40},
      {"longer_stream_than_the_new_height", with(1, {{jbig_piece_kind::newlen, newlen_segment(17)}}), 17},
  };
  for (const placed& c : cases) {
    SCOPED_TRACE(c.name);
    const loaded r = load(c.stream);
    ASSERT_TRUE(r.ok) << r.function;
    EXPECT_EQ(r.height, c.height);
    EXPECT_LT(r.position, static_cast<int64_t>(c.stream.size()))
        << "the stripes after the new height are not walked";
  }
}

TEST_F(JbigInfo, Refusals) {
  const bytes s = encode({"-q", "-p", "8", "-s", "64"});
  auto patched = [&](const std::function<void(jbig_header&)>& patch) {
    jbig_header h = *parse_header(s);
    patch(h);
    bytes out = header_bytes(h);
    out.insert(out.end(), s.begin() + 20, s.end());
    return out;
  };
  const int32_t invalid = ZOT_StatusCode::error_invalid_attribute;
  const int32_t corrupt = ZOT_StatusCode::error_corrupt_data;
  std::vector<jbig_piece> pieces = split_stream(s);
  jbig_header vlength = *parse_header(s);
  vlength.options |= jbig_option_vlength;
  pieces.insert(pieces.begin() + 1, {jbig_piece_kind::newlen, newlen_segment(0)});
  const bytes newlen_0 = join_stream(vlength, pieces);
  struct refusal {
    const char* name;
    bytes stream;
    int32_t status;
  };
  const refusal refusals[] = {
      {"l0_0", patched([](jbig_header& h) { h.l0 = 0; }), invalid},
      {"p_0", patched([](jbig_header& h) { h.p = 0; }), invalid},
      {"p_37", patched([](jbig_header& h) { h.p = 37; }), invalid},
      {"mx_128", patched([](jbig_header& h) { h.mx = 128; }), invalid},
      {"dl_above_d", patched([](jbig_header& h) { h.dl = 1; }), invalid},
      {"order_1", patched([](jbig_header& h) { h.order = 1; }), invalid},
      {"order_7", patched([](jbig_header& h) { h.order = 7; }), invalid},
      {"xd_0", patched([](jbig_header& h) { h.xd = 0; }), invalid},
      {"yd_0", patched([](jbig_header& h) { h.yd = 0; }), invalid},
      {"header_cut_short", bytes(s.begin(), s.begin() + 19), corrupt},
      // Cut before the end of L0: nothing of the header can be checked, nor stripes counted.
      {"no_header", bytes(), corrupt},
      {"header_cut_inside_yd", bytes(s.begin(), s.begin() + 10), corrupt},
      {"header_cut_inside_l0", bytes(s.begin(), s.begin() + 15), corrupt},
      // The header whole but L0 0, and the private table that follows it cut short.
      {"l0_0_before_a_short_private_table",
       [&] {
         jbig_header h = *parse_header(s);
         h.l0 = 0;
         h.options = 0x06;  // DPON and DPPRIV: 1,728 table bytes should follow
         bytes b = header_bytes(h);
         b.resize(b.size() + 100, 0);
         return b;
       }(),
       invalid},
      {"stripe_cut_short", bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2)), corrupt},
      {"abort_in_stripe_data",
       [&] {
         bytes b = s;
         b.insert(b.begin() + 40, {0xFF, 0x04});
         return b;
       }(),
       corrupt},
      {"newlen_of_0", newlen_0, corrupt},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const loaded l = load(r.stream);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.status, r.status);
    EXPECT_EQ(l.function, "ZOT_JBIGInfo::load()");
    EXPECT_EQ(l.position, 0) << "the storage is back where loading began";
  }
  // Two layers are valid information (the decoder takes one layer only; it refuses them itself).
  EXPECT_TRUE(load(patched([](jbig_header& h) { h.d = 1; })).ok);
}

// The survey reads what load reads, but answers a stream that ends early, or holds a marker no stripe
// may hold, by how far it got, with nothing reported; only fields that are not valid are refused.
TEST_F(JbigInfo, SurveyTellsHowFarADamagedStreamWasRead) {
  using Extent = ZOT_JBIGInfo::Extent;
  const bytes s = encode({"-q", "-p", "8", "-s", "64"});
  const bytes private_table = encode({"-q", "-p", "6"});
  auto first = [](const bytes& b, std::size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };
  bytes stray = s;
  stray.insert(stray.begin() + 40, {0xFF, 0x04});
  bytes no_planes = s;
  no_planes[2] = 0;
  const struct {
    const char* name;
    bytes stream;
    bool ok;
    Extent extent;
    int32_t status;
    int64_t position;  // where the storage stands afterwards
  } cases[] = {
      {"whole", s, true, Extent::whole, 0, static_cast<int64_t>(s.size())},
      {"no_header", {}, true, Extent::cut_in_header, 0, 0},
      {"header_cut_inside_l0", first(s, 15), true, Extent::cut_in_header, 0, 0},
      {"private_table_cut_short", first(private_table, 100), true, Extent::cut_after_header, 0, 0},
      {"stripe_cut_short", first(s, s.size() / 2), true, Extent::cut_after_header, 0, 0},
      {"abort_in_stripe_data", stray, true, Extent::cut_after_header, 0, 0},
      {"p_0", no_planes, false, Extent::cut_in_header, ZOT_StatusCode::error_invalid_attribute, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes data(5, 0xAA);
    data.insert(data.end(), c.stream.begin(), c.stream.end());
    CountingManager m;
    ZOT_ByteArrayInputStorage* storage =
        ZOT_ByteArrayInputStorage::create(&m, data.data(), static_cast<int64_t>(data.size()));
    storage->seek(5);
    Extent extent = Extent::whole;
    {
      ZOT_JBIGInfo info(&m);
      EXPECT_EQ(info.survey(storage, &extent), c.ok);
      if (c.ok && c.extent != Extent::cut_in_header) {
        EXPECT_EQ(info.width(), 300u);
      }
    }
    if (c.ok) {
      EXPECT_EQ(extent, c.extent);
    }
    EXPECT_EQ(storage->position() - 5, c.position);
    storage->release();
    EXPECT_EQ(m.status().code().value(), c.status) << m.status().function();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

}  // namespace
}  // namespace zot::test

// JBIG pages (Compression 9) whose stream is cut: inside its 20-byte header, inside the data of a stream
// of one stripe or of eight, right after a stripe's end, in the first or the second strip of a page of
// two, or with the file ending where the strip starts or before it. jbgtopbm refuses each cut stream. The
// file opens whether the cut page is its first or its second; the cut page's directory is described (0) and
// every image of it answers 9, the code of damaged data, while the other page shows what jbgtopbm decodes.
// A stream is read no further than its strip's bytes: what follows them (a directory, another page's
// strip) is not taken for the rest of a header cut short, and a strip of no stated length that holds
// nothing of its stream answers wherever it lies as one at the end of the file does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "routes.h"
#include "session.h"
#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/jbigkit.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

using bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 256, kHeight = 512;

// The byte after the `n`th stripe end (SDNORM, 0xFF 0x02) of a sequential stream without a private table:
// inside stripe data 0xFF is always followed by 0x00, so the pair marks a stripe's end only.
std::size_t after_stripe_end(const bytes& stream, int n) {
  for (std::size_t i = 20; i + 1 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0x02 && --n == 0) return i + 2;
  }
  return 0;
}

// A page whose strip `cut_strip` keeps only the first `kept` bytes of its stream.
struct CutPage {
  std::string name;
  std::vector<bytes> strips;  // the whole streams, one per strip of kHeight / strips.size() rows
  std::size_t cut_strip = 0;
  std::size_t kept = 0;
  // StripByteCounts gives the bytes kept; else the whole stream's length, which runs past the file's end.
  bool count_kept = true;
  uint16_t fill_order = 1;
  uint32_t past_end = 0;  // the cut strip's offset lies this far past the end of the file
};

// A directory of a bilevel JBIG page of kWidth x kHeight in strips at `offsets`.
void jbig_directory(TiffBytes& t, const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts,
                    uint16_t fill_order) {
  t.ifd();
  t.entry(256, 4, {kWidth}).entry(257, 4, {kHeight}).entry(258, 3, {1}).entry(259, 3, {9});
  t.entry(262, 3, {0});
  if (fill_order != 1) t.entry(266, 3, {fill_order});
  t.entry(273, 4, offsets).entry(277, 3, {1});
  t.entry(278, 4, {kHeight / offsets.size()}).entry(279, 4, counts);
  t.entry(282, 5, {200, 1}).entry(283, 5, {200, 1}).entry(296, 3, {2});
}

// A file of two pages, the cut one as page `cut_at` (1 or 2) and a whole one-strip page of `whole` as the
// other. The cut strip's kept bytes end the file, as in a file cut short there.
bytes two_pages(const CutPage& cut, uint32_t cut_at, const bytes& whole) {
  auto layout = [&](uint32_t end) {
    TiffBytes t;
    std::vector<uint64_t> offsets, counts;
    for (std::size_t i = 0; i < cut.strips.size(); ++i) {
      const bytes stored = cut.fill_order == 2 ? bits_reversed(cut.strips[i]) : cut.strips[i];
      const bool is_cut = i == cut.cut_strip;
      offsets.push_back(is_cut ? end + cut.past_end : t.data(stored));
      counts.push_back(is_cut && cut.count_kept ? cut.kept : stored.size());
    }
    const uint32_t whole_at = t.data(whole);
    for (uint32_t page = 1; page <= 2; ++page) {
      if (page == cut_at) {
        jbig_directory(t, offsets, counts, cut.fill_order);
      } else {
        jbig_directory(t, {whole_at}, {whole.size()}, 1);
      }
    }
    return t;
  };
  const auto end = static_cast<uint32_t>(layout(0).bytes().size());
  bytes file = layout(end).bytes();
  const bytes& stream = cut.strips[cut.cut_strip];
  bytes stored(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut.kept));
  if (cut.fill_order == 2) stored = bits_reversed(stored);
  file.insert(file.end(), stored.begin(), stored.end());
  return file;
}

// Whether the 100 % image shows `expected`: black where its bits are 1 (WhiteIsZero), white elsewhere.
std::string shown_difference(const PageImage& image, const bilevel_image& expected) {
  const auto rgb = image.rgb();
  if (!rgb) return "no BMP";
  if (rgb->width != expected.width || rgb->height != expected.height) return "another size";
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      const uint8_t want = expected.pixel(x, y) ? 0 : 255;
      const std::size_t at = (std::size_t{y} * expected.width + x) * 3;
      if (rgb->bytes[at] != want || rgb->bytes[at + 1] != want || rgb->bytes[at + 2] != want)
        return "differs at " + std::to_string(x) + ", " + std::to_string(y);
    }
  }
  return "";
}

const struct {
  const char* name;
  PageImage (*run)(Session&, uint32_t page);
} kImages[] = {
    {"100 %", [](Session& s, uint32_t page) { return s.zoom(page, 0, 1.0); }},
    {"fitted 300 x 300", [](Session& s, uint32_t page) { return s.fit(page, 0, 300, 300); }},
    {"thumbnail 96", [](Session& s, uint32_t page) { return s.fit(page, 0, 96, 96, CIVREQ_THUMBNAIL); }},
    {"turned, 100 %", [](Session& s, uint32_t page) { return s.zoom(page, 90, 1.0); }},
};

TEST(JbigCutPages, ACutStreamIsDamagedDataOnEitherPage) {
  if (!tool_available("pbmtojbg") || !tool_available("jbgtopbm"))
    FAIL() << "jbigkit's tools missing (scripts/install provides them)";
  temp_dir dir;
  const bilevel_image page = text_like_page(kWidth, kHeight, 7);
  bilevel_image top(kWidth, kHeight / 2), bottom(kWidth, kHeight / 2);
  const std::size_t half = top.bits.size();
  top.bits.assign(page.bits.begin(), page.bits.begin() + static_cast<std::ptrdiff_t>(half));
  bottom.bits.assign(page.bits.begin() + static_cast<std::ptrdiff_t>(half), page.bits.end());
  const auto one_stripe = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "512"}, page);
  const auto eight_stripes = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "64"}, page);
  const auto top_stream = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "64"}, top);
  const auto bottom_stream = encode_pbm(dir.path(), "pbmtojbg", {"-q", "-p", "8", "-s", "64"}, bottom);
  ASSERT_TRUE(one_stripe && eight_stripes && top_stream && bottom_stream);
  const auto decoded = decode_with_jbgtopbm(dir.path(), *one_stripe);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(*decoded, page) << "jbgtopbm reads the whole stream back";

  auto at_60 = [](const bytes& s) { return s.size() * 6 / 10; };
  const std::size_t third_stripe_end = after_stripe_end(*eight_stripes, 3);
  ASSERT_GT(third_stripe_end, 0u);
  const std::vector<CutPage> cuts = {
      {"one stripe, 10 bytes of its header", {*one_stripe}, 0, 10},
      {"one stripe, 19 bytes of its header", {*one_stripe}, 0, 19},
      {"one stripe, 60 %", {*one_stripe}, 0, at_60(*one_stripe)},
      {"eight stripes, 60 %", {*eight_stripes}, 0, at_60(*eight_stripes)},
      {"eight stripes, after the third stripe's end", {*eight_stripes}, 0, third_stripe_end},
      {"eight stripes, 60 %, FillOrder 2", {*eight_stripes}, 0, at_60(*eight_stripes), true, 2},
      {"two strips, the first at 60 %", {*top_stream, *bottom_stream}, 0, at_60(*top_stream)},
      {"two strips, the second at 60 %", {*top_stream, *bottom_stream}, 1, at_60(*bottom_stream)},
      {"the file ends where the strip starts", {*one_stripe}, 0, 0, false},
      {"the strip starts 100 bytes past the end of the file", {*one_stripe}, 0, 0, false, 1, 100},
      {"the file ends 60 % into the strip", {*one_stripe}, 0, at_60(*one_stripe), false},
  };

  std::ostringstream wrong;
  for (const CutPage& cut : cuts) {
    // The oracle: jbgtopbm refuses the stream as the file keeps it.
    const bytes& stream = cut.strips[cut.cut_strip];
    const bytes kept(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut.kept));
    if (decode_with_jbgtopbm(dir.path(), kept).has_value()) wrong << cut.name << ": jbgtopbm reads it\n";
    for (const uint32_t cut_at : {1u, 2u}) {
      const std::string name = cut.name + " as page " + std::to_string(cut_at);
      const std::string path = dir.file("cut.tif");
      ASSERT_TRUE(write_file_bytes(path, two_pages(cut, cut_at, *one_stripe)));
      Session s;
      const ZOTIFResult opened = s.open(path);
      if (opened != ZOTIF_OK || s.page_count() != 2) {
        wrong << name << " | open: " << opened << ", " << s.page_count() << " pages\n";
        continue;
      }
      CIVPageAttributes a{};
      const ZOTIFResult described = s.attributes(cut_at, 0, &a);
      if (described != ZOTIF_OK || a.width != kWidth || a.height != kHeight)
        wrong << name << " | attributes: " << described << "\n";
      for (const auto& image : kImages) {
        const PageImage p = image.run(s, cut_at);
        if (p.result != ZOTIF_DAMAGED_DATA || !p.bmp.empty())
          wrong << name << " | " << image.name << ": " << p.result << "\n";
      }
      const std::string other = shown_difference(s.zoom(3 - cut_at, 0, 1.0), page);
      if (!other.empty()) wrong << name << " | the other page: " << other << "\n";
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

// The page the tables below hold whole, and its stream of one stripe from pbmtojbg, made in `dir`; none,
// after a test failure, when jbigkit's tools are missing or jbgtopbm does not read the stream back as
// the page.
struct WholePage {
  bilevel_image image;
  bytes stream;
};
std::optional<WholePage> whole_page(const std::string& dir) {
  if (!tool_available("pbmtojbg") || !tool_available("jbgtopbm")) {
    ADD_FAILURE() << "jbigkit's tools missing (scripts/install provides them)";
    return std::nullopt;
  }
  WholePage whole{text_like_page(kWidth, kHeight, 7), {}};
  const auto stream = encode_pbm(dir, "pbmtojbg", {"-q", "-p", "8", "-s", "512"}, whole.image);
  const auto decoded = stream ? decode_with_jbgtopbm(dir, *stream) : std::nullopt;
  if (!decoded || !(*decoded == whole.image)) {
    ADD_FAILURE() << "jbgtopbm does not read pbmtojbg's stream of the page back";
    return std::nullopt;
  }
  whole.stream = *stream;
  return whole;
}

// What lies right after the kept bytes of a stream cut in its header.
enum class After { end_of_file, directories, other_strip };

struct HeaderCut {
  const char* name;
  std::size_t kept;  // StripByteCounts: the bytes of the stream the strip keeps
  After after;
  uint32_t pages;
  uint32_t cut_at;  // the cut page's number
  uint16_t fill_order = 1;
};

// A file of `cut.pages` pages whose page `cut.cut_at` keeps the first `cut.kept` bytes of `stream`, and whose
// other page is the whole `whole`, laid out so that `cut.after` follows the kept bytes.
bytes header_cut_file(const HeaderCut& cut, const bytes& stream, const bytes& whole) {
  bytes stored(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut.kept));
  if (cut.fill_order == 2) stored = bits_reversed(stored);
  auto layout = [&](uint32_t end) {
    TiffBytes t;
    uint32_t cut_offset = end, whole_offset = 0;
    if (cut.after == After::other_strip) cut_offset = t.data(stored);
    if (cut.pages == 2) whole_offset = t.data(whole);
    if (cut.after == After::directories) cut_offset = t.data(stored);
    for (uint32_t page = 1; page <= cut.pages; ++page) {
      if (page == cut.cut_at) {
        jbig_directory(t, {cut_offset}, {cut.kept}, cut.fill_order);
      } else {
        jbig_directory(t, {whole_offset}, {whole.size()}, 1);
      }
    }
    return t;
  };
  const auto end = static_cast<uint32_t>(layout(0).bytes().size());
  bytes file = layout(end).bytes();
  if (cut.after == After::end_of_file) file.insert(file.end(), stored.begin(), stored.end());
  return file;
}

// Wherever the bytes after a strip cut in its header lie (the end of the file, the file's directories, the
// other page's strip), the answers are those of a cut stream: the file opens, the cut page is described and
// each of its images answers 9, the whole page shows what jbgtopbm decodes, and a save copies the cut
// strip as it is (its bytes are all in the file) beside the whole page, turned or not, under a new name
// or in place. The same goes for a stream cut inside its stripes that the directories follow.
TEST(JbigCutPages, AStreamIsReadNoFurtherThanItsStrip) {
  temp_dir dir;
  const auto whole = whole_page(dir.path());
  if (!whole) return;
  const bilevel_image& page = whole->image;
  const bytes& stream = whole->stream;
  const std::size_t at_60 = stream.size() * 6 / 10;
  const HeaderCut cuts[] = {
      {"the only page, 6 bytes of its header, then the directory", 6, After::directories, 1, 1},
      {"the only page, 10 bytes of its header, then the directory", 10, After::directories, 1, 1},
      {"the only page, 19 bytes of its header, then the directory, FillOrder 2", 19, After::directories, 1, 1,
       2},
      {"page 1, 10 bytes of its header, then page 2's strip", 10, After::other_strip, 2, 1},
      {"page 1, 10 bytes of its header, then page 2's strip, FillOrder 2", 10, After::other_strip, 2, 1, 2},
      {"page 1, 19 bytes of its header, then the directories", 19, After::directories, 2, 1},
      {"page 2, 6 bytes of its header, then the directories", 6, After::directories, 2, 2},
      {"page 2, 10 bytes of its header, then page 1's strip", 10, After::other_strip, 2, 2},
      {"page 1, 60 % of its stream, then the directories", at_60, After::directories, 2, 1},
      {"page 1, 10 bytes of its header, then the end of the file", 10, After::end_of_file, 2, 1},
      {"page 2, 19 bytes of its header, then the end of the file", 19, After::end_of_file, 2, 2},
  };
  const PageExpected cut_page{ZOTIF_OK, ZOTIF_DAMAGED_DATA}, whole_page{ZOTIF_OK, ZOTIF_OK};
  std::ostringstream wrong;
  for (const HeaderCut& cut : cuts) {
    const bytes file = header_cut_file(cut, stream, stream);
    const FileAnswers got = every_route(file);
    std::vector<PageExpected> pages(cut.pages, whole_page);
    pages[cut.cut_at - 1] = cut_page;
    wrong << unexpected_answers(cut.name, file, got, ZOTIF_OK, pages, ZOTIF_OK);
    if (got.page.size() != cut.pages) continue;
    const CIVPageAttributes& described = got.page[cut.cut_at - 1].described;
    if (described.width != kWidth || described.height != kHeight)
      wrong << cut.name << " | described as " << described.width << " x " << described.height << "\n";
    if (cut.pages == 2) {
      const std::string other = shown_difference(got.page[2 - cut.cut_at].images.front().image, page);
      if (!other.empty()) wrong << cut.name << " | the whole page: " << other << "\n";
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

// Where the bytes of a strip of no stated length that holds nothing of its stream (or the first bytes of
// it) lie: the end of the file, or right before something else of the file (the other page's strip, which
// only the places of the whole file tell).
enum class Before { end_of_file, own_directory, own_values, next_directory, other_strip };

struct EmptyStrip {
  const char* name;
  Before before;
  uint32_t pages;
  uint32_t empty_at;     // the page of the empty strip
  std::size_t kept = 0;  // bytes of the stream the strip holds before what follows
  uint16_t fill_order = 1;
};

// The offset of the first value the directory at `ifd` of a little-endian file stores apart.
uint32_t first_value_apart(const bytes& file, uint32_t ifd) {
  auto get = [&](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | file.at(at + static_cast<std::size_t>(i));
    return v;
  };
  uint32_t first = UINT32_MAX;
  for (uint32_t e = 0, n = get(ifd, 2); e < n; ++e) {
    const std::size_t at = ifd + 2 + std::size_t{e} * 12;
    const uint32_t bytes_held =
        get(at + 4, 4) * TiffBytes::element_size(static_cast<uint16_t>(get(at + 2, 2)));
    if (bytes_held > 4) first = std::min(first, get(at + 8, 4));
  }
  return first;
}

// A file of `e.pages` JBIG pages whose page `e.empty_at` has one strip of count 0 at `e.before`, holding
// the first `e.kept` bytes of `stream` before it; the other page is the whole `stream`.
bytes empty_strip_file(const EmptyStrip& e, const bytes& stream) {
  bytes kept(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(e.kept));
  if (e.fill_order == 2) kept = bits_reversed(kept);
  const bool before_other = e.before == Before::other_strip;
  auto layout = [&](uint32_t offset) {
    TiffBytes t;
    if (before_other) offset = t.data(kept);
    const uint32_t whole_at = e.pages == 2 ? t.data(stream) : 0;
    if (!kept.empty() && !before_other) t.data(kept);
    for (uint32_t page = 1; page <= e.pages; ++page) {
      if (page == e.empty_at) {
        jbig_directory(t, {offset}, {0}, e.fill_order);
      } else {
        jbig_directory(t, {whole_at}, {stream.size()}, 1);
      }
    }
    return t;
  };
  TiffBytes probe = layout(0);
  const bytes laid_out = probe.bytes();
  uint32_t place = 0;
  switch (e.before) {
    case Before::other_strip:
      place = static_cast<uint32_t>(e.kept);
      break;
    case Before::end_of_file:
      place = static_cast<uint32_t>(laid_out.size());
      break;
    case Before::own_directory:
      place = probe.ifd_offset(e.empty_at - 1);
      break;
    case Before::own_values:
      place = first_value_apart(laid_out, probe.ifd_offset(e.empty_at - 1));
      break;
    case Before::next_directory:
      place = probe.ifd_offset(e.empty_at);
      break;
  }
  bytes file = layout(place - static_cast<uint32_t>(e.kept)).bytes();
  if (e.before == Before::end_of_file) file.insert(file.end(), kept.begin(), kept.end());
  return file;
}

// The answers a file of JBIG pages whose Orientation turns them by `turned` degrees gives when opened anew:
// the page `empty_at` described (0) and each of its images 9, the other page, turned back, showing `page`;
// "" when so.
std::string reads_with_an_empty_strip(const bytes& file, uint32_t turned, uint32_t pages, uint32_t empty_at,
                                      const bilevel_image& page) {
  temp_dir dir;
  const std::string path = dir.file("copy.tif");
  if (!write_file_bytes(path, file)) return "not written";
  Session s;
  const ZOTIFResult opened = s.open(path);
  if (opened != ZOTIF_OK || s.page_count() != pages)
    return "open " + std::to_string(opened) + ", " + std::to_string(s.page_count()) + " pages";
  CIVPageAttributes a{};
  std::string wrong;
  if (const ZOTIFResult r = s.attributes(empty_at, 0, &a); r != ZOTIF_OK)
    wrong += " attributes " + std::to_string(r);
  for (const auto& image : kImages) {
    const PageImage p = image.run(s, empty_at);
    if (p.result != ZOTIF_DAMAGED_DATA)
      wrong += std::string(" ") + image.name + " " + std::to_string(p.result);
  }
  if (pages == 2) wrong += shown_difference(s.zoom(3 - empty_at, (360 - turned) % 360, 1.0), page);
  return wrong;
}

// A strip of no stated length whose stream holds nothing answers as it does at the end of the file
// wherever it lies: before its page's directory, before a value that directory stores apart, or before
// the next page's directory, whose bytes are no JBIG header. The file opens, the page is described (0)
// and each of its images answers 9, the other page shows what jbgtopbm decodes, and every save (under a
// new name or in place, turned or not) answers 0 with a copy that reads as the source does: the strip
// still holds nothing. A strip that holds the first 10 bytes of its header before its directory is a
// stream cut short and answers the same, as does one that holds the first bytes of its stream right
// before the other page's strip: it ends there, before a place of the file, and does not read on into
// the other page's stream (jbgtopbm refuses the bytes it holds).
TEST(JbigCutPages, AStripOfNoLengthThatHoldsNothingAnswersAsAtTheEndOfTheFile) {
  temp_dir dir;
  const auto whole = whole_page(dir.path());
  if (!whole) return;
  const bilevel_image& page = whole->image;
  const bytes& stream = whole->stream;
  const EmptyStrip cases[] = {
      {"the only page, at the end of the file", Before::end_of_file, 1, 1},
      {"the only page, before its directory", Before::own_directory, 1, 1},
      {"the only page, before its directory, FillOrder 2", Before::own_directory, 1, 1, 0, 2},
      {"page 1, before its directory", Before::own_directory, 2, 1},
      {"page 1, before its directory's values", Before::own_values, 2, 1},
      {"page 1, before page 2's directory", Before::next_directory, 2, 1},
      {"page 2, at the end of the file", Before::end_of_file, 2, 2},
      {"page 2, before its directory", Before::own_directory, 2, 2},
      {"the only page, 10 bytes of its header, then its directory", Before::own_directory, 1, 1, 10},
      {"page 1, 10 bytes of its header, then page 2's strip", Before::other_strip, 2, 1, 10},
  };
  std::ostringstream wrong;
  for (const EmptyStrip& e : cases) {
    const bytes held(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(e.kept));
    if (e.kept != 0 && decode_with_jbgtopbm(dir.path(), held).has_value())
      wrong << e.name << ": jbgtopbm reads the bytes the strip holds\n";
    const bytes file = empty_strip_file(e, stream);
    const FileAnswers got = every_route(file);
    std::vector<PageExpected> pages(e.pages, PageExpected{ZOTIF_OK, ZOTIF_OK});
    pages[e.empty_at - 1] = {ZOTIF_OK, ZOTIF_DAMAGED_DATA};
    wrong << unexpected_answers(e.name, file, got, ZOTIF_OK, pages, ZOTIF_OK);
    if (e.pages == 2 && got.page.size() == 2) {
      const std::string other = shown_difference(got.page[2 - e.empty_at].images.front().image, page);
      if (!other.empty()) wrong << e.name << " | the whole page: " << other << "\n";
    }
    for (const SaveAnswer& save : got.saves) {
      if (!save.saved.copy || save.saved.result != ZOTIF_OK) continue;
      const std::string copy =
          reads_with_an_empty_strip(*save.saved.copy, save.rotation, e.pages, e.empty_at, page);
      if (!copy.empty()) wrong << e.name << " | " << save.route << ", the copy:" << copy << "\n";
    }
  }
  EXPECT_TRUE(wrong.str().empty()) << wrong.str();
}

}  // namespace
}  // namespace zot::test

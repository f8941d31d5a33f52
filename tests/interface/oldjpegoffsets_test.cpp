// Old-style JPEG pages whose strips must each be read from their own offset, in families: strips of one
// restart interval each with bytes of something else after their RST marker; two and three pages written
// interleaved strip by strip; a stream of restart intervals most of which no strip names. And the saves of
// such pages: count-0 strips of several restart intervals (or a scan cut at byte points inside them), which
// libtiff reads from the copy as from the source; pages whose pieces lie behind gaps of 0xFF, zeros or
// text. Every page is held to djpeg's image of the picture its offsets name on every route, and so is
// every page of its copies saved at 0 and 90; each family prints a summary line. ZOT_LAYOUT_SPACE=full
// widens the families (more sizes and random fills) for comparing builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "oldjpegfamilies.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/old_jpeg_layouts.h"
#include "support/rgbrenderings.h"
#include "support/tiff_strips.h"

namespace zot::test {
namespace {

// A picture cjpeg codes: gray, or YCbCr 2x2.
struct Picture {
  int width, height;
  bool ycbcr;
  uint64_t seed = 1;

  std::string name() const {
    return std::string(ycbcr ? "YCbCr 2x2 " : "gray ") + std::to_string(width) + " x " +
           std::to_string(height);
  }
  int mcu_height() const { return ycbcr ? 16 : 8; }
};

// The pictures' streams and what the pages are held to, each made once for the program.
class Streams {
 public:
  // cjpeg's stream of the picture with a restart interval of `restart` MCU rows (0: none).
  const byte_vector& of(const Picture& p, int restart) {
    const auto key = std::make_tuple(p.width, p.height, p.ycbcr, p.seed, restart);
    if (auto found = made_.find(key); found != made_.end()) return found->second;
    std::vector<std::string> options;
    if (restart != 0) options = {"-restart", std::to_string(restart)};
    if (p.ycbcr) options.insert(options.end(), {"-sample", "2x2"});
    const jpeg_samples picture = textured_picture(p.width, p.height, p.ycbcr ? 3 : 1, p.seed);
    return made_[key] = cjpeg_stream(families_.dir().path(), picture, options).value_or(byte_vector{});
  }
  OldJPEGFamilies& families() { return families_; }

 private:
  OldJPEGFamilies families_;
  std::map<std::tuple<int, int, bool, uint64_t, int>, byte_vector> made_;
};

Streams& streams() {
  static Streams made;
  return made;
}

FamilyPage page_of(const byte_vector& source, PageMust must = PageMust::right) {
  return {source, level_of(source), must, {}};
}

const char* counts_name(old_jpeg_counts c) {
  return c == old_jpeg_counts::stated ? "counts stated"
         : c == old_jpeg_counts::zero ? "counts 0"
                                      : "no counts";
}

const char* length_name(stream_length l) {
  switch (l) {
    case stream_length::whole:
      return "the whole stream stated";
    case stream_length::absent:
      return "no length";
    case stream_length::to_scan:
      return "length up to the scan";
    case stream_length::zero:
      return "length 0";
    default:
      return "length into the strips";
  }
}

// A family's rows made and checked: nothing wrong in any of them (skipped without cjpeg and djpeg).
void expect_family_right(const char* family, std::vector<FamilyRow> (*rows)(), const CopyCheck& extra = {}) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  const std::string wrong = streams().families().check(family, rows(), extra);
  EXPECT_TRUE(wrong.empty()) << wrong;
}

// ---- family 1: bytes of something else after the RST marker that ends a strip

// The bytes after each RST marker: none, one space, or random bytes (no 0xFF) of a size, each marker's
// its own draw of the seed.
struct Fill {
  size_t size;
  int seed;  // 0: spaces

  std::vector<byte_vector> after(size_t markers) const {
    std::vector<byte_vector> bytes;
    for (size_t k = 0; k < markers; ++k)
      bytes.push_back(seed == 0 ? byte_vector(size, ' ')
                                : other_data(size, static_cast<uint32_t>(seed * 7919 + size * 131 + k)));
    return bytes;
  }
  std::string name() const {
    if (size == 0) return "nothing";
    return std::to_string(size) +
           (seed == 0 ? (size == 1 ? " space" : " spaces") : " bytes of fill " + std::to_string(seed));
  }
};

// Where the strips lie: in the one stream, stated over some of it, or apart after its markers stored
// alone (stated over them or not at all).
struct Placing {
  bool apart;
  stream_length length;
};

const Placing kPlacings[] = {{false, stream_length::absent},
                             {false, stream_length::to_scan},
                             {false, stream_length::whole},
                             {true, stream_length::absent},
                             {true, stream_length::to_scan}};

// A strip per restart interval of one MCU row, each but the last ending with its RST marker and then the
// fill, inside the strip: strip i starts at interval i, after the fill.
FamilyRow bytes_after_rst(const Picture& p, const Fill& fill, const Placing& placing,
                          old_jpeg_counts counts) {
  const byte_vector& source = streams().of(p, 1);
  const strips_in_stream plain = restart_groups(source, 1);
  if (plain.strip_at.size() < 2) return {};
  const strips_in_stream page = with_bytes_before_strips(plain, fill.after(plain.strip_at.size() - 1));
  FamilyRow row;
  if (placing.apart) {
    old_jpeg_pieces pieces = pieces_apart(page);
    pieces.no_stream_length = placing.length == stream_length::absent;
    row.file = old_jpeg_page_behind(pieces, {}, counts);
  } else {
    row.file = stream_holding_strips(page, placing.length, counts, 1);
  }
  // Read joined as one stream, the bytes after each marker are coded data of the next interval; where
  // djpeg decodes that stream cleanly too, the page's bytes hold two pictures and it may answer 9.
  const bool two_pictures = fill.size != 0 && djpeg_decodes_cleanly(streams().families().dir(), page.stream);
  row.pages.push_back(page_of(source, two_pictures ? PageMust::right_or_9 : PageMust::right));
  row.name = fill.name() + " after each RST, " +
             (placing.apart ? "apart after the markers, " : "in one stream, ") + length_name(placing.length) +
             ", " + counts_name(counts) + " | " + p.name() +
             (two_pictures ? " (read joined, djpeg decodes it too)" : "");
  return row;
}

std::vector<FamilyRow> bytes_after_rst_family() {
  const bool full = full_layout_space();
  std::vector<Picture> pictures;
  for (const int width : {16, 24, 32})
    for (const int height : {16, 24, 32, 40, 48, 56, 64})
      for (const bool ycbcr : {false, true}) {
        const bool chosen = (width == 16 && height == 16 && !ycbcr) ||
                            (width == 24 && height == 40 && !ycbcr) || (width == 32 && height == 64) ||
                            (width == 16 && height == 32 && ycbcr) || (width == 24 && height == 48 && ycbcr);
        if ((full || chosen) && height > (ycbcr ? 16 : 8)) pictures.push_back({width, height, ycbcr, 21});
      }
  std::vector<Fill> fills{{0, 0}, {1, 0}};
  for (const size_t size : {1, 2, 6, 13})
    for (int seed = 1; seed <= (full ? 3 : 1); ++seed) fills.push_back({size, seed});
  const old_jpeg_counts kCounts[] = {old_jpeg_counts::stated, old_jpeg_counts::zero, old_jpeg_counts::absent};
  std::vector<FamilyRow> rows;
  size_t n = 0;
  for (const Picture& p : pictures)
    for (const Fill& fill : fills) {
      // The placings and the kinds of counts in turn: one of each in the space the tests run, one placing
      // with every kind of counts in the full space.
      const size_t placing = n % std::size(kPlacings);
      for (size_t c = 0; c < std::size(kCounts); ++c)
        if (full || c == n / std::size(kPlacings) % std::size(kCounts))
          rows.push_back(bytes_after_rst(p, fill, kPlacings[placing], kCounts[c]));
      ++n;
    }
  return rows;
}

// Strips of one restart interval each, each ending with its RST marker and 0, 1, 2, 6 or 13 bytes of
// something else (a space, random bytes) inside the strip, its count running up to the next strip, 0 or
// absent; the strips in one stream stated over none, its markers or all of it, or apart after the markers
// stored alone. Strip i starts at interval i after those bytes: the page is djpeg's image of the stream
// without them, on every route and in copies, or 9 where the strips read joined decode cleanly as well
// (djpeg decoding the stream with those bytes without a warning: small intervals absorb a few bytes).
TEST(OldJPEGOffsets, BytesAfterTheRSTMarkerThatEndsAStripAreNoData) {
  expect_family_right("bytes-after-rst", bytes_after_rst_family);
}

// ---- family 2: pages written interleaved strip by strip

enum class Rst { opens_strip, ends_strip, removed };

// A page of one restart interval (an MCU row) per strip, its markers apart (SOI to SOS, with DRI), its RST
// markers opening the strips after the first, ending the strips before the last, or in no strip.
old_jpeg_pieces interval_page(const Picture& p, Rst rst, bool length_stated) {
  const byte_vector& source = streams().of(p, 1);
  old_jpeg_pieces page = rst == Rst::removed       ? restart_strips(source, true)
                         : rst == Rst::opens_strip ? marker_strips(source, rst_place::opens_next, false)
                                                   : marker_strips(source, rst_place::ends_strip, false);
  page.restart_interval = 0;
  page.no_stream_length = !length_stated;
  return page;
}

FamilyRow interleaved_pages(const std::vector<Picture>& pictures, interleaving order, Rst rst,
                            bool length_stated, old_jpeg_counts counts) {
  std::vector<old_jpeg_pieces> pages;
  FamilyRow row;
  std::string names;
  for (const Picture& p : pictures) {
    pages.push_back(interval_page(p, rst, length_stated));
    row.pages.push_back(page_of(streams().of(p, 1)));
    names += (names.empty() ? "" : ", ") + p.name();
  }
  row.file = old_jpeg_pages_interleaved(pages, order, counts);
  static const char* const orders[] = {"markers first", "later pages' strips first", "markers after strip 0"};
  static const char* const places[] = {"RST opening strips", "RST ending strips", "no RST"};
  row.name = std::to_string(pictures.size()) + " pages interleaved, " + orders[static_cast<int>(order)] +
             ", " + places[static_cast<int>(rst)] + ", " + (length_stated ? "length stated" : "no length") +
             ", " + counts_name(counts) + " | " + names;
  return row;
}

std::vector<FamilyRow> interleaved_pages_family() {
  const bool full = full_layout_space();
  // Each page its own picture, so that another page's strips show.
  const std::vector<std::vector<Picture>> sets = {
      {{16, 16, false, 31}, {32, 32, true, 32}},
      {{32, 32, true, 33}, {16, 16, false, 34}},
      {{48, 32, false, 35}, {64, 64, true, 36}, {16, 16, false, 37}},
      {{32, 32, true, 38}, {32, 32, true, 39}},
      {{16, 24, false, 40}, {48, 48, true, 41}, {32, 64, true, 42}},
  };
  const std::vector<std::vector<Picture>> large = {{{512, 384, true, 43}, {64, 64, false, 44}},
                                                   {{64, 48, false, 45}, {512, 384, false, 46}}};
  const old_jpeg_counts kCounts[] = {old_jpeg_counts::zero, old_jpeg_counts::absent, old_jpeg_counts::stated};
  std::vector<FamilyRow> rows;
  size_t n = 0;
  for (const interleaving order :
       {interleaving::markers_first, interleaving::later_pages_first, interleaving::markers_after_strip0})
    for (const Rst rst : {Rst::opens_strip, Rst::ends_strip, Rst::removed})
      for (const bool length_stated : {false, true}) {
        // Every set with every kind of counts in the full space; otherwise one set and one kind of counts
        // in turn, the length absent, and stated in every third.
        for (size_t c = 0; c < std::size(kCounts); ++c)
          for (size_t s = 0; s < sets.size(); ++s)
            if (full ||
                ((!length_stated || n % 3 == 0) && c == n % std::size(kCounts) && s == n % sets.size()))
              rows.push_back(interleaved_pages(sets[s], order, rst, length_stated, kCounts[c]));
        ++n;
      }
  // Two YCbCr pages of 32 x 32 whose strips end with their RST markers, written markers first: the second
  // page's strips read through into the first's show another picture.
  if (!full)
    rows.push_back(interleaved_pages(sets[3], interleaving::markers_first, Rst::ends_strip, false,
                                     old_jpeg_counts::zero));
  for (const Rst rst : {Rst::opens_strip, Rst::ends_strip, Rst::removed})
    for (size_t s = 0; s < large.size(); ++s)
      if (full || s == static_cast<size_t>(rst) % large.size())
        rows.push_back(interleaved_pages(large[s], static_cast<interleaving>((static_cast<int>(rst) + s) % 3),
                                         rst, s == 0, kCounts[static_cast<int>(rst)]));
  return rows;
}

// Two and three pages, each of one restart interval per strip with its markers stored apart (SOI to SOS,
// DRI kept), written strip by strip: every page's markers, then strip 0 of each page, strip 1 of each
// page, and so on; or the later pages' strips first; or each page's markers followed by its strip 0. RST
// markers opening the strips, ending them or removed; the length stated or not; counts 0, absent or
// stated; 16 x 16 to 512 x 384, gray and YCbCr 2x2. One page's strips never read another page's.
TEST(OldJPEGOffsets, PagesInterleavedStripByStripReadEachItsOwnStrips) {
  expect_family_right("interleaved-pages", interleaved_pages_family);
}

// ---- family 3: restart intervals no strip names

// A stated whole stream of 17 restart intervals of `restart` MCU rows (its RST numbers wrapping twice):
// the page's strips name intervals 0 and 9 to 16, which go on in step (9 is 1 modulo 8); counts 0, or
// stated over each interval and its marker. The page is as high as the nine intervals, and so is the
// stream's frame, or the frame is the whole stream's. It shows the picture of the named intervals, or
// answers 9 (where the counts are 0 or the frame is taller than the page); never the stream as it lies,
// whose first nine intervals leave eight unread.
FamilyRow unnamed_intervals(const Picture& p, int restart, bool frame_of_page, old_jpeg_counts counts) {
  const byte_vector& stream = streams().of(p, restart);
  std::vector<size_t> named{0};
  for (size_t k = 9; k <= 16; ++k) named.push_back(k);
  const strips_in_stream page = intervals_named(stream, named, frame_of_page);
  FamilyRow row;
  row.file = stream_holding_strips(page, stream_length::whole, counts, 1);
  const byte_vector named_picture = intervals_kept(stream, named);
  // Where the tags say which bytes are each strip's and the frame is the page's, the page shows them.
  const bool told = counts == old_jpeg_counts::stated && frame_of_page;
  row.pages.push_back({named_picture, level_of(stream), told ? PageMust::right : PageMust::right_or_9, {}});
  row.name = "intervals 0 and 9-16 of 17 named, " +
             std::string(frame_of_page ? "frame of the page" : "frame of 17") + ", " + counts_name(counts) +
             " | " + p.name() + ", restart every " + std::to_string(restart) + " MCU rows";
  return row;
}

std::vector<FamilyRow> unnamed_intervals_family() {
  std::vector<FamilyRow> rows;
  std::vector<std::pair<Picture, int>> streams_of{{{16, 17 * 8, false, 51}, 1}, {{32, 17 * 16, true, 52}, 1}};
  if (full_layout_space())
    streams_of.insert(streams_of.end(), {{{24, 34 * 8, false, 53}, 2}, {{16, 34 * 16, true, 54}, 2}});
  for (const auto& [p, restart] : streams_of)
    for (const bool frame_of_page : {true, false})
      for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::stated})
        rows.push_back(unnamed_intervals(p, restart, frame_of_page, counts));
  return rows;
}

// Strips naming restart intervals 0 and 9 to 16 of a stated stream of 17: the page shows those intervals
// or answers 9, never the stream as it lies; with the counts stated and the frame the page's, it shows
// them. The summary line tells which: pages right (the named intervals) or refused (9).
TEST(OldJPEGOffsets, IntervalsNoStripNamesAreNotShown) {
  expect_family_right("unnamed-intervals", unnamed_intervals_family);
}

// ---- family 4: copies of count-0 strips of several restart intervals, read by libtiff

// A page whose strips lie in its stream: `per_strip` restart intervals of one MCU row each (an RST marker
// inside a strip of two or four, the RST marker that ends the strip's rows at its end), or intervals of
// three MCU rows each cut at byte points into strips of one; counts 0; the stream stated up to its scan,
// 0 or absent.
struct CountZeroRow {
  Picture picture;
  int restart;               // MCU rows an interval
  uint32_t per_strip, cuts;  // cuts 0: one MCU row a strip at even shares of the scan's bytes
  stream_length length;
};

std::vector<CountZeroRow> count_zero_rows() {
  std::vector<CountZeroRow> rows;
  for (const stream_length length : {stream_length::to_scan, stream_length::zero, stream_length::absent})
    for (const bool ycbcr : {false, true}) {
      const Picture eight{ycbcr ? 32 : 48, ycbcr ? 128 : 64, ycbcr, 61};
      const Picture nine{ycbcr ? 32 : 48, ycbcr ? 144 : 72, ycbcr, 62};
      for (const uint32_t per_strip : {1u, 2u, 4u}) rows.push_back({eight, 1, per_strip, 1, length});
      rows.push_back({nine, 3, 1, 3, length});
      rows.push_back({nine, 3, 1, 0, length});
    }
  return rows;
}

FamilyRow count_zero_file(const CountZeroRow& r) {
  const byte_vector& source = streams().of(r.picture, r.restart);
  FamilyRow row;
  const strips_in_stream page = r.cuts == 0
                                    ? scan_shares(source, static_cast<uint32_t>(r.picture.mcu_height()))
                                    : restart_groups(source, r.per_strip, r.cuts);
  row.file = stream_holding_strips(page, r.length, old_jpeg_counts::zero, 1);
  row.pages.push_back(page_of(source));
  const std::string interval = "intervals of " + std::to_string(r.restart) + " MCU rows";
  row.name = (r.cuts == 0  ? interval + ", strips of an MCU row at even shares of the scan"
              : r.cuts > 1 ? interval + " each cut into " + std::to_string(r.cuts) + " strips at byte points"
                           : std::to_string(r.per_strip) +
                                 (r.per_strip == 1 ? " interval a strip" : " intervals a strip")) +
             ", counts 0, " + length_name(r.length) + " | " + r.picture.name();
  return row;
}

std::vector<FamilyRow> count_zero_family() {
  std::vector<FamilyRow> rows;
  for (const CountZeroRow& r : count_zero_rows()) rows.push_back(count_zero_file(r));
  return rows;
}

// libtiff's rendering of a file's first page against another's (-1 where it renders either not).
int libtiff_difference(const std::optional<Samples>& a, const std::optional<Samples>& b) {
  if (!a || !b || a->width != b->width || a->height != b->height) return -1;
  return max_difference(*a, *b);
}

// libtiff reads the copy as it reads the source, which it reads as djpeg does; where the copied strips
// keep their layout (a strip of more than one interval, or a cut inside one), their counts stay 0.
CopyFindings libtiff_reads_the_copy_as_the_source(size_t index, const std::string& source, uint32_t rotation,
                                                  const std::string& copy) {
  if (rotation != 0) return {};
  const CountZeroRow r = count_zero_rows()[index];
  const byte_vector& stream = streams().of(r.picture, r.restart);
  const std::string dir = streams().families().dir().path();
  const auto& djpeg = streams().families().djpeg(stream);
  const auto before = libtiff_rgb(dir, source, 0), after = libtiff_rgb(dir, copy, 0);
  const int source_off = djpeg ? libtiff_difference(before, *djpeg) : -1;
  const int copy_off = libtiff_difference(after, before);
  const auto copy_bytes = read_file_bytes(copy);
  const auto layout = copy_bytes ? read_strip_layout(*copy_bytes) : std::nullopt;
  std::string counts;
  for (const uint32_t c : layout ? layout->counts : std::vector<uint32_t>{})
    counts += (counts.empty() ? "" : " ") + std::to_string(c);
  CopyFindings found;
  found.note = "libtiff: the source " + std::to_string(source_off) + " off djpeg, the copy " +
               std::to_string(copy_off) + " off the source; the copy's counts " + counts;
  if (source_off < 0 || source_off > level_of(stream))
    found.faults += "  libtiff reads the source " + std::to_string(source_off) + " off djpeg\n";
  if (copy_off != 0)
    found.faults += "  libtiff reads the copy " + std::to_string(copy_off) + " off the source\n";
  const bool kept_layout = r.per_strip > 1 || r.cuts != 1;
  if (kept_layout && (!layout || std::any_of(layout->counts.begin(), layout->counts.end(),
                                             [](uint32_t c) { return c != 0; })))
    found.faults += "  the copy states counts " + counts + " where the source's are 0\n";
  return found;
}

// Count-0 strips of one, two and four restart intervals (an RST marker inside, the one that ends the
// strip's rows at its end), and intervals of three MCU rows cut at byte points into strips of one (at
// thirds of each interval, or at even shares of the whole scan), in a stream stated up to its scan, 0 or
// absent: the pages and their copies read right, libtiff reads each copy as it reads its source (as djpeg
// does), and the copies of strips of more than one interval, or cut inside one, keep their counts of 0.
TEST(OldJPEGOffsetCopies, CountZeroStripsOfSeveralIntervalsCopyAsLibtiffReadsThem) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff tools missing";
  expect_family_right("count-0-intervals", count_zero_family, libtiff_reads_the_copy_as_the_source);
}

// ---- family 5: saves of pages whose pieces lie behind gaps

enum class Cut { byte_points, intervals, intervals_ending_with_rst };

// The pieces of a page cut from the picture's stream, and the stream it shows.
std::pair<old_jpeg_pieces, byte_vector> cut_page(const Picture& p, Cut cut) {
  const byte_vector& plain = streams().of(p, 0);
  const byte_vector& restart = streams().of(p, 1);
  switch (cut) {
    case Cut::byte_points:
      return {scan_cut(plain, restart, 2 * static_cast<uint32_t>(p.mcu_height()), false), plain};
    case Cut::intervals:
      return {restart_strips(restart, false), restart};
    case Cut::intervals_ending_with_rst:
      break;
  }
  return {pieces_apart(restart_groups(restart, 1)), restart};
}

const char* cut_name(Cut cut) {
  return cut == Cut::byte_points ? "cut at byte points"
         : cut == Cut::intervals ? "a restart interval a strip"
                                 : "a restart interval a strip ending with its RST";
}

// Where the gaps lie: before every strip but the first, before strip 1 only, or between the markers and
// strip 0.
enum class Gaps { every_later_strip, strip1, before_strip0 };

// The page's markers then its strips in order behind the gaps; the stated length over the markers (and
// strip 0 with `over_strip0`), or absent.
FamilyRow page_behind_gaps(const Picture& p, Cut cut, Gaps gaps, const byte_vector& gap,
                           const std::string& gap_name, bool over_strip0, bool length_stated,
                           old_jpeg_counts counts) {
  auto [pieces, source] = cut_page(p, cut);
  if (pieces.strips.size() < 2) return {};
  pieces.no_stream_length = !length_stated;
  std::vector<byte_vector> before(pieces.strips.size());
  if (gaps == Gaps::before_strip0) before[0] = gap;
  for (size_t k = 1; k < before.size(); ++k)
    if (gaps == Gaps::every_later_strip || k == 1) before[k] = gap;
  FamilyRow row;
  row.file = old_jpeg_page_behind(pieces, before, counts, over_strip0 ? 1 : 0);
  row.pages.push_back(page_of(source));
  static const char* const places[] = {"before every later strip", "before strip 1", "before strip 0"};
  row.name = std::string(cut_name(cut)) + ", " + gap_name + " " + places[static_cast<int>(gaps)] + ", " +
             (!length_stated ? "no length"
              : over_strip0  ? "length over the markers and strip 0"
                             : "length over the markers") +
             ", " + counts_name(counts) + " | " + p.name();
  return row;
}

// One stream holding strips of a restart interval each, each ending with its RST marker and two 0xFF
// bytes inside it (but the last), counts 0 or absent.
FamilyRow stream_with_ff_after_rst(const Picture& p, stream_length length, old_jpeg_counts counts) {
  const byte_vector& restart = streams().of(p, 1);
  const strips_in_stream plain = restart_groups(restart, 1);
  if (plain.strip_at.size() < 2) return {};
  FamilyRow row;
  row.file = stream_holding_strips(
      with_bytes_before_strips(plain, std::vector<byte_vector>(plain.strip_at.size() - 1, {0xFF, 0xFF})),
      length, counts, 1);
  row.pages.push_back(page_of(restart));
  row.name = "two 0xFF after each RST in one stream, " + std::string(length_name(length)) + ", " +
             counts_name(counts) + " | " + p.name();
  return row;
}

std::vector<FamilyRow> gaps_family() {
  const std::vector<Picture> pictures = {{16, 64, false, 71}, {32, 64, true, 72}, {24, 40, false, 73}};
  const byte_vector ff(2, 0xFF), zeros(40, 0), text = other_data(300, 74);
  std::vector<FamilyRow> rows;
  size_t n = 0;
  const auto picture = [&]() -> const Picture& { return pictures[n++ % pictures.size()]; };
  // Two 0xFF bytes after every strip but the last, each a restart interval ending with its RST.
  for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent}) {
    for (const bool length_stated : {true, false})
      rows.push_back(page_behind_gaps(picture(), Cut::intervals_ending_with_rst, Gaps::every_later_strip, ff,
                                      "two 0xFF", false, length_stated, counts));
    for (const stream_length length : {stream_length::absent, stream_length::whole, stream_length::to_scan})
      rows.push_back(stream_with_ff_after_rst(picture(), length, counts));
  }
  // The stated length over the markers and strip 0, strip 1 (and the later ones) behind 40 zero or 300
  // other bytes, counts stated.
  for (const Cut cut : {Cut::byte_points, Cut::intervals})
    for (const Gaps gaps : {Gaps::every_later_strip, Gaps::strip1})
      for (const bool other : {false, true})
        rows.push_back(page_behind_gaps(picture(), cut, gaps, other ? text : zeros,
                                        other ? "300 other bytes" : "40 zero bytes", true, true,
                                        old_jpeg_counts::stated));
  // Zeros and text elsewhere: between the markers and strip 0, and between every two strips, the length
  // over the markers, counts stated.
  for (const Cut cut : {Cut::byte_points, Cut::intervals, Cut::intervals_ending_with_rst})
    for (const Gaps gaps : {Gaps::before_strip0, Gaps::every_later_strip})
      for (const bool other : {false, true})
        rows.push_back(page_behind_gaps(picture(), cut, gaps, other ? text : zeros,
                                        other ? "300 other bytes" : "40 zero bytes", false, true,
                                        old_jpeg_counts::stated));
  return rows;
}

// Pages whose pieces have gaps: strips of a restart interval each ending with its RST and two 0xFF bytes
// after each but the last, counts 0 or absent; the stated length over the markers and strip 0 with the
// later strips behind 40 zero or 300 other bytes, counts stated; zeros and text before strip 0 or between
// the strips. The page reads right, the save answers 0, every page of the copies at 0 and 90 reads right,
// and each copy is at most 1.1 times its source and 2 KiB.
TEST(OldJPEGOffsetCopies, PagesWhosePiecesHaveGapsAreSavedAsTheyRead) {
  expect_family_right("pieces-behind-gaps", gaps_family);
}

}  // namespace
}  // namespace zot::test

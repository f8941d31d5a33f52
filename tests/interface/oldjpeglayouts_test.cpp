// Old-style JPEG pages (Compression 6) in the layouts writers give them, each cut from a cjpeg stream of
// one picture (gray, YCbCr 1x1, 2x1, 2x2): bands coded apart, a whole stream per strip with or without
// an interchange stream naming strip 0, a restart interval per strip with its RST marker left out,
// opening the next strip or ending its own, one scan cut at byte points inside or beyond a strip's rows,
// strip boundaries inside restart intervals, a progressive stream cut into strips, alone or beside
// another page's strips; 2 to 64 strips, counts stated, 0 or absent, strips in order, reversed or
// shuffled, bytes between the interchange stream and the strips. Each page shows on every route what
// djpeg shows of the stream it was cut from; where a layout leaves its rows open to two readings, the
// page may instead answer 9, never 0 with another image. A page whose data does not fill its rows
// answers 9 on every route.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "oldjpegoracles.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/old_jpeg_layouts.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// The pictures the pages are cut from: small, so that the table runs in seconds, and narrow, so that a
// page printed on A4 is not many times larger than its twin's at 100 %; MCUs cut off at the right and at
// the bottom in some.
enum class Pic {
  gray,
  gray_tall,
  gray_partial,
  ycbcr11,
  ycbcr21,
  ycbcr22,
  ycbcr22_partial,
  ycbcr41,
  gray_checkered
};

const std::map<Pic, PictureSpec> kPictures = {
    {Pic::gray, {"gray 16 x 96", 16, 96, 1, nullptr, 1}},
    {Pic::gray_tall, {"gray 16 x 512", 16, 512, 1, nullptr, 2}},
    {Pic::gray_partial, {"gray 12 x 90", 12, 90, 1, nullptr, 3}},
    {Pic::ycbcr11, {"YCbCr 1x1 16 x 96", 16, 96, 3, "1x1", 4}},
    {Pic::ycbcr21, {"YCbCr 2x1 24 x 96", 24, 96, 3, "2x1", 5}},
    {Pic::ycbcr22, {"YCbCr 2x2 20 x 128", 20, 128, 3, "2x2", 6}},
    {Pic::ycbcr22_partial, {"YCbCr 2x2 20 x 120", 20, 120, 3, "2x2", 7}},
    {Pic::ycbcr41, {"YCbCr 4x1 40 x 96", 40, 96, 3, "4x1", 8}},
    // The last block of every MCU row a checkerboard: its codes end without EOB.
    {Pic::gray_checkered, {"gray 16 x 96, checkered blocks", 16, 96, 1, nullptr, 9}},
};

// Image rows an MCU covers.
int mcu_height_of(const PictureSpec& p) {
  return p.sampling != nullptr && std::string(p.sampling) == "2x2" ? 16 : 8;
}

// The difference from djpeg allowed at a page's own size: one level for gray (the inverse DCT's
// rounding), three for YCbCr (a level in each of Y, Cb and Cr carried through the colour conversion).
int level_of(const PictureSpec& p) {
  return p.components == 1 ? 1 : 3;
}

// How the page's coded data is cut into strips.
enum class Cut {
  bands_apart,              // a: every band its own stream's entropy-coded data
  bands_apart_scan_first,   // a: the same, the SOS segment opening strip 0
  band_streams,             // b: every strip a whole stream of its band, no JPEGInterchangeFormat
  restart_strips,           // c: a restart interval per strip, no RST markers, DRI left out
  restart_strips_dri,       // c: the same, the interchange stream keeping its DRI segment
  scan_inside,              // d: one scan, each strip's bytes ending inside its last MCU row
  scan_beyond,              // d: one scan, each strip's bytes ending inside the next band's first row
  markers_open,             // e: a restart interval per strip, each RST marker opening the next strip
  intervals_over_strips,    // f: restart intervals of two strips' rows, cut a quarter into each
  interval_ends_cut,        // f: a restart interval per strip, each strip ending three bytes early
  band_streams_named,       // g: whole streams per strip, JPEGInterchangeFormat naming strip 0's
  markers_open_scan_first,  // h: as e, the SOS segment opening strip 0
  progressive,              // i: a progressive stream cut into strips of equal length
  markers_end,              // j: a restart interval per strip, each ending with its RST marker
  progressive_no_eoi,       // i: as i, the stream's EOI left out
  three_scans,              // k: a baseline stream of one scan per component cut into strips at byte points
  bands_then_stream,        // l: bands coded apart but strip 2, a whole stream of its band
  scan_cut_short,           // d: one scan, strip 0 ending a byte before its rows' data does
  across_mcu_rows,          // m: strips of a half MCU row more, each ending after its last row's RST
};

const char* cut_name(Cut c) {
  switch (c) {
    case Cut::bands_apart:
      return "a. bands coded apart";
    case Cut::bands_apart_scan_first:
      return "a. bands coded apart, strip 0 opening the scan";
    case Cut::band_streams:
      return "b. a whole stream per strip, no interchange stream";
    case Cut::restart_strips:
      return "c. a restart interval per strip, no RST, no DRI";
    case Cut::restart_strips_dri:
      return "c. a restart interval per strip, no RST, DRI kept";
    case Cut::scan_inside:
      return "d. one scan cut inside the strips' last rows";
    case Cut::scan_beyond:
      return "d. one scan cut beyond the strips' rows";
    case Cut::markers_open:
      return "e. RST markers opening the next strip";
    case Cut::intervals_over_strips:
      return "f. restart intervals of two strips";
    case Cut::interval_ends_cut:
      return "f. strips ending inside their intervals";
    case Cut::band_streams_named:
      return "g. a whole stream per strip, the interchange stream strip 0's";
    case Cut::markers_open_scan_first:
      return "h. strip 0 opening the scan, RST markers opening the next strip";
    case Cut::progressive:
      return "i. a progressive stream cut into strips";
    case Cut::markers_end:
      return "j. RST markers ending their strips";
    case Cut::progressive_no_eoi:
      return "i. a progressive stream without EOI cut into strips";
    case Cut::three_scans:
      return "k. a stream of one scan per component cut into strips";
    case Cut::bands_then_stream:
      return "l. bands coded apart, strip 2 a whole stream";
    case Cut::scan_cut_short:
      return "d. one scan, strip 0 ending a byte short of its rows";
    case Cut::across_mcu_rows:
      return "m. strips of a half MCU row more, each ending after its last row's RST marker";
  }
  return "";
}

enum class Order { in_order, reversed, shuffled };

// What the page must show: djpeg's image on every route, on each route either that or 9, or 9 on every
// route (a page whose strips are read neither as one stream nor apart).
enum class Must { right, right_or_9, answer_9 };

struct Row {
  Cut cut;
  Pic picture;
  int mcu_rows;  // MCU rows a strip
  old_jpeg_counts counts;
  Order order;
  size_t stream_gap;  // bytes between the interchange stream and the first strip after it
  Must must = Must::right;
  // A second page, cut the same way from this picture, whose strips lie beside the first page's.
  std::optional<Pic> beside = std::nullopt;
};

// The streams of the pictures, each made once: cjpeg's plain stream, with restart intervals and
// progressive; djpeg's images of them; and the pictures' pages of one whole interchange stream shown on
// every route.
class Streams {
 public:
  explicit Streams(const temp_dir& dir) : dir_(dir) {}

  const byte_vector& plain(Pic p) { return stream(p, {}); }
  const byte_vector& restart(Pic p, int mcu_rows) {
    return stream(p, {"-restart", std::to_string(mcu_rows)});
  }
  const byte_vector& progressive(Pic p) { return stream(p, {"-progressive"}); }
  // A baseline stream of one scan per component.
  const byte_vector& three_scans(Pic p) {
    const std::string script = dir_.file("three.scan");
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (f != nullptr) {
      std::fputs("0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n", f);
      std::fclose(f);
    }
    return stream(p, {"-scans", script});
  }
  // The whole streams of the picture's bands of `mcu_rows` MCU rows, cut from its restart stream.
  std::vector<byte_vector> bands(Pic p, int mcu_rows) { return band_streams_of(restart(p, mcu_rows)); }
  // djpeg's 8-bit RGB image of the stream (gray repeated in three channels).
  const std::optional<Samples>& djpeg(const byte_vector& stream) { return oracles_.djpeg(stream); }
  // The picture's plain stream as one whole interchange stream, shown on every route.
  const std::vector<PageImage>& whole(Pic p) { return oracles_.whole(plain(p)); }

 private:
  const jpeg_samples& picture(Pic p) {
    if (auto found = pictures_.find(p); found != pictures_.end()) return found->second;
    const PictureSpec& spec = kPictures.at(p);
    jpeg_samples made = textured_picture(spec.width, spec.height, spec.components, spec.seed);
    if (p == Pic::gray_checkered) checker_last_blocks(made);
    return pictures_[p] = made;
  }
  // The highest-frequency pattern in the last 8 x 8 block of each band of 8 rows: the block's last
  // coefficient is far from 0, so that its codes end with that coefficient's value bits, not with EOB.
  static void checker_last_blocks(jpeg_samples& image) {
    for (int y = 0; y < image.height; ++y)
      for (int x = image.width - 8; x < image.width; ++x)
        image.samples[static_cast<size_t>(y) * image.width + x] = (x + y) % 2 != 0 ? 40 : 215;
  }
  static std::vector<std::string> options(Pic p, std::vector<std::string> more) {
    if (kPictures.at(p).sampling != nullptr) more.insert(more.end(), {"-sample", kPictures.at(p).sampling});
    return more;
  }
  const byte_vector& stream(Pic p, const std::vector<std::string>& extra) {
    std::string key = kPictures.at(p).name;
    for (const std::string& o : extra) key += " " + o;
    if (auto found = streams_.find(key); found != streams_.end()) return found->second;
    return streams_[key] = cjpeg_stream(dir_.path(), picture(p), options(p, extra)).value_or(byte_vector{});
  }

  const temp_dir& dir_;
  std::map<Pic, jpeg_samples> pictures_;
  std::map<std::string, byte_vector> streams_;
  OldJPEGOracles oracles_{dir_.path()};
};

// A page of the row's cut of picture `p`, and the stream it was cut from.
struct CutPage {
  old_jpeg_pieces pieces;
  byte_vector source;
};

CutPage cut_page(Cut cut, Pic p, int mcu_rows, Streams& s) {
  const uint32_t rows = static_cast<uint32_t>(mcu_rows * mcu_height_of(kPictures.at(p)));
  const byte_vector& plain = s.plain(p);
  switch (cut) {
    case Cut::bands_apart:
    case Cut::bands_apart_scan_first:
      return {bands_apart(plain, s.bands(p, mcu_rows), cut == Cut::bands_apart_scan_first),
              s.restart(p, mcu_rows)};
    case Cut::band_streams:
    case Cut::band_streams_named:
      return {band_streams(plain, s.bands(p, mcu_rows), cut == Cut::band_streams_named),
              s.restart(p, mcu_rows)};
    case Cut::restart_strips:
    case Cut::restart_strips_dri:
      return {restart_strips(s.restart(p, mcu_rows), cut == Cut::restart_strips_dri), s.restart(p, mcu_rows)};
    case Cut::scan_inside:
    case Cut::scan_beyond:
      return {scan_cut(plain, s.restart(p, 1), rows, cut == Cut::scan_beyond), plain};
    case Cut::markers_open:
    case Cut::markers_open_scan_first:
      return {
          marker_strips(s.restart(p, mcu_rows), rst_place::opens_next, cut == Cut::markers_open_scan_first),
          s.restart(p, mcu_rows)};
    case Cut::intervals_over_strips:
      return {interval_cut(s.restart(p, 2 * mcu_rows), rows), s.restart(p, 2 * mcu_rows)};
    case Cut::interval_ends_cut:
      return {interval_cut(s.restart(p, mcu_rows), rows), s.restart(p, mcu_rows)};
    case Cut::progressive:
      return {progressive_cut(s.progressive(p), rows), s.progressive(p)};
    case Cut::markers_end:
      return {marker_strips(s.restart(p, mcu_rows), rst_place::ends_strip, false), s.restart(p, mcu_rows)};
    case Cut::progressive_no_eoi:
      return {progressive_cut(without_eoi(s.progressive(p)), rows), s.progressive(p)};
    case Cut::three_scans:
      // Cut at byte points as a progressive stream is: the later scans' headers lie inside strips.
      return {progressive_cut(s.three_scans(p), rows), s.three_scans(p)};
    case Cut::bands_then_stream: {
      const std::vector<byte_vector> bands = s.bands(p, mcu_rows);
      old_jpeg_pieces page = bands_apart(plain, bands, false);
      if (page.strips.size() > 2) page.strips[2] = bands[2];
      return {page, s.restart(p, mcu_rows)};
    }
    case Cut::scan_cut_short:
      return {scan_cut_short(plain, s.restart(p, mcu_rows), rows), plain};
    case Cut::across_mcu_rows:
      return {strips_across_mcu_rows(s.restart(p, 1), rows + mcu_height_of(kPictures.at(p)) / 2),
              s.restart(p, 1)};
  }
  return {};
}

std::vector<size_t> order_of(Order order, size_t strips) {
  switch (order) {
    case Order::in_order:
      return {};
    case Order::reversed:
      return reversed_order(strips);
    case Order::shuffled:
      return shuffled_order(strips, 7);
  }
  return {};
}

std::string row_name(const Row& row, size_t strips) {
  static const char* const counts[] = {"counts stated", "counts 0", "no StripByteCounts"};
  static const char* const orders[] = {"in order", "reversed", "shuffled"};
  std::ostringstream name;
  name << cut_name(row.cut) << " | " << kPictures.at(row.picture).name << ", " << strips << " strips, "
       << counts[static_cast<int>(row.counts)] << ", " << orders[static_cast<int>(row.order)];
  if (row.stream_gap != 0) name << ", " << row.stream_gap << " bytes after the stream";
  if (row.beside) name << ", beside a page of " << kPictures.at(*row.beside).name;
  return name.str();
}

// A page of the file at `path` (1 the first) on every route against djpeg's image of the stream it was
// cut from, and against the picture's page of one whole interchange stream on the scaled routes, whose
// own image is held to djpeg too: one line of what each route showed; what is wrong, a line each, into
// `faults`.
std::string checked_page(const std::string& path, uint32_t page, Pic p, const CutPage& cut, Must must,
                         Streams& s, std::string& faults) {
  const PictureSpec& spec = kPictures.at(p);
  const auto& oracle = s.djpeg(cut.source);
  const auto& plain = s.djpeg(s.plain(p));
  if (!oracle || !plain) {
    faults += "  djpeg could not decode the stream\n";
    return "";
  }
  // The stream the page was cut from holds the coefficients of the picture's plain stream, so that the
  // whole stream's page shows the same picture.
  if (oracle->bytes != plain->bytes) faults += "  djpeg decodes the stream otherwise than the plain stream\n";
  const std::vector<PageImage>& whole = s.whole(p);
  for (const RouteCheck& c : checked_routes(whole, *plain, whole, level_of(spec)))
    if (!c.right()) faults += "  the whole stream's page: " + describe({c}) + "\n";
  const std::vector<RouteCheck> checks =
      checked_routes(shown_on_every_route(path, page), *oracle, whole, level_of(spec));
  std::string wrong_routes;
  for (const RouteCheck& c : checks) {
    const bool refused = must != Must::right && c.answer == ZOTIF_DAMAGED_DATA;
    const bool as_must = must == Must::answer_9 ? refused : c.right() || refused;
    if (!as_must) wrong_routes += std::string(wrong_routes.empty() ? "" : ", ") + c.route;
  }
  if (!wrong_routes.empty()) faults += "  not as it must be on: " + wrong_routes + "\n";
  return describe(checks);
}

// The row's file: its page (or two pages side by side) with the stream each was cut from.
struct RowFile {
  byte_vector file;
  std::vector<std::pair<Pic, CutPage>> pages;
};

RowFile row_file(const Row& row, Streams& s) {
  RowFile made;
  made.pages.emplace_back(row.picture, cut_page(row.cut, row.picture, row.mcu_rows, s));
  if (row.beside) {
    made.pages.emplace_back(*row.beside, cut_page(row.cut, *row.beside, row.mcu_rows, s));
    made.file =
        old_jpeg_pages_interleaved(made.pages[0].second.pieces, made.pages[1].second.pieces, row.counts);
    return made;
  }
  const old_jpeg_pieces& first = made.pages[0].second.pieces;
  old_jpeg_layout layout;
  layout.order = order_of(row.order, first.strips.size());
  layout.counts = row.counts;
  layout.stream_gap = row.stream_gap;
  made.file = old_jpeg_page(first, layout);
  return made;
}

const char* must_name(Must must) {
  switch (must) {
    case Must::right:
      return " | right: ";
    case Must::right_or_9:
      return " | right or 9: ";
    case Must::answer_9:
      return " | 9: ";
  }
  return "";
}

bool have_libjpeg_tools() {
  return tool_available("cjpeg") && tool_available("djpeg");
}

// Every layout of the table, each page held on every route to djpeg's image of the stream it was cut
// from. Strips whose rows end where their bytes end (bands coded apart, whole streams, restart intervals
// whose markers are left out or stored at a strip's start or end) are read one by one; strips whose bytes
// end inside their rows or inside a restart interval (one scan cut at byte points, a progressive stream)
// are read through in index order as one stream. A layout neither reading settles (strips whose bytes
// run on into the next band's rows, count-0 strips beside another page's) may answer 9 instead.
TEST(OldJPEGLayouts, EachLayoutReadsLikeDjpegOnEveryRoute) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  const auto stated = old_jpeg_counts::stated, zero = old_jpeg_counts::zero, absent = old_jpeg_counts::absent;
  const auto in = Order::in_order, reversed = Order::reversed, shuffled = Order::shuffled;
  const Must or_9 = Must::right_or_9;
  const std::vector<Row> rows = {
      {Cut::bands_apart, Pic::gray, 1, stated, in, 0},
      {Cut::bands_apart, Pic::gray_partial, 2, zero, reversed, 5},
      {Cut::bands_apart, Pic::ycbcr21, 1, absent, shuffled, 0},
      {Cut::bands_apart, Pic::ycbcr11, 2, stated, reversed, 17},
      {Cut::bands_apart_scan_first, Pic::gray, 3, stated, in, 0},
      {Cut::bands_apart_scan_first, Pic::ycbcr22, 1, zero, shuffled, 39},
      {Cut::band_streams, Pic::gray, 1, stated, in, 0},
      {Cut::band_streams, Pic::gray_tall, 1, zero, in, 0},
      {Cut::band_streams, Pic::ycbcr11, 2, absent, reversed, 0},
      {Cut::band_streams, Pic::ycbcr21, 3, stated, in, 0},
      {Cut::band_streams, Pic::ycbcr22, 1, stated, shuffled, 0},
      {Cut::band_streams, Pic::ycbcr22_partial, 1, zero, in, 0},
      {Cut::restart_strips, Pic::gray, 1, stated, in, 0},
      {Cut::restart_strips_dri, Pic::gray, 1, stated, in, 0},
      {Cut::restart_strips_dri, Pic::gray, 2, zero, reversed, 7},
      {Cut::restart_strips, Pic::gray_tall, 1, zero, in, 0},
      {Cut::restart_strips, Pic::gray_partial, 1, absent, in, 0},
      {Cut::restart_strips_dri, Pic::ycbcr11, 1, absent, shuffled, 0},
      {Cut::restart_strips, Pic::ycbcr21, 1, stated, reversed, 39},
      {Cut::restart_strips_dri, Pic::ycbcr22, 1, zero, in, 0},
      {Cut::restart_strips, Pic::ycbcr22_partial, 1, stated, shuffled, 3},
      {Cut::scan_inside, Pic::gray, 1, stated, in, 0},
      {Cut::scan_inside, Pic::gray, 3, zero, reversed, 0},
      {Cut::scan_inside, Pic::ycbcr11, 2, stated, in, 0},
      {Cut::scan_inside, Pic::ycbcr22, 1, absent, shuffled, 3},
      // A strip whose bytes run on past its rows is read alike as a band coded apart followed by
      // padding or as a piece of one scan: it shows the picture, or answers 9.
      {Cut::scan_beyond, Pic::gray, 2, stated, in, 0, or_9},
      {Cut::scan_beyond, Pic::ycbcr21, 1, zero, shuffled, 0, or_9},
      {Cut::markers_open, Pic::gray, 1, stated, in, 0},
      {Cut::markers_open, Pic::gray, 2, zero, shuffled, 0},
      {Cut::markers_open, Pic::ycbcr21, 1, stated, in, 0},
      {Cut::markers_open, Pic::ycbcr22, 1, absent, reversed, 11},
      {Cut::intervals_over_strips, Pic::gray, 1, stated, in, 0},
      {Cut::intervals_over_strips, Pic::ycbcr22, 1, zero, shuffled, 0},
      {Cut::interval_ends_cut, Pic::gray, 1, zero, in, 0},
      {Cut::interval_ends_cut, Pic::ycbcr11, 1, stated, reversed, 0},
      {Cut::interval_ends_cut, Pic::ycbcr21, 2, absent, in, 5},
      {Cut::band_streams_named, Pic::gray, 1, stated, in, 0},
      {Cut::band_streams_named, Pic::ycbcr21, 2, absent, reversed, 0},
      {Cut::band_streams_named, Pic::ycbcr22, 1, zero, shuffled, 0},
      {Cut::markers_open_scan_first, Pic::gray, 1, stated, in, 0},
      {Cut::markers_open_scan_first, Pic::gray, 2, zero, in, 9},
      {Cut::markers_open_scan_first, Pic::ycbcr22, 1, absent, shuffled, 39},
      {Cut::progressive, Pic::gray, 1, zero, in, 0},
      {Cut::progressive, Pic::ycbcr21, 2, stated, in, 0},
      {Cut::progressive, Pic::ycbcr22, 1, zero, shuffled, 0},
      // Strips of count 0 between another page's strips, whose ends only what the other page holds tells.
      {Cut::progressive, Pic::gray, 2, zero, in, 0, or_9, Pic::ycbcr22},
      {Cut::progressive, Pic::ycbcr22, 1, zero, in, 0, or_9, Pic::gray},
      {Cut::markers_end, Pic::gray, 1, zero, in, 0},
      {Cut::markers_end, Pic::ycbcr11, 1, absent, reversed, 0},
      {Cut::markers_end, Pic::ycbcr22, 1, zero, shuffled, 0},
      // A stream that fills every row and lacks only its end marker.
      {Cut::progressive_no_eoi, Pic::gray, 12, stated, in, 0},
      {Cut::progressive_no_eoi, Pic::ycbcr22, 8, zero, in, 0},
      {Cut::progressive_no_eoi, Pic::gray, 2, stated, in, 0},
      {Cut::progressive_no_eoi, Pic::ycbcr21, 2, zero, shuffled, 0},
      {Cut::progressive_no_eoi, Pic::ycbcr22, 1, absent, in, 0},
      // Every component's scan read, or 9: never a page of the first scan's component alone.
      {Cut::three_scans, Pic::ycbcr22, 1, stated, in, 0, or_9},
      {Cut::three_scans, Pic::ycbcr22, 2, zero, in, 0, or_9},
      {Cut::three_scans, Pic::ycbcr21, 1, absent, reversed, 0, or_9},
      // Strips neither all whole streams nor all coded apart.
      {Cut::bands_then_stream, Pic::gray, 4, stated, in, 0, Must::answer_9},
      {Cut::bands_then_stream, Pic::ycbcr22, 1, zero, in, 0, Must::answer_9},
      // Strip 0's last codes, the last coefficient's value bits, lie partly in strip 1.
      {Cut::scan_cut_short, Pic::gray_checkered, 1, stated, in, 0},
      {Cut::scan_cut_short, Pic::gray_checkered, 3, zero, in, 0},
      {Cut::scan_cut_short, Pic::ycbcr21, 1, absent, in, 0},
      // RowsPerStrip not a whole number of MCU rows: strips read apart band by band would lose rows.
      {Cut::across_mcu_rows, Pic::gray, 1, stated, in, 0},
      {Cut::across_mcu_rows, Pic::ycbcr21, 2, stated, reversed, 0},
      {Cut::across_mcu_rows, Pic::ycbcr22_partial, 1, stated, shuffled, 0},
      {Cut::across_mcu_rows, Pic::gray, 1, zero, in, 0, or_9},
      {Cut::across_mcu_rows, Pic::ycbcr22_partial, 1, absent, in, 0, or_9},
  };
  temp_dir dir;
  Streams s(dir);
  std::string wrong;
  for (const Row& row : rows) {
    // A file each, kept for a before/after run of the routes when the test's files are kept.
    const std::string path = dir.file("layout-" + std::to_string(&row - rows.data()) + ".tif");
    const RowFile made = row_file(row, s);
    const std::string name = row_name(row, made.pages[0].second.pieces.strips.size());
    if (made.file.empty() || !write_file_bytes(path, made.file)) {
      wrong += name + ": no page made\n";
      continue;
    }
    for (uint32_t page = 0; page < made.pages.size(); ++page) {
      const auto& [picture, cut] = made.pages[page];
      std::string faults;
      const std::string shown = checked_page(path, page + 1, picture, cut, row.must, s, faults);
      const std::string line = name + (made.pages.size() > 1 ? " | page " + std::to_string(page + 1) : "") +
                               must_name(row.must) + shown;
      std::printf("%s\n", line.c_str());
      if (!faults.empty()) wrong += line + "\n" + faults;
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
}

// ---- pages whose interchange stream holds their strips

// How a stream (cjpeg -restart N, the whole stream named by JPEGInterchangeFormat) holds the page's strips.
enum class Held {
  at_markers,     // strip 0 at the entropy-coded data, each later strip right after an RST marker
  half_interval,  // the same with intervals of two strips, every other strip starting halfway into one
  after_markers,  // cjpeg -restart 1 cut after its RST markers, strip 0 opening with SOI
};

struct HeldRow {
  Held held;
  Pic picture;
  int mcu_rows;  // MCU rows a strip
  stream_length length;
  old_jpeg_counts counts;
  int pages = 1;             // pages naming the one stream
  uint16_t photometric = 0;  // 0: as the frame's components say
};

std::string held_name(const HeldRow& row, size_t strips) {
  static const char* const held[] = {"strips at RST markers",
                                     "strips at RST markers and halfway into intervals",
                                     "cjpeg -restart 1 cut after its RST markers, strip 0 opening with SOI"};
  static const char* const lengths[] = {"length of the whole stream", "no length", "length into strip 1",
                                        "length of strip 0"};
  static const char* const counts[] = {"counts stated", "counts 0", "no StripByteCounts"};
  std::ostringstream name;
  name << held[static_cast<int>(row.held)] << " | " << kPictures.at(row.picture).name
       << (row.photometric == 2 ? " as Photometric RGB" : "") << ", " << strips << " strips, "
       << lengths[static_cast<int>(row.length)] << ", " << counts[static_cast<int>(row.counts)];
  if (row.pages > 1) name << ", " << row.pages << " pages naming it";
  return name.str();
}

// The page's stream: cjpeg's with a restart interval of the strip's rows, or of two strips' rows.
const byte_vector& held_stream(const HeldRow& row, Streams& s) {
  return s.restart(row.picture, row.held == Held::half_interval ? 2 * row.mcu_rows : row.mcu_rows);
}

// The whole stream of a page named by JPEGInterchangeFormat, with the strips inside it (strip 0 at or
// after the SOS segment, each later strip right after an RST marker, as real writers lay them out): the
// page reads the stream as it lies in the file, whatever the counts (stated and ending before each RST
// marker, 0, absent) and whatever JPEGInterchangeFormatLength says (the whole stream, nothing, or a
// length ending inside strip 1), every page that names it. A stream cut after its RST markers whose strip
// 0 opens with SOI (JPEGInterchangeFormat naming strip 0) is no page of whole streams: its later strips
// are not.
TEST(OldJPEGLayouts, AStreamHoldingItsStripsReadsLikeDjpegOnEveryRoute) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  const auto whole = stream_length::whole, absent_length = stream_length::absent,
             into_strip1 = stream_length::into_strip1, strip0 = stream_length::strip0;
  const auto stated = old_jpeg_counts::stated, zero = old_jpeg_counts::zero, absent = old_jpeg_counts::absent;
  const std::vector<HeldRow> rows = {
      {Held::at_markers, Pic::gray, 1, whole, stated},
      {Held::at_markers, Pic::gray, 1, whole, zero},
      {Held::at_markers, Pic::gray_partial, 2, whole, absent},
      {Held::at_markers, Pic::gray_tall, 1, absent_length, zero},
      {Held::at_markers, Pic::gray, 1, absent_length, absent},
      {Held::at_markers, Pic::gray, 1, into_strip1, stated},
      {Held::at_markers, Pic::gray, 1, into_strip1, zero},
      {Held::at_markers, Pic::ycbcr21, 1, whole, zero},
      {Held::at_markers, Pic::ycbcr21, 2, into_strip1, absent},
      {Held::at_markers, Pic::ycbcr22, 1, whole, stated},
      {Held::at_markers, Pic::ycbcr22, 1, whole, absent},
      {Held::at_markers, Pic::ycbcr22_partial, 1, absent_length, stated},
      {Held::at_markers, Pic::ycbcr41, 1, whole, zero},
      {Held::at_markers, Pic::ycbcr41, 1, into_strip1, stated},
      {Held::at_markers, Pic::ycbcr11, 1, whole, zero, 1, 2},
      {Held::at_markers, Pic::ycbcr11, 2, whole, stated, 1, 2},
      {Held::at_markers, Pic::gray, 1, whole, zero, 2},
      {Held::at_markers, Pic::ycbcr22, 1, whole, absent, 2},
      {Held::half_interval, Pic::gray, 1, whole, zero},
      {Held::half_interval, Pic::gray, 1, whole, stated},
      {Held::half_interval, Pic::ycbcr21, 1, into_strip1, absent},
      {Held::half_interval, Pic::ycbcr22, 1, absent_length, zero},
      {Held::after_markers, Pic::gray, 1, strip0, stated},
      {Held::after_markers, Pic::ycbcr22, 1, strip0, zero},
      {Held::after_markers, Pic::ycbcr21, 1, strip0, absent},
  };
  temp_dir dir;
  Streams s(dir);
  std::string wrong;
  for (const HeldRow& row : rows) {
    const std::string path = dir.file("held-" + std::to_string(&row - rows.data()) + ".tif");
    const byte_vector& source = held_stream(row, s);
    const uint32_t strip_rows =
        static_cast<uint32_t>(row.mcu_rows * mcu_height_of(kPictures.at(row.picture)));
    const strips_in_stream held = row.held == Held::after_markers ? strips_after_markers(source)
                                                                  : strips_at_markers(source, strip_rows);
    const std::string name = held_name(row, held.strip_at.size());
    const byte_vector file = stream_holding_strips(held, row.length, row.counts, row.pages, row.photometric);
    if (file.empty() || !write_file_bytes(path, file)) {
      wrong += name + ": no page made\n";
      continue;
    }
    for (uint32_t page = 0; page < static_cast<uint32_t>(row.pages); ++page) {
      std::string faults;
      const std::string shown =
          checked_page(path, page + 1, row.picture, CutPage{{}, source}, Must::right, s, faults);
      const std::string line =
          name + (row.pages > 1 ? " | page " + std::to_string(page + 1) : "") + ": " + shown;
      std::printf("%s\n", line.c_str());
      if (!faults.empty()) wrong += line + "\n" + faults;
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
}

// ---- bytes after the interchange stream's SOS segment, before strips coded apart

// What lies between the interchange stream (SOI to the end of the SOS segment) and the strip stored after
// it, within JPEGInterchangeFormatLength where the directory states it.
enum class AfterStream {
  padding,     // one zero byte that pads the stream to an even offset, as TIFF writers store values
  zeros,       // three zero bytes
  other_bytes  // nine bytes of something else
};

// The page of the row: a restart interval per strip of one MCU row (cjpeg -restart 1), its RST marker
// left out or ending the strip, each strip followed by three zero bytes; the bytes `after` says after the
// stream, JPEGInterchangeFormatLength absent or taking them in.
byte_vector padded_stream_page(const CutPage& cut, AfterStream after, bool length_stated,
                               old_jpeg_counts counts, Order order) {
  old_jpeg_pieces pieces = cut.pieces;
  pieces.no_stream_length = !length_stated;
  const size_t bytes = after == AfterStream::padding ? 1 : after == AfterStream::zeros ? 3 : 9;
  pieces.stream.insert(pieces.stream.end(), bytes, after == AfterStream::other_bytes ? 0x5A : 0);
  old_jpeg_layout layout;
  layout.order = order_of(order, pieces.strips.size());
  layout.counts = counts;
  layout.gap = 3;
  return old_jpeg_page(pieces, layout);
}

// Whether an 8-bit RGB image is the oracle's within `level`.
bool shows_within(const std::optional<Samples>& image, const Samples& oracle, int level) {
  return image && image->width == oracle.width && image->height == oracle.height &&
         max_difference(*image, oracle) <= level;
}

// The save of a page at `path` that shows right: the copy shows at 100 % as djpeg decodes the stream, and
// libtiff renders the copy as it renders the source (where that is djpeg's picture). What the save and
// libtiff showed, as a line; what is wrong, a line each, into `faults`.
std::string checked_padded_save(const std::string& path, const byte_vector& file, const Samples& oracle,
                                int level, const temp_dir& dir, std::string& faults) {
  const SavedFile saved = save_file(file, 0);
  const std::string copy = dir.file("padded-copy.tif");
  if (saved.result != ZOTIF_OK || !saved.copy || !write_file_bytes(copy, *saved.copy)) {
    faults += "  the save answers " + std::to_string(saved.result) + "\n";
    return "save " + std::to_string(saved.result);
  }
  Session session;
  const PageImage shown = session.open(copy) == ZOTIF_OK ? session.zoom(1, 0, 1.0) : PageImage{};
  if (shown.result != ZOTIF_OK || !shows_within(shown.rgb(), oracle, level))
    faults += "  the copy answers " + std::to_string(shown.result) + " unlike djpeg\n";
  const auto from = libtiff_rgb(dir.path(), path, 0), to = libtiff_rgb(dir.path(), copy, 0);
  const bool libtiff_right = shows_within(from, oracle, level);
  const bool same = from && to && from->bytes == to->bytes;
  if (libtiff_right && !same) faults += "  libtiff renders the copy otherwise\n";
  return "save 0, copy " + std::to_string(shown.result) + "; libtiff: the source " +
         (libtiff_right ? "right" : "not right") + ", the copy " + (same ? "the same" : "otherwise");
}

// An interchange stream followed by padding or other bytes up to the strip stored after it, its length
// absent or taking those bytes in, before strips coded apart (a restart interval each, in order or
// reversed, counts stated, 0 or absent): the stream is its markers, up to its SOS segment, and what
// follows that is no data of the first strip. Each page shows as djpeg decodes the stream on every route,
// and its copy as the source.
TEST(OldJPEGLayouts, BytesAfterTheStreamBeforeStripsCodedApartAreNoStripData) {
  if (!have_libjpeg_tools() || !have_libtiff_tools()) GTEST_SKIP() << "libjpeg or libtiff tools missing";
  const old_jpeg_counts counts[] = {old_jpeg_counts::stated, old_jpeg_counts::zero, old_jpeg_counts::absent};
  const AfterStream afters[] = {AfterStream::padding, AfterStream::zeros, AfterStream::other_bytes};
  static const char* const after_names[] = {"a zero byte of padding", "three zero bytes", "nine other bytes"};
  temp_dir dir;
  Streams s(dir);
  const std::string path = dir.file("padded.tif");
  std::string wrong;
  int row = 0;
  // Every picture, order and count; in turn the RST markers left out or kept, what follows the stream,
  // and every fifth page stating the stream's length.
  for (const Pic p : {Pic::gray, Pic::ycbcr11, Pic::ycbcr21, Pic::ycbcr22}) {
    for (const Order order : {Order::in_order, Order::reversed}) {
      for (const old_jpeg_counts count : counts) {
        const Cut cut = row % 2 == 0 ? Cut::restart_strips_dri : Cut::markers_end;
        const AfterStream after = afters[row / 2 % 3];
        const bool length_stated = row % 5 == 4;
        ++row;
        const CutPage made = cut_page(cut, p, 1, s);
        const Row named{cut, p, 1, count, order, 0};
        const std::string name = row_name(named, made.pieces.strips.size()) + ", " +
                                 after_names[static_cast<int>(after)] + " after the stream" +
                                 (length_stated ? ", its length taking them in" : ", no stream length");
        const byte_vector file = padded_stream_page(made, after, length_stated, count, order);
        if (file.empty() || !write_file_bytes(path, file)) {
          wrong += name + ": no page made\n";
          continue;
        }
        std::string faults;
        const std::string shown = checked_page(path, 1, p, made, Must::right, s, faults);
        const auto& oracle = s.djpeg(made.source);
        const std::string line =
            name + ": " + shown +
            (faults.empty() && oracle
                 ? " | " + checked_padded_save(path, file, *oracle, level_of(kPictures.at(p)), dir, faults)
                 : "");
        std::printf("%s\n", line.c_str());
        if (!faults.empty()) wrong += line + "\n" + faults;
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
}

// A CMYK page (Photometric 5, four samples) whose stream Adobe's way stores inverted, with its Adobe
// segment (ImageMagick's CMYK JPEG): the page is not decoded (10 on every route), never shown as its
// inverse, a black page.
TEST(OldJPEGLayouts, AnInvertedCMYKStreamAnswers10OnEveryRoute) {
  if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
  temp_dir dir;
  const std::string jpeg = dir.file("cmyk.jpg");
  ASSERT_EQ(run_tool({"convert", "-size", "16x32", "gradient:white-navy", "-colorspace", "CMYK", "-quality",
                      "90", jpeg}),
            0);
  const auto stream = read_file_bytes(jpeg);
  ASSERT_TRUE(stream && find_marker(*stream, 0xEE) != std::string::npos) << "no Adobe segment";
  const size_t sos = find_marker(*stream, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  TiffBytes t;
  const uint32_t at = t.data(*stream);
  old_jpeg_fields fields;
  fields.offsets = {at + sos + segment_size(*stream, sos)};
  fields.counts = {stream->size() - sos - segment_size(*stream, sos)};
  fields.rows = 32;
  fields.jif = at;
  fields.jif_length = static_cast<uint32_t>(stream->size());
  fields.photometric = 5;
  old_jpeg_directory(t, *stream, fields);
  const std::string path = dir.file("cmyk.tif");
  ASSERT_TRUE(write_file_bytes(path, t.bytes()));
  const std::vector<PageImage> shown = shown_on_every_route(path);
  ASSERT_EQ(shown.size(), kShownRoutes.size());
  for (size_t r = 0; r < shown.size(); ++r)
    EXPECT_EQ(shown[r].result, ZOTIF_UNKNOWN_FORMAT) << kShownRoutes[r].name;
}

// ---- pages whose data does not fill their rows

// A page of picture `p` whose data cannot fill its rows, made one way each.
enum class Short {
  frame_shorter_than_page,   // the frame one MCU row shorter than ImageLength (one whole stream)
  frame_shorter_than_strip,  // a whole stream per strip of two MCU rows, strip 1's of one
  last_strip_cut,            // a restart interval per strip, the last strip's bytes cut to half
  interval_lost,             // RST markers opening the next strip, strip 1 holding strip 2's bytes
  huffman_error,             // a restart interval per strip, strip 1 holding 48 one bits
};

const char* short_name(Short fault) {
  switch (fault) {
    case Short::frame_shorter_than_page:
      return "the frame a row of MCUs shorter than the page";
    case Short::frame_shorter_than_strip:
      return "a strip's whole stream a row of MCUs shorter than the strip";
    case Short::last_strip_cut:
      return "the last strip cut to half its bytes";
    case Short::interval_lost:
      return "a restart interval lost (its strip holds the next one's)";
    case Short::huffman_error:
      return "a strip's data that no Huffman code reads";
  }
  return "";
}

byte_vector short_page(Short fault, Pic p, Streams& s) {
  const PictureSpec& spec = kPictures.at(p);
  const uint32_t mcu = static_cast<uint32_t>(mcu_height_of(spec)),
                 height = static_cast<uint32_t>(spec.height);
  old_jpeg_pieces page;
  switch (fault) {
    case Short::frame_shorter_than_page: {
      byte_vector stream = s.plain(p);
      const size_t sof = find_marker(stream, 0xC0);
      stream[sof + 5] = static_cast<uint8_t>((height - mcu) >> 8);
      stream[sof + 6] = static_cast<uint8_t>(height - mcu);
      byte_vector file = old_style_jpeg_tiff(stream, old_jpeg_form::whole_stream);
      const bool set = set_field_value(file, 257, 0, height) && set_field_value(file, 278, 0, height);
      return set ? file : byte_vector{};
    }
    case Short::frame_shorter_than_strip:
      page = band_streams(s.plain(p), s.bands(p, 2), false);
      // The stream of the first half of band 1 in its place.
      if (page.strips.size() > 1) page.strips[1] = s.bands(p, 1)[2];
      break;
    case Short::last_strip_cut:
      page = restart_strips(s.restart(p, 1), false);
      page.strips.back().resize(page.strips.back().size() / 2);
      break;
    case Short::interval_lost:
      page = marker_strips(s.restart(p, 1), rst_place::opens_next, false);
      if (page.strips.size() > 2) page.strips[1] = page.strips[2];
      break;
    case Short::huffman_error:
      page = restart_strips(s.restart(p, 1), false);
      // No code of cjpeg's tables is all one bits, so 48 of them in a row stop any Huffman decoder.
      for (size_t k = 0; k < 6 && page.strips.size() > 1 && page.strips[1].size() > 16; ++k) {
        page.strips[1][2 + 2 * k] = 0xFF;
        page.strips[1][3 + 2 * k] = 0x00;
      }
      break;
  }
  return old_jpeg_page(page, old_jpeg_layout{});
}

// A page whose decoding cannot fill its rows from its data, whatever the layout: a frame shorter than
// the page or than a strip, entropy-coded data ending early, a restart interval lost, data no Huffman
// code reads. It answers 9 on every route, never 0 with rows filled in.
TEST(OldJPEGLayouts, APageWhoseDataDoesNotFillItsRowsAnswers9OnEveryRoute) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  temp_dir dir;
  Streams s(dir);
  const std::string path = dir.file("short.tif");
  std::string wrong;
  for (const Pic p : {Pic::gray, Pic::ycbcr22}) {
    for (const Short fault : {Short::frame_shorter_than_page, Short::frame_shorter_than_strip,
                              Short::last_strip_cut, Short::interval_lost, Short::huffman_error}) {
      const std::string name = std::string(short_name(fault)) + " | " + kPictures.at(p).name;
      const byte_vector file = short_page(fault, p, s);
      if (file.empty() || !write_file_bytes(path, file)) {
        wrong += name + ": no page made\n";
        continue;
      }
      const std::vector<PageImage> shown = shown_on_every_route(path);
      std::string answers;
      bool all_9 = shown.size() == kShownRoutes.size();
      for (size_t r = 0; r < shown.size(); ++r) {
        answers +=
            std::string(r > 0 ? ", " : "") + kShownRoutes[r].name + " " + std::to_string(shown[r].result);
        all_9 = all_9 && shown[r].result == ZOTIF_DAMAGED_DATA && shown[r].bmp.empty();
      }
      std::printf("%s: %s\n", name.c_str(), shown.empty() ? "does not open" : answers.c_str());
      if (!all_9) wrong += name + ": " + (shown.empty() ? "does not open" : answers) + "\n";
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace zot::test

// Copies of files whose old-style JPEG pages share bytes across pages: a page whose strip lies inside
// another page's interchange stream, its own markers stored before or after that stream (two pages, and
// chains of three, each page's strip in the stream of the page before); strips of count 0 that restart
// markers open or end, inside a stream whose stated length is 0, absent or up to its scan, with restart
// intervals of one to three strips; a stream whose stated length runs past its EOI into another page's
// strip; a page whose strips lie in its stream, its counts leaving bytes of the stream between them (not
// its data: the save refuses a copy that would read it otherwise); a page whose markers touch its strip,
// which another page names too; strips coded apart with an RST marker and a pad byte between them. Each
// family's files are made once.
// The source is held to djpeg on every route; every page of each copy (saved at 0 under a new name, at 90
// in place) answers on every route as its source's page does and shows the very same image; libtiff
// reads each copy at least as well as its source; a copy holds at most 1.1 times its source and 2 KiB.
// And the read-back refuses a copy whose strip was moved by a byte within its block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interface/filesave.h"
#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/old_jpeg_files.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

// ---- the pictures

// The pictures the pages show, each made by cjpeg once: its stream, djpeg's RGB image of it, and the
// images every route gives of a page that stores it as one whole stream (the scaled routes' twin).
struct Picture {
  byte_vector stream;
  Samples djpeg;
  std::vector<PageImage> twin;
  int level = 1;  // the difference allowed at the page's own size
};

enum class Kind { gray, ycbcr, gray_restart_1, gray_restart_2, gray_restart_3, ycbcr_restart_1, large, large_2 };

class Pictures {
 public:
  explicit Pictures(const temp_dir& dir) : dir_(dir) {}

  // Null when the tools fail.
  const Picture* get(Kind kind) {
    auto it = made_.find(kind);
    if (it == made_.end()) it = made_.emplace(kind, make(kind)).first;
    return it->second ? &*it->second : nullptr;
  }

 private:
  std::optional<Picture> make(Kind kind) {
    const bool colour = kind == Kind::ycbcr || kind == Kind::ycbcr_restart_1;
    std::vector<std::string> options{"-quality", "85"};
    if (colour) options.insert(options.end(), {"-sample", "2x2"});
    const int restart = kind == Kind::gray_restart_1 || kind == Kind::ycbcr_restart_1 ? 1
                        : kind == Kind::gray_restart_2                                 ? 2
                        : kind == Kind::gray_restart_3                                 ? 3
                                                                                       : 0;
    if (restart != 0) options.insert(options.end(), {"-restart", std::to_string(restart)});
    const bool large = kind == Kind::large || kind == Kind::large_2;
    const int width = large ? 256 : colour ? 48 : 64;
    const int height = large ? 160 : colour ? 64 : 48;
    const auto stream = cjpeg_stream(dir_.path(), test_picture(width, height, colour ? 3 : 1, 40 + int(kind)),
                                     options);
    const auto decoded = stream ? djpeg_rgb(dir_.path(), {*stream}) : std::nullopt;
    if (!decoded) return std::nullopt;
    Picture p{*stream, colour ? *decoded : gray_as_rgb(*decoded), {}, colour ? 3 : 1};
    const std::string twin = dir_.file("twin" + std::to_string(int(kind)) + ".tif");
    if (!write_file_bytes(twin, old_style_jpeg_tiff(p.stream, old_jpeg_form::whole_stream))) return std::nullopt;
    p.twin = shown_on_every_route(twin);
    return p;
  }

  const temp_dir& dir_;
  std::map<Kind, std::optional<Picture>> made_;
};

// ---- files laid out block by block

// A place in a file being laid out: `at` bytes into block `block`.
struct Place {
  std::size_t block;
  uint64_t at = 0;
};

LaidOutFile::Entry places_entry(uint16_t tag, const std::vector<Place>& at) {
  LaidOutFile::Entry e{tag, 4, {}};
  for (const Place& p : at) e.values.push_back({p.at, static_cast<int64_t>(p.block)});
  return e;
}

// What an old-style JPEG page's directory says of its data.
struct PageFields {
  std::vector<Place> strips;
  std::optional<std::vector<uint64_t>> counts;  // none: no StripByteCounts
  uint32_t rows = 0;
  Place stream{0};
  std::optional<uint64_t> stream_length;  // none: no JPEGInterchangeFormatLength
};

// The directory of an old-style JPEG page of the stream's frame.
std::vector<LaidOutFile::Entry> page_entries(const byte_vector& frame_stream, const PageFields& f) {
  const auto frame = frame_of(frame_stream);
  const bool ycbcr = frame->components == 3;
  std::vector<LaidOutFile::Entry> e{numbers(256, 4, {frame->width}),
                                    numbers(257, 4, {frame->height}),
                                    numbers(258, 3, std::vector<uint64_t>(frame->components, 8)),
                                    numbers(259, 3, {6}),
                                    numbers(262, 3, {ycbcr ? 6u : 1u}),
                                    places_entry(273, f.strips),
                                    numbers(277, 3, {frame->components}),
                                    numbers(278, 4, {f.rows}),
                                    numbers(282, 5, {72, 1}),
                                    numbers(283, 5, {72, 1}),
                                    numbers(296, 3, {2}),
                                    numbers(512, 3, {1}),
                                    places_entry(513, {f.stream})};
  if (f.counts) e.push_back(numbers(279, 4, *f.counts));
  if (f.stream_length) e.push_back(numbers(514, 4, {*f.stream_length}));
  if (ycbcr) e.push_back(numbers(530, 3, {frame->h, frame->v}));
  return e;
}

// One file of the table: its pages show these pictures, in page order (null for a page that is no
// picture, held to its source's only).
struct CopyCase {
  std::string name;
  byte_vector file;
  std::vector<const Picture*> pages;
};

// ---- family 1: a page's strip inside another page's stream

// The host stream (a whole stream, SOI to EOI, its stated length all of it) holds its page's one strip,
// the scan's data; the guest page names the same strip, its own markers (SOI to the end of SOS) a block
// of their own before or after the host stream.
enum class Markers { before, after };
enum class Order { host_first, guest_first };

CopyCase strip_in_another_stream(const Picture& pic, Markers markers, Order order, bool zero_counts) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  const uint64_t scan = pic.stream.size() - parts.entropy;
  const byte_vector header = part_of(pic.stream, 0, parts.entropy);
  LaidOutFile f;
  std::size_t host = 0, guest = 0;
  if (markers == Markers::before) {
    guest = f.block(header);
    host = f.block(pic.stream);
  } else {
    host = f.block(pic.stream);
    guest = f.block(header);
  }
  const std::vector<uint64_t> counts{zero_counts ? 0 : scan};
  const PageFields host_page{{{host, parts.entropy}}, counts, frame_of(pic.stream)->height, {host},
                             pic.stream.size()};
  const PageFields guest_page{{{host, parts.entropy}}, counts, frame_of(pic.stream)->height, {guest},
                              header.size()};
  const auto first = order == Order::host_first ? host_page : guest_page;
  const auto second = order == Order::host_first ? guest_page : host_page;
  f.directory(page_entries(pic.stream, first));
  f.directory(page_entries(pic.stream, second));
  return {std::string(markers == Markers::before ? "markers before" : "markers after") + " the host stream, " +
              (order == Order::host_first ? "host page first" : "guest page first") +
              (zero_counts ? ", counts 0" : ", counts stated"),
          f.bytes(),
          {&pic, &pic}};
}

// Three pages, each page's strip in the whole stream of the page before (page 1's in its own), each later
// page's stream stored before the stream its strip lies in: page 3's markers, page 2's whole stream,
// page 1's whole stream.
CopyCase chain_of_three(const Picture& pic, bool zero_counts) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  const uint64_t scan = pic.stream.size() - parts.entropy;
  const byte_vector header = part_of(pic.stream, 0, parts.entropy);
  const uint32_t rows = frame_of(pic.stream)->height;
  const std::vector<uint64_t> counts{zero_counts ? 0 : scan};
  LaidOutFile f;
  const std::size_t markers3 = f.block(header), stream2 = f.block(pic.stream), stream1 = f.block(pic.stream);
  f.directory(page_entries(pic.stream, {{{stream1, parts.entropy}}, counts, rows, {stream1}, pic.stream.size()}));
  f.directory(page_entries(pic.stream, {{{stream1, parts.entropy}}, counts, rows, {stream2}, pic.stream.size()}));
  f.directory(page_entries(pic.stream, {{{stream2, parts.entropy}}, counts, rows, {markers3}, header.size()}));
  return {std::string("chain of three pages") + (zero_counts ? ", counts 0" : ", counts stated"), f.bytes(),
          {&pic, &pic, &pic}};
}

// The host's strips are its restart intervals, each ending with its RST marker (counts stated); the
// guest's markers keep DRI and come first, before the host stream.
CopyCase interval_strips_in_another_stream(const Picture& pic, Order order) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  const byte_vector header = part_of(pic.stream, 0, parts.entropy);
  LaidOutFile f;
  const std::size_t guest = f.block(header), host = f.block(pic.stream);
  std::vector<Place> strips;
  std::vector<uint64_t> counts;
  for (std::size_t k = 0; k <= parts.rst.size(); ++k) {
    const std::size_t from = k == 0 ? parts.entropy : parts.rst[k - 1] + 2;
    const std::size_t to = k < parts.rst.size() ? parts.rst[k] + 2 : pic.stream.size();
    strips.push_back({host, from});
    counts.push_back(to - from);
  }
  const uint32_t rows = frame_of(pic.stream)->height / static_cast<uint32_t>(strips.size());
  const PageFields host_page{strips, counts, rows, {host}, pic.stream.size()};
  const PageFields guest_page{strips, counts, rows, {guest}, header.size()};
  f.directory(page_entries(pic.stream, order == Order::host_first ? host_page : guest_page));
  f.directory(page_entries(pic.stream, order == Order::host_first ? guest_page : host_page));
  return {std::string("restart-interval strips in the host stream, markers before, ") +
              (order == Order::host_first ? "host page first" : "guest page first"),
          f.bytes(),
          {&pic, &pic}};
}

// ---- family 2: strips of count 0 that restart markers open or end

enum class Rst { ends_strip, opens_strip };
enum class Length { zero, absent, up_to_scan };

// One page of a stream of restart intervals of `per_interval` MCU rows, each interval cut into as many
// strips at byte points (a strip of one MCU row's rows each), counts 0; the RST marker after an interval
// ends its last strip or opens the next interval's first. The strips lie in the stream as it stands, or
// (`apart`) its scan is a block of its own after its markers (SOI to the end of SOS).
CopyCase rst_strips(const Picture& pic, int per_interval, Rst rst, Length length, bool apart) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  const auto frame = frame_of(pic.stream);
  LaidOutFile f;
  const std::size_t s = f.block(apart ? part_of(pic.stream, 0, parts.entropy) : pic.stream);
  const std::size_t scan = apart ? f.block(part_of(pic.stream, parts.entropy, pic.stream.size())) : s;
  const std::size_t shift = apart ? parts.entropy : 0;
  std::vector<Place> strips;
  for (std::size_t k = 0; k <= parts.rst.size(); ++k) {
    const std::size_t data = k == 0 ? parts.entropy : parts.rst[k - 1] + 2;
    const std::size_t data_end = k < parts.rst.size() ? parts.rst[k] : parts.eoi;
    // The interval's first strip opens with the RST marker before it where markers open strips.
    const std::size_t from = rst == Rst::opens_strip && k > 0 ? parts.rst[k - 1] : data;
    for (int i = 0; i < per_interval; ++i) {
      const std::size_t at = i == 0 ? from : data + (data_end - data) * static_cast<std::size_t>(i) / per_interval;
      strips.push_back({scan, at - shift});
    }
  }
  const uint32_t rows = 8u * frame->v;
  PageFields page{strips, std::vector<uint64_t>(strips.size(), 0), rows, {s}, std::nullopt};
  if (length == Length::zero) page.stream_length = 0;
  if (length == Length::up_to_scan) page.stream_length = parts.entropy;
  f.directory(page_entries(pic.stream, page));
  const char* lengths[] = {"stream length 0", "stream length absent", "stream length up to the scan"};
  return {std::to_string(per_interval) + (per_interval == 1 ? " strip" : " strips") + " an interval, RST " +
              (rst == Rst::ends_strip ? "ending" : "opening") + " strips, counts 0, " + lengths[int(length)] +
              (apart ? ", scan apart" : ""),
          f.bytes(),
          {&pic}};
}

// ---- family 3: a stream stated past its EOI into another page's strip

// Page 1's whole stream, its strip inside it, stated `into` bytes past its end, into page 2's strip,
// which follows it; page 2's markers come first in the file.
CopyCase stream_into_next_strip(const Picture& one, const Picture& two, uint64_t into, bool zero_counts,
                                Order order, const std::string& how) {
  const jpeg_stream_parts p1 = parts_of(one.stream), p2 = parts_of(two.stream);
  byte_vector stream1 = one.stream;
  // Padded to an even length, so that the strip follows it at once.
  if (stream1.size() % 2 != 0) stream1.push_back(0);
  const byte_vector header2 = part_of(two.stream, 0, p2.entropy);
  const byte_vector strip2 = part_of(two.stream, p2.entropy, two.stream.size());
  LaidOutFile f;
  const std::size_t markers2 = f.block(header2), s1 = f.block(stream1), t2 = f.block(strip2);
  const PageFields first{{{s1, p1.entropy}},
                         std::vector<uint64_t>{zero_counts ? 0 : one.stream.size() - p1.entropy},
                         frame_of(one.stream)->height,
                         {s1},
                         stream1.size() + into};
  const PageFields second{{{t2}},
                          std::vector<uint64_t>{zero_counts ? 0 : strip2.size()},
                          frame_of(two.stream)->height,
                          {markers2},
                          header2.size()};
  if (order == Order::host_first) {
    f.directory(page_entries(one.stream, first));
    f.directory(page_entries(two.stream, second));
  } else {
    f.directory(page_entries(two.stream, second));
    f.directory(page_entries(one.stream, first));
  }
  return {"stream stated " + how + " into the next strip" + (zero_counts ? ", counts 0" : ", counts stated") +
              (order == Order::host_first ? "" : ", strip's page first"),
          f.bytes(),
          order == Order::host_first ? std::vector<const Picture*>{&one, &two}
                                     : std::vector<const Picture*>{&two, &one}};
}

// ---- pages whose counts leave bytes between their strips, and pages sharing bytes with another page's strip

// One page whose strips, a restart interval each, lie inside its stream, which it states up to its scan
// and `into` bytes more (so that strip 0 starts inside it); each
// count stated `short_by` bytes before the RST marker that ends its interval, so that the bytes between
// a strip's count and the next strip are in no strip, only in the stream.
CopyCase counts_short_of_their_intervals(const Picture& pic, uint64_t into, uint64_t short_by) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  LaidOutFile f;
  const std::size_t s = f.block(pic.stream);
  std::vector<Place> strips;
  std::vector<uint64_t> counts;
  for (std::size_t k = 0; k <= parts.rst.size(); ++k) {
    const std::size_t from = k == 0 ? parts.entropy : parts.rst[k - 1] + 2;
    const std::size_t to = k < parts.rst.size() ? parts.rst[k] - short_by : pic.stream.size();
    strips.push_back({s, from});
    counts.push_back(to - from);
  }
  const uint32_t rows = frame_of(pic.stream)->height / static_cast<uint32_t>(strips.size());
  f.directory(page_entries(pic.stream, {strips, counts, rows, {s}, parts.entropy + into}));
  return {"strips inside the stream stated " + std::to_string(into) + " past its scan header, counts " +
              std::to_string(short_by) + " bytes short of each RST",
          f.bytes(),
          {&pic}};
}

// One page whose markers (SOI to the end of SOS, stated up to there) are followed at once by its strips,
// a restart interval each, coded apart: each count stops before the RST marker that follows its strip,
// and a pad byte (0) follows that marker before every later strip (`every`) or the last one only, as
// writers pad a strip to an even offset. The pad bytes lie between the page's blocks, so a copy that
// closes the gaps between them states the page's strips otherwise back to back.
CopyCase strips_apart_behind_padded_markers(const Picture& pic, bool every) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  byte_vector bytes = part_of(pic.stream, 0, parts.entropy);
  std::vector<uint64_t> at, counts;
  for (std::size_t k = 0; k <= parts.rst.size(); ++k) {
    const std::size_t from = k == 0 ? parts.entropy : parts.rst[k - 1] + 2;
    const std::size_t to = k < parts.rst.size() ? parts.rst[k] : pic.stream.size();
    at.push_back(bytes.size());
    counts.push_back(to - from);
    bytes.insert(bytes.end(), pic.stream.begin() + static_cast<std::ptrdiff_t>(from),
                 pic.stream.begin() + static_cast<std::ptrdiff_t>(to));
    if (k == parts.rst.size()) break;
    bytes.insert(bytes.end(), pic.stream.begin() + static_cast<std::ptrdiff_t>(parts.rst[k]),
                 pic.stream.begin() + static_cast<std::ptrdiff_t>(parts.rst[k] + 2));
    if (every || k + 1 == parts.rst.size()) bytes.push_back(0);
  }
  LaidOutFile f;
  const std::size_t b = f.block(bytes);
  std::vector<Place> strips;
  for (const uint64_t a : at) strips.push_back({b, a});
  const uint32_t rows = 8u * frame_of(pic.stream)->v;
  f.directory(page_entries(pic.stream, {strips, counts, rows, {b}, parts.entropy}));
  return {std::string("strips coded apart, an RST marker and a pad byte before ") +
              (every ? "every later strip" : "the last strip"),
          f.bytes(),
          {&pic}};
}

// An uncompressed page whose one strip (a row of bytes) is the scan data of an old-style JPEG page after
// it, whose markers lie right before that scan: the old-style JPEG page's markers and strip touch.
CopyCase strip_named_by_an_uncompressed_page(const Picture& pic, bool zero_count) {
  const jpeg_stream_parts parts = parts_of(pic.stream);
  const uint64_t scan = pic.stream.size() - parts.entropy;
  LaidOutFile f;
  const std::size_t s = f.block(pic.stream);
  f.directory({numbers(256, 4, {scan}), numbers(257, 4, {1}), numbers(258, 3, {8}), numbers(259, 3, {1}),
               numbers(262, 3, {1}), places_entry(273, {{s, parts.entropy}}), numbers(277, 3, {1}),
               numbers(278, 4, {1}), numbers(279, 4, {scan}), numbers(282, 5, {72, 1}), numbers(283, 5, {72, 1}),
               numbers(296, 3, {2})});
  f.directory(page_entries(pic.stream, {{{s, parts.entropy}},
                                        std::vector<uint64_t>{zero_count ? 0 : scan},
                                        frame_of(pic.stream)->height,
                                        {s},
                                        parts.entropy}));
  return {std::string("strip named by an uncompressed page, markers right before it") +
              (zero_count ? ", count 0" : ", count stated"),
          f.bytes(),
          {nullptr, &pic}};
}

// ---- the checks

// A route of a copy turned by 90 against the same route of its source turned 90 further.
struct TurnedRoute {
  const char* name;
  PageImage (*run)(Session&, uint32_t page, uint32_t extra);
};

const CIVPrintGeometry kA4At300{1, 1, 2480, 3508, 2400, 3400, 40, 54, 300, 300, 0};

const TurnedRoute kTurnedRoutes[] = {
    {"100 %", [](Session& s, uint32_t page, uint32_t extra) { return s.zoom(page, extra, 1.0); }},
    {"fit", [](Session& s, uint32_t page, uint32_t extra) { return s.fit(page, extra, 30, 20); }},
    {"thumbnail",
     [](Session& s, uint32_t page, uint32_t extra) { return s.fit(page, extra, 128, 128, CIVREQ_THUMBNAIL); }},
    {"turned", [](Session& s, uint32_t page, uint32_t extra) { return s.zoom(page, 90 + extra, 1.0); }},
    {"print", [](Session& s, uint32_t page, uint32_t extra) { return s.print(page, extra, kA4At300); }},
};

// Every route's image of every page of the file, each route turned by `extra` degrees more.
std::vector<std::vector<PageImage>> every_page(const std::string& path, std::size_t pages, uint32_t extra) {
  std::vector<std::vector<PageImage>> shown(pages);
  Session s;
  if (s.open(path) != ZOTIF_OK) return shown;
  for (uint32_t page = 1; page <= pages; ++page) {
    for (const TurnedRoute& r : kTurnedRoutes) shown[page - 1].push_back(r.run(s, page, extra));
  }
  return shown;
}

// Whether two images are the same answer and, where it is 0, the same bytes.
bool same_image(const PageImage& a, const PageImage& b) {
  return a.result == b.result && (a.result != ZOTIF_OK || a.bmp == b.bmp);
}

// How a page of a copy read: as its source's on every route, refused (the save, or a route answering
// otherwise than 0 where the source's answers 0), or wrong (another image, or another refusal).
enum class Verdict { right, refused, wrong };

Verdict verdict(const std::vector<PageImage>& copy, const std::vector<PageImage>& source, bool saved) {
  if (!saved) return Verdict::refused;
  bool refused = false;
  for (std::size_t r = 0; r < source.size(); ++r) {
    if (r >= copy.size()) return Verdict::refused;
    if (same_image(copy[r], source[r])) continue;
    if (source[r].result != ZOTIF_OK || copy[r].result == ZOTIF_OK) return Verdict::wrong;
    refused = true;
  }
  return refused ? Verdict::refused : Verdict::right;
}

// The figures of one family: pages of the sources and of the copies, right, refused and wrong, and the
// copies' sizes against their sources'.
struct Tally {
  int source[3] = {};
  int copy[2][3] = {};
  double worst_ratio = 0;
  uint64_t source_bytes = 0, copy_bytes[2] = {};

  void print(const char* family) const {
    std::printf("%s: source pages %d right, %d refused, %d wrong; copies at 0: %d right, %d refused, %d wrong; "
                "at 90: %d right, %d refused, %d wrong; %llu source bytes, copies %llu and %llu, at most %.3fx\n",
                family, source[0], source[1], source[2], copy[0][0], copy[0][1], copy[0][2], copy[1][0],
                copy[1][1], copy[1][2], static_cast<unsigned long long>(source_bytes),
                static_cast<unsigned long long>(copy_bytes[0]), static_cast<unsigned long long>(copy_bytes[1]),
                worst_ratio);
  }
};

// libtiff's rendering of a page: the largest difference from djpeg's image, -1 when it renders none.
int libtiff_difference(const temp_dir& dir, const std::string& path, uint32_t page, const Samples& djpeg) {
  const auto rgb = libtiff_rgb(dir.path(), path, page);
  if (!rgb || rgb->width != djpeg.width || rgb->height != djpeg.height) return -1;
  return max_difference(*rgb, djpeg);
}

void check_case(const CopyCase& c, int index, const temp_dir& dir, Tally& tally) {
  SCOPED_TRACE(c.name);
  ASSERT_FALSE(c.file.empty());
  const std::string name = "copies" + std::to_string(index);
  const std::string source = dir.file(name + ".tif");
  ASSERT_TRUE(write_file_bytes(source, c.file));
  const std::size_t pages = c.pages.size();
  const auto shown = every_page(source, pages, 0), shown_turned = every_page(source, pages, 90);
  ASSERT_EQ(shown[0].size(), std::size(kTurnedRoutes)) << "the source does not open";
  std::vector<int> libtiff_source(pages);
  for (std::size_t p = 0; p < pages; ++p) {
    if (c.pages[p] == nullptr) continue;
    const Picture& pic = *c.pages[p];
    // The source's page where the library shows it: djpeg's picture on every route (the scaled routes
    // as its twin's, a page of the picture in one whole stream).
    const auto checks = checked_routes(shown[p], pic.djpeg, pic.twin, pic.level);
    const bool all_right = std::all_of(checks.begin(), checks.end(), [](const RouteCheck& k) { return k.right(); });
    const bool none_shown = std::none_of(checks.begin(), checks.end(),
                                         [](const RouteCheck& k) { return k.answer == ZOTIF_OK; });
    EXPECT_TRUE(all_right || none_shown) << "page " << p + 1 << " of the source: " << describe(checks);
    ++tally.source[all_right ? 0 : none_shown ? 1 : 2];
    libtiff_source[p] = libtiff_difference(dir, source, static_cast<uint32_t>(p), pic.djpeg);
  }
  tally.source_bytes += c.file.size();
  for (const uint32_t rotation : {0u, 90u}) {
    SCOPED_TRACE(testing::Message() << "saved at " << rotation);
    const SavedFile saved = save_file(c.file, rotation);
    const std::size_t size = saved.copy ? saved.copy->size() : 0;
    const double ratio = static_cast<double>(size) / static_cast<double>(c.file.size());
    std::printf("%-78s save at %2u: %d, %zu of %zu bytes (%.3fx)\n", c.name.c_str(), rotation, saved.result,
                size, c.file.size(), ratio);
    const int at = rotation == 0 ? 0 : 1;
    const bool copied = saved.result == ZOTIF_OK && saved.copy.has_value();
    EXPECT_EQ(saved.result, ZOTIF_OK);
    if (copied) {
      tally.copy_bytes[at] += size;
      tally.worst_ratio = std::max(tally.worst_ratio, ratio);
      EXPECT_LE(size, c.file.size() * 11 / 10 + 2048) << "the copy holds more than the source";
    }
    const std::string copy = dir.file(name + "-copy" + std::to_string(rotation) + ".tif");
    if (copied) {
      ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    }
    const auto again = copied ? every_page(copy, pages, 0) : std::vector<std::vector<PageImage>>(pages);
    for (std::size_t p = 0; p < pages; ++p) {
      const auto& expected = rotation == 0 ? shown[p] : shown_turned[p];
      const Verdict v = verdict(again[p], expected, copied);
      ++tally.copy[at][int(v)];
      EXPECT_EQ(v, Verdict::right) << "page " << p + 1 << " of the copy reads otherwise than the source's";
      if (!copied || rotation != 0 || c.pages[p] == nullptr) continue;
      // libtiff reads the copy at least as well as the source.
      const int before = libtiff_source[p];
      const int after = libtiff_difference(dir, copy, static_cast<uint32_t>(p), c.pages[p]->djpeg);
      const int level = c.pages[p]->level;
      const bool source_right = before >= 0 && before <= level;
      std::printf("  page %zu libtiff: source %d, copy %d\n", p + 1, before, after);
      if (source_right || before < 0) {
        EXPECT_TRUE((after >= 0 && after <= std::max(level, before < 0 ? level : before)) ||
                    (before < 0 && after < 0))
            << "libtiff reads page " << p + 1 << " of the copy worse than the source's (" << after << " against "
            << before << ")";
      } else {
        EXPECT_TRUE(after >= 0 && after <= before) << "libtiff reads page " << p + 1 << " of the copy worse ("
                                                   << after << " against " << before << ")";
      }
    }
  }
}

bool tools() {
  return have_libtiff_tools() && tool_available("cjpeg") && tool_available("djpeg");
}

void check_family(const char* family, const std::vector<CopyCase>& cases, const temp_dir& dir) {
  Tally tally;
  int index = 0;
  for (const CopyCase& c : cases) check_case(c, index++, dir, tally);
  tally.print(family);
}

TEST(OldJPEGCopies, APageWhoseStripLiesInAnotherPagesStreamReadsAsItsSource) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  std::vector<CopyCase> cases;
  for (const Kind kind : {Kind::gray, Kind::ycbcr}) {
    const Picture* pic = pictures.get(kind);
    ASSERT_TRUE(pic != nullptr);
    for (const bool zero : {false, true}) {
      for (const Order order : {Order::host_first, Order::guest_first})
        cases.push_back(strip_in_another_stream(*pic, Markers::before, order, zero));
      cases.push_back(strip_in_another_stream(*pic, Markers::after, Order::host_first, zero));
      cases.push_back(chain_of_three(*pic, zero));
    }
  }
  const Picture* restarts = pictures.get(Kind::gray_restart_1);
  ASSERT_TRUE(restarts != nullptr);
  for (const Order order : {Order::host_first, Order::guest_first})
    cases.push_back(interval_strips_in_another_stream(*restarts, order));
  check_family("strip inside another page's stream", cases, dir);
}

TEST(OldJPEGCopies, StripsOfCountZeroThatRestartMarkersOpenOrEndKeepTheirCounts) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  std::vector<CopyCase> cases;
  const std::pair<Kind, int> streams[] = {{Kind::gray_restart_1, 1},
                                          {Kind::gray_restart_2, 2},
                                          {Kind::gray_restart_3, 3},
                                          {Kind::ycbcr_restart_1, 1}};
  for (const auto& [kind, per_interval] : streams) {
    const Picture* pic = pictures.get(kind);
    ASSERT_TRUE(pic != nullptr);
    for (const bool apart : {false, true}) {
      for (const Rst rst : {Rst::ends_strip, Rst::opens_strip}) {
        for (const Length length : {Length::zero, Length::absent, Length::up_to_scan})
          cases.push_back(rst_strips(*pic, per_interval, rst, length, apart));
      }
    }
  }
  check_family("count-0 strips at restart markers", cases, dir);
}

TEST(OldJPEGCopies, AStreamStatedPastItsEndIntoAnotherPagesStripIsCopiedOnce) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  const Picture* one = pictures.get(Kind::large);
  const Picture* two = pictures.get(Kind::large_2);
  const Picture* small = pictures.get(Kind::gray);
  ASSERT_TRUE(one != nullptr && two != nullptr && small != nullptr);
  const uint64_t strip2 = two->stream.size() - parts_of(two->stream).entropy;
  std::vector<CopyCase> cases;
  for (const bool zero : {false, true}) {
    for (const Order order : {Order::host_first, Order::guest_first}) {
      cases.push_back(stream_into_next_strip(*one, *two, 1, zero, order, "1 byte"));
      cases.push_back(stream_into_next_strip(*one, *two, strip2 / 2, zero, order, "half a strip"));
      cases.push_back(stream_into_next_strip(*one, *two, strip2 - 1, zero, order, "all but 1 byte of a strip"));
      cases.push_back(stream_into_next_strip(*one, *two, strip2, zero, order, "a whole strip"));
    }
  }
  // A small page's stream stated into a large page's strip, and the other way round.
  cases.push_back(stream_into_next_strip(*small, *one, 2000, false, Order::host_first, "2,000 bytes"));
  cases.push_back(stream_into_next_strip(*one, *small, 100, false, Order::host_first, "100 bytes"));
  check_family("stream stated past its EOI", cases, dir);
}

// A page whose strips are coded apart with an RST marker and a pad byte between strips: the copy closes
// the gaps at the pad bytes, so its tags settle its reading otherwise than the source's (one reading
// where the source's allow two); both settle on the markers and strips read apart, so the save goes
// through and every page reads as its source's.
TEST(OldJPEGCopies, StripsCodedApartBehindPaddedRestartMarkersAreCopied) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  std::vector<CopyCase> cases;
  for (const Kind kind : {Kind::gray_restart_1, Kind::ycbcr_restart_1}) {
    const Picture* pic = pictures.get(kind);
    ASSERT_TRUE(pic != nullptr);
    for (const bool every : {false, true}) cases.push_back(strips_apart_behind_padded_markers(*pic, every));
  }
  check_family("strips apart behind padded RST markers", cases, dir);
}

}  // namespace
}  // namespace zot::test

namespace zot::test {
namespace {

// A page whose strips lie inside its stream, its counts leaving bytes of the stream between its strips:
// only the bytes its tags name are its data (the stream over its stated length, each strip over its
// count), so no reading accounts for its intervals and the page answers 9 on every route. Its pieces lie
// apart in the source and back to back in a copy: every reading takes the same bytes there, so the copy's
// page answers 9 as its source's, and never shows the picture of the pieces read as one stream.
TEST(OldJPEGCopies, APageWhoseCountsLeaveBytesBetweenItsStripsIsNotCopiedAsAnotherReading) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  const Picture* gray = pictures.get(Kind::gray_restart_1);
  const Picture* colour = pictures.get(Kind::ycbcr_restart_1);
  ASSERT_TRUE(gray != nullptr && colour != nullptr);
  const CopyCase cases[] = {counts_short_of_their_intervals(*gray, 1, 3), counts_short_of_their_intervals(*gray, 2, 1),
                            counts_short_of_their_intervals(*colour, 1, 3)};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file("short.tif");
    ASSERT_TRUE(write_file_bytes(source, c.file));
    const auto shown = every_page(source, 1, 0);
    ASSERT_EQ(shown[0].size(), std::size(kTurnedRoutes)) << "the source does not open";
    for (const PageImage& route : shown[0]) EXPECT_EQ(route.result, ZOTIF_DAMAGED_DATA);
    for (const uint32_t rotation : {0u, 90u}) {
      const SavedFile saved = save_file(c.file, rotation);
      if (saved.result != ZOTIF_OK) {
        EXPECT_EQ(saved.result, ZOTIF_DAMAGED_DATA) << "saved at " << rotation;
        EXPECT_TRUE(saved.source_kept) << "saved at " << rotation;
        continue;
      }
      ASSERT_TRUE(saved.copy.has_value()) << "saved at " << rotation;
      const std::string copy = dir.file("short-copy.tif");
      ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
      const auto copied = every_page(copy, 1, rotation);
      ASSERT_EQ(copied[0].size(), std::size(kTurnedRoutes)) << "the copy does not open";
      for (const PageImage& route : copied[0])
        EXPECT_EQ(route.result, ZOTIF_DAMAGED_DATA) << "saved at " << rotation;
    }
  }
}

// A page whose markers and strip touch, its strip also another page's: the two are one block, written
// together in the copy, whichever page copied the strip first.
TEST(OldJPEGCopies, APageWhoseMarkersTouchItsStripKeepsThemTogether) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  const Picture* gray = pictures.get(Kind::gray);
  const Picture* colour = pictures.get(Kind::ycbcr);
  ASSERT_TRUE(gray != nullptr && colour != nullptr);
  check_family("markers touching a strip another page names",
               {strip_named_by_an_uncompressed_page(*gray, false), strip_named_by_an_uncompressed_page(*gray, true),
                strip_named_by_an_uncompressed_page(*colour, false)},
               dir);
}

// The copy the save reads back with one strip's offset moved by a byte, its pieces otherwise where they
// were: the strips of a page coded apart are read each from its own offset, so the page reads otherwise,
// and the read-back refuses it (its pieces no longer at their distances in their block).
int64_t shift;
void shift_second_strip(const char* temp) {
  auto bytes = read_file_bytes(temp);
  const auto layout = bytes ? read_strip_layout(*bytes) : std::nullopt;
  if (!layout || layout->offsets.size() < 2 ||
      !set_field_value(*bytes, 273, 1, static_cast<uint32_t>(layout->offsets[1] + shift)))
    return;
  // Written in place: the save still holds the temporary open.
  std::fstream out(temp, std::ios::in | std::ios::out | std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

class OldJPEGReadBack : public testing::Test {
 protected:
  void TearDown() override { save_hooks() = SaveHooks{}; }
};

TEST_F(OldJPEGReadBack, AStripMovedInItsBlockFailsTheSave) {
  if (!tools()) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  Pictures pictures(dir);
  const Picture* pic = pictures.get(Kind::gray_restart_1);
  ASSERT_TRUE(pic != nullptr);
  const std::string path = dir.file("apart.tif");
  ASSERT_TRUE(write_file_bytes(path, old_style_jpeg_tiff(pic->stream, old_jpeg_form::separate_strips)));
  for (const int64_t by : {int64_t{1}, int64_t{-1}}) {
    SCOPED_TRACE(testing::Message() << "strip 1 moved by " << by);
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    const std::vector<uint32_t> rotations(s.page_count(), 0);
    shift = by;
    save_hooks().before_check = shift_second_strip;
    EXPECT_EQ(s.save(dir.file("copy.tif"), &rotations), ZOTIF_DAMAGED_DATA);
    save_hooks() = SaveHooks{};
    // Without the move the same save goes through.
    EXPECT_EQ(s.save(dir.file("copy.tif"), &rotations), ZOTIF_OK);
  }
}

}  // namespace
}  // namespace zot::test

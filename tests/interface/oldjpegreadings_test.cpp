// Old-style JPEG pages whose tags allow more than one reading of their bytes, in families: a stream whose
// stated length takes in strip 0 with the later strips apart behind gaps; pages that name one stream and
// start their strips at its RST markers, every one, every other or every third; strips that are whole
// streams with directories linked into strip 0; filler between the stream's markers and its strips. Each
// page is held to djpeg on every route, and so is every page of its copies saved at 0 and 90, which read
// right wherever the source's page does (a save or a copy's page answering otherwise fails), each copy at
// most 1.1 times its source and 2 KiB. A page is decoded only from the bytes its tags name, and a reading is
// taken only when its decode accounts for those bytes: where the tags cannot tell where a strip's data
// ends, a page may answer 9, never 0 with another image.
// Every family's files are made once per program; a summary line per family counts its pages right,
// refused and wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "oldjpegfamilies.h"
#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/old_jpeg_layouts.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

enum class Pic { gray, ycbcr21, ycbcr22, ycbcr22_wide };

const std::map<Pic, PictureSpec> kPictures = {
    {Pic::gray, {"gray 16 x 96", 16, 96, 1, nullptr, 11}},
    {Pic::ycbcr21, {"YCbCr 2x1 24 x 96", 24, 96, 3, "2x1", 12}},
    {Pic::ycbcr22, {"YCbCr 2x2 20 x 128", 20, 128, 3, "2x2", 13}},
    {Pic::ycbcr22_wide, {"YCbCr 2x2 40 x 64", 40, 64, 3, "2x2", 14}},
};

const Pic kEveryPicture[] = {Pic::gray, Pic::ycbcr21, Pic::ycbcr22};

int mcu_height_of(Pic p) {
  const char* s = kPictures.at(p).sampling;
  return s != nullptr && std::string(s) == "2x2" ? 16 : 8;
}

// The pictures' streams and what the families' pages are held to, each made once for the program.
class Pictures {
 public:
  const byte_vector& plain(Pic p) { return stream(p, {}); }
  // A restart interval of `mcu_rows` MCU rows.
  const byte_vector& restart(Pic p, int mcu_rows) { return stream(p, {"-restart", std::to_string(mcu_rows)}); }
  // At quality 100: more bytes, among them more data 0xFF bytes.
  const byte_vector& finest(Pic p) { return stream(p, {"-quality", "100"}); }
  std::vector<byte_vector> bands(Pic p, int mcu_rows) { return band_streams_of(restart(p, mcu_rows)); }
  OldJPEGFamilies& families() { return families_; }
  const temp_dir& dir() const { return families_.dir(); }

 private:
  const byte_vector& stream(Pic p, const std::vector<std::string>& extra) {
    const PictureSpec& spec = kPictures.at(p);
    std::string key = spec.name;
    for (const std::string& o : extra) key += " " + o;
    if (auto found = streams_.find(key); found != streams_.end()) return found->second;
    std::vector<std::string> options = extra;
    if (spec.sampling != nullptr) options.insert(options.end(), {"-sample", spec.sampling});
    const jpeg_samples picture = textured_picture(spec.width, spec.height, spec.components, spec.seed);
    return streams_[key] = cjpeg_stream(dir().path(), picture, options).value_or(byte_vector{});
  }

  OldJPEGFamilies families_;
  std::map<std::string, byte_vector> streams_;
};

Pictures& pictures() {
  static Pictures made;
  return made;
}

// A page of the picture cut from `source`, its scaled routes held to a page of the picture's plain stream.
FamilyPage page_of(Pic p, const byte_vector& source, PageMust must = PageMust::right) {
  return {source, level_of(source), must, pictures().plain(p)};
}

// The block of bytes a file's pages take, laid out piece by piece; where each piece starts in it.
class Block {
 public:
  size_t put(const byte_vector& bytes) {
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
  }
  const byte_vector& bytes() const { return bytes_; }

 private:
  byte_vector bytes_;
};

const char* counts_name(old_jpeg_counts c) {
  return c == old_jpeg_counts::stated ? "counts stated" : c == old_jpeg_counts::zero ? "counts 0" : "no counts";
}

// The fields of a page whose stream and strips start at these places of a block stored at `at`.
old_jpeg_fields fields_of(uint32_t at, size_t stream_at, const std::vector<size_t>& strip_at,
                          const std::vector<uint64_t>& lengths, old_jpeg_counts counts, uint32_t rows) {
  old_jpeg_fields f;
  for (const size_t s : strip_at) f.offsets.push_back(at + s);
  if (counts == old_jpeg_counts::stated) f.counts = lengths;
  if (counts == old_jpeg_counts::zero) f.counts.assign(lengths.size(), 0);
  f.rows = rows;
  f.jif = static_cast<uint32_t>(at + stream_at);
  return f;
}

std::vector<uint64_t> lengths_of(const std::vector<byte_vector>& strips) {
  std::vector<uint64_t> lengths;
  for (const byte_vector& s : strips) lengths.push_back(s.size());
  return lengths;
}

// Bytes of something else: text and numbers, no 0xFF.
byte_vector other_bytes(size_t n) {
  static const char kText[] = "Scanned 1994-03-07 by the records office; page of the ledger, folio ";
  byte_vector out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(kText[i % (sizeof kText - 1)]));
  return out;
}

// ---- family 1: the stated length over the markers and strip 0, the later strips apart

enum class Cut { byte_points, restart_intervals };
enum class Gap { none, zeros_40, other_300 };
enum class Order { in_order, reversed };

old_jpeg_pieces cut_pieces(Cut cut, Pic p) {
  Pictures& s = pictures();
  const uint32_t rows = static_cast<uint32_t>(mcu_height_of(p));
  return cut == Cut::byte_points ? scan_cut(s.plain(p), s.restart(p, 1), 2 * rows, false)
                                 : restart_strips(s.restart(p, 1), false);
}

byte_vector gap_bytes(Gap gap) {
  return gap == Gap::none ? byte_vector{} : gap == Gap::zeros_40 ? byte_vector(40, 0) : other_bytes(300);
}

// One page, or two written interleaved: each page's markers followed at once by its strip 0, the stated
// length over both; then the later strips, page by page for each index, in order or reversed, each behind
// the gap.
FamilyRow length_over_strip0(Cut cut, Gap gap, Order order, old_jpeg_counts counts, Pic p,
                             std::optional<Pic> second) {
  std::vector<std::pair<Pic, old_jpeg_pieces>> pages{{p, cut_pieces(cut, p)}};
  if (second) pages.emplace_back(*second, cut_pieces(cut, *second));
  Block block;
  std::vector<size_t> stream_at;
  std::vector<std::vector<size_t>> strip_at;
  size_t most = 0;
  for (auto& [pic, page] : pages) {
    if (page.strips.size() < 2) return {};
    stream_at.push_back(block.put(page.stream));
    strip_at.emplace_back(page.strips.size());
    strip_at.back()[0] = block.put(page.strips[0]);
    most = std::max(most, page.strips.size());
  }
  for (size_t i = 1; i < most; ++i) {
    const size_t k = order == Order::in_order ? i : most - i;
    for (size_t q = 0; q < pages.size(); ++q) {
      if (k >= pages[q].second.strips.size()) continue;
      block.put(gap_bytes(gap));
      strip_at[q][k] = block.put(pages[q].second.strips[k]);
    }
  }
  TiffBytes t;
  const uint32_t at = t.data(block.bytes());
  FamilyRow row;
  for (size_t q = 0; q < pages.size(); ++q) {
    const old_jpeg_pieces& page = pages[q].second;
    old_jpeg_fields f =
        fields_of(at, stream_at[q], strip_at[q], lengths_of(page.strips), counts, page.rows);
    f.jif_length = static_cast<uint32_t>(page.stream.size() + page.strips[0].size());
    old_jpeg_directory(t, page.frame, f);
    // Where the tags do not tell where a strip's data ends, bytes that follow it are no padding.
    const bool told = counts == old_jpeg_counts::stated || gap == Gap::none ||
                      (gap == Gap::zeros_40 && cut == Cut::restart_intervals);
    row.pages.push_back(page_of(
        pages[q].first,
        cut == Cut::byte_points ? pictures().plain(pages[q].first) : pictures().restart(pages[q].first, 1),
        told ? PageMust::right : PageMust::right_or_9));
  }
  row.file = t.bytes();
  static const char* const gaps[] = {"no gap", "40 zero bytes", "300 other bytes"};
  row.name = std::string(cut == Cut::byte_points ? "cut at byte points" : "a restart interval a strip") + ", " +
             gaps[static_cast<int>(gap)] + ", " + (order == Order::in_order ? "in order" : "reversed") + ", " +
             counts_name(counts) + " | " + kPictures.at(p).name +
             (second ? std::string(" interleaved with ") + kPictures.at(*second).name : "");
  return row;
}

std::vector<FamilyRow> length_over_strip0_family() {
  std::vector<FamilyRow> rows;
  int n = 0;
  for (const Cut cut : {Cut::byte_points, Cut::restart_intervals})
    for (const Gap gap : {Gap::none, Gap::zeros_40, Gap::other_300})
      for (const Order order : {Order::in_order, Order::reversed})
        for (const old_jpeg_counts counts :
             {old_jpeg_counts::stated, old_jpeg_counts::zero, old_jpeg_counts::absent}) {
          const Pic p = kEveryPicture[n % 3];
          const std::optional<Pic> second =
              n % 4 == 3 ? std::optional<Pic>(kEveryPicture[(n + 1) % 3]) : std::nullopt;
          rows.push_back(length_over_strip0(cut, gap, order, counts, p, second));
          ++n;
        }
  // Two pages interleaved, every pairing both ways, their strips of unknown length: the data block ends
  // with a strip of the second page that runs up to the first page's directory, behind the writer's
  // padding to an even offset where the block's length is odd.
  for (const Gap gap : {Gap::none, Gap::zeros_40})
    for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent})
      for (const Pic p : kEveryPicture)
        for (const Pic second : kEveryPicture)
          if (p != second)
            rows.push_back(length_over_strip0(Cut::byte_points, gap, Order::reversed, counts, p, second));
  return rows;
}

// ---- family 2: pages naming one stream, their strips at its RST markers

// Where a stream's entropy-coded data starts, its RST markers and its EOI.
struct StreamPlaces {
  size_t entropy = 0;
  std::vector<size_t> rst;
  size_t eoi = 0;
};

std::optional<StreamPlaces> places_of(const byte_vector& s) {
  const size_t sos = find_marker(s, 0xDA);
  if (sos == std::string::npos) return std::nullopt;
  StreamPlaces p;
  p.entropy = sos + segment_size(s, sos);
  for (const jpeg_marker& m : jpeg_markers(s)) {
    if (m.at < p.entropy) continue;
    if (m.code >= 0xD0 && m.code <= 0xD7) p.rst.push_back(m.at);
    if (m.code == 0xD9) p.eoi = m.at;
  }
  return p.eoi != 0 ? std::optional<StreamPlaces>(p) : std::nullopt;
}

// Pages of one stream with an RST marker after every MCU row: page q's strips start where the scan's
// data does and after every steps[q]-th RST marker, each stated to the next one's start (its RST marker
// with it); the stream's length absent or the whole stream's.
FamilyRow pages_of_one_stream(const std::vector<int>& steps, bool length_stated, old_jpeg_counts counts,
                              Pic p) {
  const byte_vector& stream = pictures().restart(p, 1);
  const auto places = places_of(stream);
  if (!places) return {};
  TiffBytes t;
  const uint32_t at = t.data(stream);
  FamilyRow row;
  for (const int step : steps) {
    std::vector<size_t> starts{places->entropy};
    for (size_t r = static_cast<size_t>(step) - 1; r < places->rst.size(); r += static_cast<size_t>(step))
      starts.push_back(places->rst[r] + 2);
    std::vector<uint64_t> lengths;
    for (size_t k = 0; k < starts.size(); ++k)
      lengths.push_back((k + 1 < starts.size() ? starts[k + 1] : places->eoi + 2) - starts[k]);
    old_jpeg_fields f =
        fields_of(at, 0, starts, lengths, counts, static_cast<uint32_t>(step * mcu_height_of(p)));
    f.jif_length = static_cast<uint32_t>(stream.size());
    f.no_jif_length = !length_stated;
    old_jpeg_directory(t, stream, f);
    row.pages.push_back(page_of(p, stream));
  }
  row.file = t.bytes();
  std::string names;
  for (const int step : steps) names += (names.empty() ? "" : ", ") + std::to_string(step);
  row.name = "strips at every " + names + " RST, " + (length_stated ? "length stated" : "no length") + ", " +
             counts_name(counts) + " | " + kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> pages_of_one_stream_family() {
  std::vector<FamilyRow> rows;
  int n = 0;
  for (const std::vector<int>& steps : {std::vector<int>{1, 2}, {1, 2, 3}, {2, 3}, {3, 2, 1}})
    for (const bool length_stated : {false, true})
      for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::stated})
        rows.push_back(pages_of_one_stream(steps, length_stated, counts, kEveryPicture[n++ % 3]));
  return rows;
}

// ---- family 3: strips that are whole streams, directories linked into strip 0

enum class Link { next_directory, exif, sub_ifds };

// Every strip a whole stream of its band (SOI to EOI), JPEGInterchangeFormat absent or naming strip 0's
// stream; the page's next-directory link, or a child directory's, `into` bytes into strip 0.
FamilyRow whole_stream_strips(Link link, size_t into, bool named, old_jpeg_counts counts, Pic p) {
  const old_jpeg_pieces page = band_streams(pictures().plain(p), pictures().bands(p, 2), named);
  if (page.strips.empty() || page.strips[0].size() <= into) return {};
  Block block;
  std::vector<size_t> strip_at;
  for (const byte_vector& s : page.strips) strip_at.push_back(block.put(s));
  TiffBytes t;
  const uint32_t at = t.data(block.bytes());
  old_jpeg_fields f = fields_of(at, 0, strip_at, lengths_of(page.strips), counts, page.rows);
  f.jif = named ? static_cast<uint32_t>(at + strip_at[0]) : 0;
  f.jif_length = static_cast<uint32_t>(page.strips[0].size());
  old_jpeg_directory(t, page.frame, f);
  const uint32_t inside = static_cast<uint32_t>(at + strip_at[0] + into);
  if (link == Link::next_directory) t.next(0, inside);
  if (link == Link::exif) t.entry(34665, 4, {inside});
  if (link == Link::sub_ifds) t.entry(330, 4, {inside});
  FamilyRow row;
  row.file = t.bytes();
  row.pages.push_back(page_of(p, pictures().restart(p, 2)));
  static const char* const links[] = {"the next-directory link", "an Exif directory", "a SubIFDs directory"};
  row.name = std::string(links[static_cast<int>(link)]) + " " + std::to_string(into) + " bytes into strip 0, " +
             (named ? "the stream strip 0's" : "no stream") + ", " + counts_name(counts) + " | " +
             kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> whole_stream_strips_family() {
  std::vector<FamilyRow> rows;
  int n = 0;
  for (const Link link : {Link::next_directory, Link::exif, Link::sub_ifds})
    for (const size_t into : {size_t{70}, size_t{200}})
      for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent}) {
        rows.push_back(whole_stream_strips(link, into, n % 2 == 0, counts, kEveryPicture[n % 3]));
        ++n;
      }
  return rows;
}

// ---- family 4: filler between the stream's markers and its strips

enum class Filler { zeros, ff, mixed };
enum class Length { absent, to_sos, into_strip0 };

byte_vector filler_bytes(size_t n, Filler kind) {
  if (kind == Filler::ff) return byte_vector(n, 0xFF);
  byte_vector out(n, 0);
  if (kind == Filler::mixed) {
    // Text, zeros, and one 0xFF.
    const byte_vector text = other_bytes(std::min<size_t>(n / 3, 64));
    std::copy(text.begin(), text.end(), out.begin());
    if (n > 1) out[n / 2] = 0xFF;
  }
  return out;
}

// A restart interval a strip (RST markers left out), the strips after the stream's markers (SOI to the
// end of SOS) and `size` bytes of filler; the stream's length absent, up to the SOS segment's end, or
// over the filler 7 bytes into strip 0.
FamilyRow filler_page(size_t size, Filler kind, Length length, old_jpeg_counts counts, Pic p) {
  const old_jpeg_pieces page = restart_strips(pictures().restart(p, 1), false);
  if (page.strips.empty()) return {};
  Block block;
  const size_t stream_at = block.put(page.stream);
  block.put(filler_bytes(size, kind));
  std::vector<size_t> strip_at;
  for (const byte_vector& s : page.strips) strip_at.push_back(block.put(s));
  TiffBytes t;
  const uint32_t at = t.data(block.bytes());
  old_jpeg_fields f = fields_of(at, stream_at, strip_at, lengths_of(page.strips), counts, page.rows);
  f.restart_interval = page.restart_interval;
  f.no_jif_length = length == Length::absent;
  f.jif_length = static_cast<uint32_t>(page.stream.size() + (length == Length::into_strip0 ? size + 7 : 0));
  old_jpeg_directory(t, page.frame, f);
  FamilyRow row;
  row.file = t.bytes();
  row.pages.push_back(page_of(p, pictures().restart(p, 1)));
  static const char* const kinds[] = {"zeros", "0xFF", "mixed"};
  static const char* const lengths[] = {"no length", "length to the SOS", "length 7 bytes into strip 0"};
  row.name = std::to_string(size) + " bytes of filler (" + kinds[static_cast<int>(kind)] + "), " +
             lengths[static_cast<int>(length)] + ", " + counts_name(counts) + " | " + kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> filler_family() {
  std::vector<FamilyRow> rows;
  int n = 0;
  for (const size_t size : {0, 1, 2, 3, 4095, 4096, 4097, 10000})
    for (const Filler kind : {Filler::zeros, Filler::ff, Filler::mixed}) {
      if (size == 0 && kind != Filler::zeros) continue;
      for (const Length length : {Length::absent, Length::to_sos, Length::into_strip0}) {
        const old_jpeg_counts counts = n % 3 == 2 ? old_jpeg_counts::zero : old_jpeg_counts::stated;
        rows.push_back(filler_page(size, kind, length, counts, kEveryPicture[n % 3]));
        ++n;
      }
    }
  return rows;
}

// ---- whole streams cut at byte points

// A whole stream cut at `at` (where its entropy-coded data starts, each later strip's start, its end): the
// markers before the data, each strip, RowsPerStrip `rows`.
old_jpeg_pieces stream_cut_at(const byte_vector& stream, const std::vector<size_t>& at, uint32_t rows) {
  old_jpeg_pieces page;
  page.frame = stream;
  page.stream = byte_vector(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at.front()));
  page.rows = rows;
  for (size_t k = 0; k + 1 < at.size(); ++k)
    page.strips.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at[k]),
                             stream.begin() + static_cast<std::ptrdiff_t>(at[k + 1]));
  return page;
}

// One page: the markers, then the strips in `order` (strip indexes), each behind `gap`, the stream's
// length over its markers.
FamilyRow markers_then_strips(const old_jpeg_pieces& page, const std::vector<size_t>& order,
                              old_jpeg_counts counts, Pic p, const byte_vector& source, PageMust must,
                              const byte_vector& gap = {}) {
  Block block;
  const size_t stream_at = block.put(page.stream);
  std::vector<size_t> strip_at(page.strips.size());
  for (const size_t k : order) {
    block.put(gap);
    strip_at[k] = block.put(page.strips[k]);
  }
  TiffBytes t;
  const uint32_t data_at = t.data(block.bytes());
  old_jpeg_fields f = fields_of(data_at, stream_at, strip_at, lengths_of(page.strips), counts, page.rows);
  f.jif_length = static_cast<uint32_t>(page.stream.size());
  old_jpeg_directory(t, page.frame, f);
  FamilyRow row;
  row.file = t.bytes();
  row.pages.push_back(page_of(p, source, must));
  return row;
}

// ---- family 5: a scan with restart intervals cut at byte points, a strip opening with an RST marker

enum class Head { length_over_strip0, in_strip0, markers_only };

// The stream with an RST marker after every MCU row cut into strips of two MCU rows at byte points, half
// way into the interval after each strip's rows; but strip 1 opens with the RST marker that ends its
// first interval (the cut just before it), which a stated count of strip 0 leaves out.
old_jpeg_pieces restart_cut_at_a_marker(Pic p) {
  const byte_vector& stream = pictures().restart(p, 1);
  const auto places = places_of(stream);
  if (!places || places->rst.size() < 5) return {};
  std::vector<size_t> at{places->entropy};
  for (size_t row = 2; row < places->rst.size(); row += 2)
    at.push_back(row == 2 ? places->rst[2] : (places->rst[row - 1] + places->rst[row]) / 2);
  at.push_back(stream.size());
  return stream_cut_at(stream, at, static_cast<uint32_t>(2 * mcu_height_of(p)));
}

// The markers and the strips back to back, in order: the stated length over the markers and strip 0, or
// the markers opening strip 0 (the stream strip 0's, its length the markers'), or the markers alone.
FamilyRow restart_cut_page(Head head, old_jpeg_counts counts, Pic p) {
  old_jpeg_pieces page = restart_cut_at_a_marker(p);
  if (page.strips.empty()) return {};
  if (head == Head::in_strip0)
    page.strips[0].insert(page.strips[0].begin(), page.stream.begin(), page.stream.end());
  Block block;
  const size_t stream_at = head == Head::in_strip0 ? 0 : block.put(page.stream);
  std::vector<size_t> strip_at;
  for (const byte_vector& s : page.strips) strip_at.push_back(block.put(s));
  TiffBytes t;
  const uint32_t at = t.data(block.bytes());
  old_jpeg_fields f = fields_of(at, stream_at, strip_at, lengths_of(page.strips), counts, page.rows);
  f.jif_length = static_cast<uint32_t>(page.stream.size() +
                                       (head == Head::length_over_strip0 ? page.strips[0].size() : 0));
  old_jpeg_directory(t, page.frame, f);
  FamilyRow row;
  row.file = t.bytes();
  row.pages.push_back(page_of(p, pictures().restart(p, 1)));
  static const char* const heads[] = {"length over the markers and strip 0", "markers opening strip 0",
                                      "length over the markers"};
  row.name =
      std::string(heads[static_cast<int>(head)]) + ", " + counts_name(counts) + " | " + kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> restart_cut_family() {
  std::vector<FamilyRow> rows;
  for (const Head head : {Head::length_over_strip0, Head::in_strip0, Head::markers_only})
    for (const old_jpeg_counts counts :
         {old_jpeg_counts::stated, old_jpeg_counts::zero, old_jpeg_counts::absent})
      for (const Pic p : kEveryPicture) rows.push_back(restart_cut_page(head, counts, p));
  return rows;
}

// ---- family 6: 0xFF fill after the last strip

// One scan without restart intervals cut at byte points, its markers and strips back to back in order,
// the last strip without EOI (a writer that never closed the stream), then `fill` bytes of 0xFF (one more
// where the data would end at an odd offset, so that no zero byte pads it) before the directory: the last
// strip, of unknown length, runs over the fill up to the directory. The stream's length is its markers',
// or over the markers and strip 0.
FamilyRow fill_after_last_strip(size_t fill, bool over_strip0, old_jpeg_counts counts, Pic p) {
  old_jpeg_pieces page = cut_pieces(Cut::byte_points, p);
  if (page.strips.size() < 2) return {};
  byte_vector& last = page.strips.back();
  if (last.size() < 3 || last[last.size() - 2] != 0xFF || last.back() != 0xD9) return {};
  last.resize(last.size() - 2);
  Block block;
  const size_t stream_at = block.put(page.stream);
  std::vector<size_t> strip_at;
  for (const byte_vector& s : page.strips) strip_at.push_back(block.put(s));
  block.put(byte_vector(fill + (block.bytes().size() + fill) % 2, 0xFF));
  TiffBytes t;
  const uint32_t at = t.data(block.bytes());
  old_jpeg_fields f = fields_of(at, stream_at, strip_at, lengths_of(page.strips), counts, page.rows);
  f.jif_length = static_cast<uint32_t>(page.stream.size() + (over_strip0 ? page.strips[0].size() : 0));
  old_jpeg_directory(t, page.frame, f);
  FamilyRow row;
  row.file = t.bytes();
  row.pages.push_back(page_of(p, pictures().plain(p)));
  row.name = std::to_string(fill) + " bytes of 0xFF after the last strip, length over the markers" +
             (over_strip0 ? " and strip 0" : "") + ", " + counts_name(counts) + " | " + kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> fill_after_last_strip_family() {
  std::vector<FamilyRow> rows;
  int n = 0;
  for (const size_t fill : {1, 2, 7})
    for (const bool over_strip0 : {false, true})
      for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent})
        rows.push_back(fill_after_last_strip(fill, over_strip0, counts, kEveryPicture[n++ % 3]));
  return rows;
}

// ---- family 7: a 0 byte after 0xFF before the directory

// One scan without restart intervals cut at byte points into strips of two MCU rows' share of its bytes,
// the `pair`-th data 0xFF (0xFF and its stuffed 0) cut between its two bytes, in place of the cut nearest
// to it; the markers (a comment segment in them where that makes the block's length odd), then the strips
// in reverse, but the one ending in that 0xFF last, which the writer's pad byte follows before the
// directory. That strip, of unknown length, ends in 0xFF and a 0 byte that is the pad byte, or the stuffed
// byte were the 0xFF data (the next strip opens with the real one): read on into the next strip, both may
// decode, and the page cannot show either. No file where the scan has no such pair left.
FamilyRow pad_after_ff(old_jpeg_counts counts, Pic p, size_t pair) {
  const byte_vector& stream = pictures().finest(p);
  const auto places = places_of(stream);
  if (!places) return {};
  const size_t rows = 2 * static_cast<size_t>(mcu_height_of(p)), height = kPictures.at(p).height;
  const size_t n = (height + rows - 1) / rows, begin = places->entropy, end = places->eoi + 2;
  std::vector<size_t> at{begin};
  for (size_t k = 1; k < n; ++k) at.push_back(begin + k * (end - begin) / n);
  at.push_back(end);
  size_t cut = 0, seen = 0;
  for (size_t j = begin; j + 1 < places->eoi && cut == 0; ++j)
    if (stream[j] == 0xFF && stream[j + 1] == 0 && seen++ == pair) cut = j + 1;
  if (cut == 0) return {};
  size_t moved = 1;
  for (size_t k = 2; k < n; ++k)
    if ((cut > at[k] ? cut - at[k] : at[k] - cut) < (cut > at[moved] ? cut - at[moved] : at[moved] - cut))
      moved = k;
  if (cut <= at[moved - 1] || cut >= at[moved + 1]) return {};
  at[moved] = cut;
  old_jpeg_pieces page = stream_cut_at(stream, at, static_cast<uint32_t>(rows));
  if ((end - begin + page.stream.size()) % 2 == 0)
    page.stream.insert(page.stream.begin() + 2, {0xFF, 0xFE, 0x00, 0x03, 'x'});
  const size_t last = moved - 1;
  std::vector<size_t> order;
  for (size_t k = n; k-- > 0;)
    if (k != last) order.push_back(k);
  order.push_back(last);
  FamilyRow row = markers_then_strips(page, order, counts, p, stream, PageMust::right_or_9);
  row.name = "strip " + std::to_string(last) + " ending in data 0xFF " + std::to_string(pair) +
             " before the pad byte, " + counts_name(counts) + " | " + kPictures.at(p).name;
  return row;
}

// Every data 0xFF of each picture's scan at quality 100 that can take a cut's place.
std::vector<FamilyRow> pad_after_ff_family() {
  std::vector<FamilyRow> rows;
  for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent})
    for (const Pic p : kEveryPicture) {
      size_t pairs = 0;
      const byte_vector& stream = pictures().finest(p);
      for (size_t j = 0; j + 1 < stream.size(); ++j) pairs += stream[j] == 0xFF && stream[j + 1] == 0 ? 1 : 0;
      for (size_t pair = 0; pair < pairs; ++pair)
        if (FamilyRow row = pad_after_ff(counts, p, pair); !row.file.empty()) rows.push_back(std::move(row));
    }
  return rows;
}

// ---- family 8: a scan with restart intervals cut at byte points inside them, strips back to back

// The stream a reading of such strips from their own offsets decodes: the markers, then each strip from
// its first byte up to the RST marker its rows end at, under a marker numbered for its interval, the last
// strip up to EOI.
byte_vector read_from_each_offset(const byte_vector& stream, const StreamPlaces& places,
                                  const std::vector<size_t>& at) {
  byte_vector out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(places.entropy));
  for (size_t k = 0; k + 1 < at.size(); ++k) {
    const size_t end = k < places.rst.size() ? places.rst[k] : places.eoi;
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at[k]),
               stream.begin() + static_cast<std::ptrdiff_t>(std::max(end, at[k])));
    out.push_back(0xFF);
    out.push_back(k < places.rst.size() ? static_cast<uint8_t>(0xD0 + k % 8) : 0xD9);
  }
  return out;
}

// The stream with an RST marker after every `mcu_rows`-th MCU row cut into strips of `mcu_rows` MCU rows
// each at byte points `eighths` eighths into the interval after each strip's rows: each strip holds its
// rows, the RST marker that ends them, and the start of the next interval. The markers and the strips back
// to back in order, the stream's length over its markers. Read from its own offset, each later strip starts
// inside an interval; where that reading decodes cleanly too (djpeg decoding it without a warning, as can
// happen to small intervals), the page's bytes hold two pictures and it may answer 9.
FamilyRow intervals_cut_page(int mcu_rows, int eighths, old_jpeg_counts counts, Pic p) {
  const byte_vector& stream = pictures().restart(p, mcu_rows);
  const auto places = places_of(stream);
  if (!places || places->rst.empty()) return {};
  std::vector<size_t> at{places->entropy};
  for (size_t r = 0; r < places->rst.size(); ++r) {
    const size_t from = places->rst[r] + 2,
                 to = r + 1 < places->rst.size() ? places->rst[r + 1] : places->eoi;
    at.push_back(from + (to - from) * static_cast<size_t>(eighths) / 8);
  }
  at.push_back(stream.size());
  const old_jpeg_pieces page = stream_cut_at(stream, at, static_cast<uint32_t>(mcu_rows * mcu_height_of(p)));
  std::vector<size_t> order(page.strips.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const bool two_pictures = djpeg_decodes_cleanly(pictures().dir(), read_from_each_offset(stream, *places, at));
  FamilyRow row =
      markers_then_strips(page, order, counts, p, stream, two_pictures ? PageMust::right_or_9 : PageMust::right);
  row.name = "intervals of " + std::to_string(mcu_rows) + " MCU rows cut " + std::to_string(eighths) +
             "/8 into them, " + counts_name(counts) + " | " + kPictures.at(p).name +
             (two_pictures ? " (read from each offset, djpeg decodes it too)" : "");
  return row;
}

std::vector<FamilyRow> intervals_cut_family() {
  std::vector<FamilyRow> rows;
  for (const int mcu_rows : {1, 2})
    for (const int eighths : {1, 4, 7})
      for (const old_jpeg_counts counts : {old_jpeg_counts::stated, old_jpeg_counts::zero})
        for (const Pic p : {Pic::gray, Pic::ycbcr21, Pic::ycbcr22, Pic::ycbcr22_wide})
          rows.push_back(intervals_cut_page(mcu_rows, eighths, counts, p));
  return rows;
}

// ---- family 9: strips after the stream's markers, of unknown length, other bytes between them

// One scan cut at byte points (or a restart interval a strip), the stream's length over its markers, the
// strips after it in order or reversed, each behind `gap`: a strip of unknown length runs over the gap's
// bytes up to the next strip, which only a decode held to its bytes tells from data. The page shows the
// picture or answers 9, and so does every copy: a copy stating the lengths measured would be read
// without that hold and show the gap as data.
FamilyRow strips_apart_behind_gaps(Cut cut, Gap gap, Order order, old_jpeg_counts counts, Pic p) {
  const old_jpeg_pieces page = cut_pieces(cut, p);
  if (page.strips.size() < 2) return {};
  std::vector<size_t> stored(page.strips.size());
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = order == Order::in_order ? i : stored.size() - 1 - i;
  const byte_vector& source = cut == Cut::byte_points ? pictures().plain(p) : pictures().restart(p, 1);
  FamilyRow row = markers_then_strips(page, stored, counts, p, source, PageMust::right_or_9, gap_bytes(gap));
  static const char* const gaps[] = {"no gap", "40 zero bytes", "300 other bytes"};
  row.name = std::string(cut == Cut::byte_points ? "cut at byte points" : "a restart interval a strip") +
             ", after the markers behind " + gaps[static_cast<int>(gap)] + ", " +
             (order == Order::in_order ? "in order" : "reversed") + ", " + counts_name(counts) + " | " +
             kPictures.at(p).name;
  return row;
}

std::vector<FamilyRow> strips_apart_behind_gaps_family() {
  std::vector<FamilyRow> rows;
  for (const Cut cut : {Cut::byte_points, Cut::restart_intervals})
    for (const Gap gap : {Gap::zeros_40, Gap::other_300})
      for (const Order order : {Order::in_order, Order::reversed})
        for (const old_jpeg_counts counts : {old_jpeg_counts::zero, old_jpeg_counts::absent})
          for (const Pic p : kEveryPicture)
            rows.push_back(strips_apart_behind_gaps(cut, gap, order, counts, p));
  return rows;
}

// A family's rows made and checked: nothing wrong in any of them (skipped without cjpeg and djpeg).
void expect_family_right(const char* family, std::vector<FamilyRow> (*rows)()) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  const std::string wrong = pictures().families().check(family, rows());
  EXPECT_TRUE(wrong.empty()) << wrong;
}

// A stream whose stated length takes in its markers and strip 0 (one page, or two written interleaved):
// the later strips lie apart behind gaps of 0, 40 zero or 300 other bytes, in order or reversed, cut at
// byte points or a restart interval each, counts stated, 0 or absent. Never the gaps' bytes are decoded.
TEST(OldJPEGReadings, AStreamStatedOverItsStrip0ReadsItsLaterStripsApart) {
  expect_family_right("length-over-strip0", length_over_strip0_family);
}

// The stated length over the markers and strip 0, the later strips of count 0 apart behind 300 bytes of
// text, stored in reverse, or in order interleaved with another such page's: the strips are kept apart, and
// the page's decode is held to account for its bytes, which it cannot (9). Its copy keeps the counts of 0,
// so that it is read under the same hold: a copy stating the lengths measured would show the text as data.
// The save answers 0 with such a copy, turned or not, every page of which answers as the source's.
TEST(OldJPEGReadings, ACopyKeepsTheCountsOf0ThatHoldItsStripsToTheirBytes) {
  if (!have_libjpeg_tools()) GTEST_SKIP() << "cjpeg or djpeg missing";
  for (const Cut cut : {Cut::byte_points, Cut::restart_intervals})
    for (const Order order : {Order::in_order, Order::reversed}) {
      const std::optional<Pic> second =
          order == Order::in_order ? std::optional<Pic>(Pic::ycbcr22) : std::nullopt;
      const FamilyRow row =
          length_over_strip0(cut, Gap::other_300, order, old_jpeg_counts::zero, Pic::gray, second);
      SCOPED_TRACE(row.name);
      const std::string path = pictures().dir().file("held.tif"),
                        copy = pictures().dir().file("held-copy.tif");
      ASSERT_TRUE(write_file_bytes(path, row.file));
      Session source;
      ASSERT_EQ(source.open(path), ZOTIF_OK);
      std::vector<ZOTIFResult> answers;
      for (uint32_t page = 1; page <= row.pages.size(); ++page)
        answers.push_back(source.zoom(page, 0, 1.0).result);
      EXPECT_EQ(answers[0], ZOTIF_DAMAGED_DATA);
      for (const uint32_t rotation : {0u, 90u}) {
        SCOPED_TRACE(testing::Message() << "saved at " << rotation);
        const SavedFile saved = save_file(row.file, rotation);
        ASSERT_EQ(saved.result, ZOTIF_OK);
        ASSERT_TRUE(saved.copy);
        const auto layout = read_strip_layout(*saved.copy);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->counts, std::vector<uint32_t>(layout->counts.size(), 0));
        ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
        Session copied;
        ASSERT_EQ(copied.open(copy), ZOTIF_OK);
        for (uint32_t page = 1; page <= row.pages.size(); ++page)
          EXPECT_EQ(copied.zoom(page, 0, 1.0).result, answers[page - 1]) << "page " << page;
      }
    }
}

// Two or three pages naming one stream with an RST marker after every MCU row, each page's strips at
// every, every other or every third marker, the length absent or stated, counts 0 or stated: another
// page's strip start inside the stream never ends a page's strip.
TEST(OldJPEGReadings, PagesNamingOneStreamReadEachItsOwnStrips) {
  expect_family_right("pages-of-one-stream", pages_of_one_stream_family);
}

// Strips that are whole streams, of count 0 or without counts, with the next-directory link or a child
// directory 70 or 200 bytes into strip 0: a place inside the page's own strip does not end it, on the
// image routes as in the save.
TEST(OldJPEGReadings, APlaceInsideAWholeStreamStripDoesNotEndIt) {
  expect_family_right("whole-stream-strips", whole_stream_strips_family);
}

// Filler of 0-3, 4,095-4,097 and 10,000 bytes (zeros, 0xFF, mixed) between the stream's markers and
// strip 0, the length absent, up to the SOS, or over the filler into strip 0: the filler is no data.
TEST(OldJPEGReadings, FillerBetweenTheMarkersAndTheStripsIsNoData) {
  expect_family_right("filler", filler_family);
}

// A scan with an RST marker after every MCU row, cut at byte points into strips stored back to back after
// its markers, one strip opening with an RST marker: strip 0 does not take that marker with it, and the
// page reads as the one stream it is, whatever the stream's stated length and the counts.
TEST(OldJPEGReadings, AStripOpeningWithAnRSTMarkerKeepsIt) {
  expect_family_right("restart-cut", restart_cut_family);
}

// A scan cut at byte points whose last strip, of unknown length, runs over 0xFF fill up to the directory:
// the fill is no coded byte, and the page reads as djpeg's image.
TEST(OldJPEGReadings, FillAfterTheLastStripIsNoData) {
  expect_family_right("fill-after-last-strip", fill_after_last_strip_family);
}

// A strip of unknown length ending in 0xFF and a 0 byte before the directory, the next strip opening with
// 0: the 0 byte is the writer's pad byte or the stuffed one, and the page answers 9 (never 0 with either
// picture), as the copies do.
TEST(OldJPEGReadings, APadByteAfter0xFFThatCannotBeToldIsNoPicture) {
  expect_family_right("pad-after-ff", pad_after_ff_family);
}

// A scan with restart intervals cut at byte points inside them, each strip holding its rows, the RST marker
// that ends them and the start of the next interval: the strips are one stream, not bands coded apart
// whose bytes after the marker are something else.
TEST(OldJPEGReadings, StripsHoldingBytesPastTheirRSTMarkerAreOneStream) {
  expect_family_right("intervals-cut", intervals_cut_family);
}

// Strips of unknown length after the stream's markers with zero or other bytes between them: the page
// shows the picture or answers 9, and every copy answers as its source.
TEST(OldJPEGReadings, StripsAfterTheMarkersBehindOtherBytesCopyAsTheyRead) {
  expect_family_right("apart-behind-gaps", strips_apart_behind_gaps_family);
}

}  // namespace
}  // namespace zot::test

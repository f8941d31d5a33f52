// Old-style JPEG pages cut from cjpeg streams in the layouts writers use.
#include "support/old_jpeg_layouts.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>

#include "support/tiffbytes.h"

namespace zot::test {

namespace {

constexpr size_t npos = std::string::npos;

// Where a stream's entropy-coded data starts: after its first SOS segment; npos when it has none.
size_t entropy_start(const byte_vector& stream) {
  const size_t sos = find_marker(stream, 0xDA);
  return sos == npos ? npos : sos + segment_size(stream, sos);
}

// The stream's markers before its first SOS segment, without the DRI segment unless `keep_dri`.
byte_vector markers_before_scan(const byte_vector& stream, bool keep_dri) {
  const size_t sos = find_marker(stream, 0xDA), dri = find_marker(stream, 0xDD);
  const byte_vector markers = part_of(stream, 0, sos);
  // A DRI behind SOS lies outside `markers`, so its position must not be used to erase from them.
  return keep_dri || dri == npos || dri > sos ? markers : erased(markers, dri, segment_size(stream, dri));
}

// The stream's first SOS segment.
byte_vector scan_segment(const byte_vector& stream) {
  // Callers check entropy_start first; without an SOS there is no segment to take.
  return part_of(stream, find_marker(stream, 0xDA), entropy_start(stream));
}

// The interchange stream of a page whose strips hold the entropy-coded data: the markers and, unless the
// scan opens strip 0, the SOS segment.
byte_vector interchange_stream(const byte_vector& stream, bool keep_dri, bool scan_in_first_strip) {
  byte_vector header = markers_before_scan(stream, keep_dri);
  if (!scan_in_first_strip) {
    const byte_vector scan = scan_segment(stream);
    header.insert(header.end(), scan.begin(), scan.end());
  }
  return header;
}

// Strip 0 with the stream's SOS segment in front of it.
void open_scan(const byte_vector& stream, byte_vector& strip) {
  const byte_vector scan = scan_segment(stream);
  strip.insert(strip.begin(), scan.begin(), scan.end());
}

uint32_t mcu_height(const jpeg_frame& f) {
  // The scan of a single component has MCUs of one 8x8 block whatever its sampling factors say.
  // With three components and v = 2 an MCU is 16 rows high.
  return 8u * (f.components == 3 ? f.v : 1u);
}

uint32_t mcus_per_row(const jpeg_frame& f) {
  const uint32_t width = 8u * (f.components == 3 ? f.h : 1u);
  // Rounded up, since a partly filled MCU at the right edge is coded whole: 100 pixels with h = 2
  // give (100 + 15) / 16 = 7.
  return (f.width + width - 1) / width;
}

// The stream's restart interval in MCUs (its DRI segment); 0 when it has none.
uint32_t restart_mcus(const byte_vector& stream) {
  const size_t dri = find_marker(stream, 0xDD);
  // The interval follows two marker bytes and two length bytes, high byte first.
  return dri == npos ? 0 : static_cast<uint32_t>(stream[dri + 4] << 8 | stream[dri + 5]);
}

// Image rows a restart interval of the stream covers; 0 when its intervals are not whole MCU rows.
uint32_t interval_rows(const byte_vector& stream) {
  const auto frame = frame_of(stream);
  const uint32_t mcus = restart_mcus(stream), row = frame ? mcus_per_row(*frame) : 0;
  // With 7 MCUs per row and 16-row MCUs, an interval of 14 covers 32 rows, while one of 10 gives
  // 0. A stream without DRI gives 0 too, and without a frame `row` is 0, which ends the test
  // before the frame is used.
  return row == 0 || mcus % row != 0 ? 0 : mcus / row * mcu_height(*frame);
}

// The data cut before each of the positions (ascending), a cut never falling between an 0xFF byte and
// the byte after it (which it stuffs or makes a marker).
std::vector<byte_vector> cut(const byte_vector& data, std::vector<size_t> at) {
  // The result has one piece more than there are positions, so callers can count strips from `at`.
  // A cut at 4 with 0xFF in byte 3 moves to 5.
  std::vector<byte_vector> pieces;
  size_t from = 0;
  for (size_t to : at) {
    while (to > from && to < data.size() && data[to - 1] == 0xFF) ++to;
    // A cut that was moved forward may have passed this position; the piece is then empty, and no
    // byte is stored twice.
    pieces.push_back(part_of(data, from, std::max(from, to)));
    from = std::max(from, to);
  }
  pieces.push_back(part_of(data, from, data.size()));
  return pieces;
}

// Where the RST markers of the entropy-coded data from `entropy` on stand, relative to it, and where its
// EOI does.
struct restart_markers {
  std::vector<size_t> rst;
  size_t eoi = npos;
};
restart_markers markers_from(const byte_vector& stream, size_t entropy) {
  restart_markers found;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    // When `entropy` is npos, each marker lies before it and the result stays empty with eoi npos.
    // Callers use this to test for a missing SOS and a missing EOI at once.
    if (m.at < entropy) continue;
    if (m.code >= 0xD0 && m.code <= 0xD7) found.rst.push_back(m.at - entropy);
    if (m.code == 0xD9) {
      found.eoi = m.at - entropy;
      break;
    }
  }
  return found;
}

// Pieces whose strips are `data` cut at `at`, after the interchange stream of `stream`.
old_jpeg_pieces cut_pieces(const byte_vector& stream, const byte_vector& data, const std::vector<size_t>& at,
                           uint32_t rows, bool keep_dri, bool scan_in_first_strip) {
  old_jpeg_pieces page;
  page.frame = stream;
  // The same flag goes to the header here and to strip 0 below, so the SOS segment is stored
  // exactly once.
  page.stream = interchange_stream(stream, keep_dri, scan_in_first_strip);
  page.strips = cut(data, at);
  page.rows = rows;
  // SOS goes in only after the cut, because the positions in `at` count from the first
  // entropy-coded byte.
  if (scan_in_first_strip) open_scan(stream, page.strips[0]);
  return page;
}

}  // namespace

// Turns each restart interval into a complete JPEG stream. This works because DC prediction and
// byte alignment start afresh at every interval, so its data reads like the beginning of a scan.
// The headers are copied without DRI, as no band holds a restart marker between intervals any
// more.
std::vector<byte_vector> band_streams_of(const byte_vector& restart) {
  const auto frame = frame_of(restart);
  const size_t entropy = entropy_start(restart), sof = find_marker(restart, 0xC0);
  const uint32_t rows = interval_rows(restart);
  if (!frame || entropy == npos || sof == npos || rows == 0) return {};
  std::vector<byte_vector> bands;
  const std::vector<byte_vector> intervals = restart_intervals(restart, entropy);
  for (size_t k = 0; k < intervals.size(); ++k) {
    byte_vector band = interchange_stream(restart, false, false);
    const size_t band_sof = find_marker(band, 0xC0);
    // The last band may be lower: for 40 rows in bands of 16, band 2 gets min(16, 40 - 32) = 8.
    const uint32_t height = std::min(rows, frame->height - static_cast<uint32_t>(k) * rows);
    band[band_sof + 5] = static_cast<uint8_t>(height >> 8);
    band[band_sof + 6] = static_cast<uint8_t>(height);
    band.insert(band.end(), intervals[k].begin(), intervals[k].end());
    // The last interval is taken to end with the stream's own EOI.
    if (k + 1 < intervals.size()) band.insert(band.end(), {0xFF, 0xD9});
    bands.push_back(std::move(band));
  }
  return bands;
}

old_jpeg_pieces bands_apart(const byte_vector& plain, const std::vector<byte_vector>& bands,
                            bool scan_in_first_strip) {
  old_jpeg_pieces page;
  if (bands.empty() || !frame_of(bands[0])) return page;
  page.frame = plain;
  page.stream = interchange_stream(plain, false, scan_in_first_strip);
  for (const byte_vector& band : bands) {
    // The bands' own headers are dropped and `plain`'s header stands for all of them, so the bands
    // must have been coded with the same tables.
    const size_t entropy = entropy_start(band), eoi = markers_from(band, entropy).eoi;
    if (entropy == npos || eoi == npos) return {};
    page.strips.push_back(part_of(band, entropy, entropy + eoi));
  }
  // Each band was taken without its EOI, so that only the page's last strip has one.
  page.strips.back().insert(page.strips.back().end(), {0xFF, 0xD9});
  if (scan_in_first_strip) open_scan(plain, page.strips[0]);
  // The first band sets the strip height; only the last band can be lower.
  page.rows = frame_of(bands[0])->height;
  return page;
}

old_jpeg_pieces band_streams(const byte_vector& plain, const std::vector<byte_vector>& bands, bool named) {
  old_jpeg_pieces page;
  if (bands.empty() || !frame_of(bands[0])) return page;
  page.frame = plain;
  // page.stream stays empty since every strip is a full stream. With `named`, page_fields points
  // the interchange fields at strip 0.
  page.stream_is_strip0 = named;
  page.strips = bands;
  page.rows = frame_of(bands[0])->height;
  return page;
}

old_jpeg_pieces restart_strips(const byte_vector& restart, bool keep_dri) {
  old_jpeg_pieces page;
  const size_t entropy = entropy_start(restart);
  if (entropy == npos || interval_rows(restart) == 0) return page;
  page.frame = restart;
  page.stream = interchange_stream(restart, keep_dri, false);
  page.strips = restart_intervals(restart, entropy);
  page.rows = interval_rows(restart);
  // When DRI is dropped the page's stream no longer tells the interval, and this field is what
  // carries it to the page's fields.
  page.restart_interval = restart_mcus(restart);
  return page;
}

old_jpeg_pieces marker_strips(const byte_vector& restart, rst_place place, bool scan_in_first_strip) {
  const size_t entropy = entropy_start(restart);
  if (entropy == npos || interval_rows(restart) == 0) return {};
  // Cutting at the markers makes each strip after the first begin with its RST; moving the cuts by
  // 2 makes each strip before the last end with it. An RST at 300 gives a cut at 300 or at 302.
  std::vector<size_t> at = markers_from(restart, entropy).rst;
  if (place == rst_place::ends_strip)
    for (size_t& m : at) m += 2;
  return cut_pieces(restart, part_of(restart, entropy, restart.size()), at, interval_rows(restart), true,
                    scan_in_first_strip);
}

old_jpeg_pieces scan_cut(const byte_vector& plain, const byte_vector& row_restart, uint32_t rows,
                         bool beyond) {
  const auto frame = frame_of(plain);
  const size_t entropy = entropy_start(plain), row_entropy = entropy_start(row_restart);
  // Intervals of exactly one MCU row are required, because the k-th interval stands for the k-th
  // MCU row below.
  if (!frame || entropy == npos || row_entropy == npos || interval_rows(row_restart) != mcu_height(*frame) ||
      rows % mcu_height(*frame) != 0)
    return {};
  const byte_vector data = part_of(plain, entropy, plain.size());
  // Where each MCU row starts in `plain`'s data: where its restart interval starts in `row_restart`'s,
  // without the markers before it, in proportion to the two streams' lengths.
  std::vector<size_t> row_at{0};
  for (const byte_vector& interval : restart_intervals(row_restart, row_entropy))
    row_at.push_back(row_at.back() + interval.size());
  // Scales to `plain`'s length: with 1000 bytes of intervals and 900 of data, a row at 500 moves
  // to 450. Changing the list in place works because the divisor is its last element and is
  // changed last.
  for (size_t& at : row_at) at = at * data.size() / row_at.back();
  const size_t per_strip = rows / mcu_height(*frame), mcu_rows = row_at.size() - 1;
  std::vector<size_t> at;
  for (size_t end = per_strip; end < mcu_rows; end += per_strip) {
    // Cuts fall in the middle of an MCU row on either side of the strip's true end. With two MCU
    // rows per strip, the first cut lies within row 2 when `beyond` (half a row too much) and
    // within row 1 otherwise (half a row too little), counting rows from 0.
    const size_t row = beyond ? end : end - 1;
    at.push_back((row_at[row] + row_at[row + 1]) / 2);
  }
  return cut_pieces(plain, data, at, rows, false, false);
}

old_jpeg_pieces interval_cut(const byte_vector& restart, uint32_t rows) {
  const size_t entropy = entropy_start(restart);
  const uint32_t interval = entropy == npos ? 0 : interval_rows(restart);
  const restart_markers markers = interval != 0 ? markers_from(restart, entropy) : restart_markers{};
  // eoi is npos for a missing SOS, unsuitable intervals and a missing EOI alike.
  if (markers.eoi == npos || (interval != rows && interval != 2 * rows)) return {};
  std::vector<size_t> at;
  size_t start = 0;
  // One pass more than there are RST markers, for the last interval, which ends at EOI.
  for (size_t k = 0; k <= markers.rst.size(); ++k) {
    const size_t end = k < markers.rst.size() ? markers.rst[k] : markers.eoi;
    if (interval == 2 * rows) {
      // Two strips share an interval, cut unevenly at a quarter of its bytes. For an interval from
      // 0 to an RST at 400 the cuts are 100 and 402. The last interval is split as well, so the
      // page must end with an interval of two strips; otherwise there is a strip too many and
      // whole_page rejects it.
      at.push_back(start + (end - start) / 4);
      if (k < markers.rst.size()) at.push_back(end + 2);
    } else if (k < markers.rst.size()) {
      // One strip per interval, cut 3 bytes early: with an RST at 400 the next strip starts at
      // 397, with the end of this interval and the marker in front of its own data.
      at.push_back(end - 3);
    }
    start = end + 2;
  }
  return cut_pieces(restart, part_of(restart, entropy, restart.size()), at, rows, true, false);
}

old_jpeg_pieces progressive_cut(const byte_vector& progressive, uint32_t rows) {
  const auto frame = frame_of(progressive);
  const size_t sos = find_marker(progressive, 0xDA);
  if (!frame || sos == npos || rows == 0) return {};
  // The data begins at the first SOS itself, not after it, because a progressive stream has
  // several scans and later segments lie between them. The header therefore ends before SOS.
  const byte_vector data = part_of(progressive, sos, progressive.size());
  const size_t strips = (frame->height + rows - 1) / rows;
  std::vector<size_t> at;
  // Equal shares of bytes, unrelated to image rows, since each scan runs over the whole image. For
  // 1000 bytes and 3 strips the cuts are 333 and 666.
  for (size_t k = 1; k < strips; ++k) at.push_back(data.size() * k / strips);
  old_jpeg_pieces page;
  page.frame = progressive;
  page.stream = markers_before_scan(progressive, true);
  page.strips = cut(data, at);
  page.rows = rows;
  return page;
}

old_jpeg_pieces scan_cut_short(const byte_vector& plain, const byte_vector& band_restart, uint32_t rows) {
  const auto frame = frame_of(plain);
  const size_t entropy = entropy_start(plain), band_entropy = entropy_start(band_restart);
  if (!frame || entropy == npos || band_entropy == npos || interval_rows(band_restart) != rows) return {};
  const std::vector<size_t> rst = markers_from(band_restart, band_entropy).rst;
  const byte_vector data = part_of(plain, entropy, plain.size());
  const size_t strips = (frame->height + rows - 1) / rows;
  // At least one byte must be left for strip 0 once the interval's last byte is taken off, and two
  // cuts are needed for the equal shares to play a part.
  if (rst.empty() || rst[0] < 2 || strips < 3) return {};
  // The first interval's bytes but its last, which holds its last bits and the fill after them.
  std::vector<size_t> at{rst[0] - 1};
  // Up to the first restart both streams code the same MCUs, so the bytes must agree; only the
  // interval's last byte may differ, as it is filled up where `plain` goes on with the next MCU.
  // If they don't agree, the cut says nothing about `plain`'s rows.
  if (part_of(data, 0, at[0]) != part_of(band_restart, band_entropy, band_entropy + at[0])) return {};
  for (size_t k = 2; k < strips; ++k) {
    at.push_back(data.size() * k / strips);
    // Strip 0's cut comes from the interval and the others from shares of the length, so they can
    // collide: with 1000 bytes, 4 strips and a first cut at 520, the share for k = 2 is 500.
    if (at.back() <= at[at.size() - 2]) return {};
  }
  return cut_pieces(plain, data, at, rows, false, false);
}

old_jpeg_pieces strips_across_mcu_rows(const byte_vector& row_restart, uint32_t rows) {
  const auto frame = frame_of(row_restart);
  const size_t entropy = entropy_start(row_restart);
  if (!frame || entropy == npos || rows == 0 || interval_rows(row_restart) != mcu_height(*frame)) return {};
  const std::vector<size_t> rst = markers_from(row_restart, entropy).rst;
  std::vector<size_t> at;
  for (uint32_t end = rows; end < frame->height; end += rows) {
    // The MCU row that holds the strip's last image row goes to this strip whole. With MCUs of 16
    // rows and strips of 24, ends at 24, 48 and 72 give MCU rows 1, 2 and 4, so the strips hold
    // rows 0 to 1, 2, and 3 to 4.
    const size_t mcu_row = (end - 1) / mcu_height(*frame);
    // No strip without bytes: every strip's last row lies in an MCU row after the one before's.
    if (mcu_row >= rst.size() || (!at.empty() && rst[mcu_row] + 2 <= at.back())) return {};
    // rst[k] closes MCU row k, and the 2 keeps that marker in the strip it ends.
    at.push_back(rst[mcu_row] + 2);
  }
  return cut_pieces(row_restart, part_of(row_restart, entropy, row_restart.size()), at, rows, true, false);
}

namespace {

// Whether the pieces make a page: a frame, and as many strips as its rows need.
bool whole_page(const old_jpeg_pieces& page) {
  const auto frame = frame_of(page.frame);
  // Rounded up for a lower last strip: 40 rows in strips of 16 need 3.
  return frame && page.rows != 0 && page.strips.size() == (frame->height + page.rows - 1) / page.rows;
}

// The fields of a page whose block of strips (and stream) is stored at `at`.
old_jpeg_fields page_fields(const old_jpeg_pieces& page, uint32_t at, const std::vector<size_t>& strip_at,
                            size_t stream_at, old_jpeg_counts counts) {
  old_jpeg_fields fields;
  // Positions within the block become file offsets by adding where the block was stored.
  for (const size_t start : strip_at) fields.offsets.push_back(at + start);
  fields.counts = old_jpeg_counts_of(counts, page.strips);
  fields.rows = page.rows;
  fields.restart_interval = page.restart_interval;
  if (!page.stream.empty()) {
    fields.jif = static_cast<uint32_t>(at + stream_at);
    fields.jif_length = static_cast<uint32_t>(page.stream.size());
    fields.no_jif_length = page.no_stream_length;
  } else if (page.stream_is_strip0) {
    // The interchange fields and the first strip offset lead to the same bytes. With neither a
    // stream nor this flag, the fields keep their defaults.
    fields.jif = static_cast<uint32_t>(fields.offsets[0]);
    fields.jif_length = static_cast<uint32_t>(page.strips[0].size());
  }
  return fields;
}

}  // namespace

byte_vector old_jpeg_page(const old_jpeg_pieces& page, const old_jpeg_layout& layout) {
  if (!whole_page(page)) return {};
  const old_jpeg_block block = old_jpeg_placed(page.strips, page.stream, layout);
  // No strip places means there is no such layout for these pieces, and the page comes back empty.
  if (block.strip_at.empty()) return {};
  TiffBytes t;
  // The block is stored before the directory is made, because the directory's offsets depend on
  // where it lands.
  const uint32_t at = t.data(block.bytes);
  old_jpeg_directory(t, page.frame, page_fields(page, at, block.strip_at, block.stream_at, layout.counts));
  return t.bytes();
}

byte_vector old_jpeg_pages_interleaved(const old_jpeg_pieces& first, const old_jpeg_pieces& second,
                                       old_jpeg_counts counts) {
  return old_jpeg_pages_interleaved({first, second}, interleaving::markers_first, counts);
}

// Stores all pages' pieces in one block. For pages A and B with two strips each, markers_first
// gives A B A0 B0 A1 B1, later_pages_first gives A B B0 A0 B1 A1, and markers_after_strip0 gives A
// A0 B B0 A1 B1. One page that isn't whole makes the result empty.
byte_vector old_jpeg_pages_interleaved(const std::vector<old_jpeg_pieces>& pages, interleaving order,
                                       old_jpeg_counts counts) {
  if (pages.empty() || !std::all_of(pages.begin(), pages.end(), whole_page)) return {};
  const size_t n = pages.size();
  byte_vector block;
  std::vector<size_t> stream_at(n);
  std::vector<std::vector<size_t>> strip_at(n);
  const auto put = [&block](const byte_vector& bytes) {
    block.insert(block.end(), bytes.begin(), bytes.end());
    // The place where the piece just added starts.
    return block.size() - bytes.size();
  };
  size_t most = 0;
  for (size_t p = 0; p < n; ++p) {
    stream_at[p] = put(pages[p].stream);
    if (order == interleaving::markers_after_strip0) strip_at[p].push_back(put(pages[p].strips[0]));
    most = std::max(most, pages[p].strips.size());
  }
  // Strip 0 was placed with the markers in that order and must not be stored again.
  for (size_t k = order == interleaving::markers_after_strip0 ? 1 : 0; k < most; ++k) {
    for (size_t i = 0; i < n; ++i) {
      const size_t p = order == interleaving::later_pages_first ? n - 1 - i : i;
      // Pages with fewer strips drop out of the later rounds.
      if (k < pages[p].strips.size()) strip_at[p].push_back(put(pages[p].strips[k]));
    }
  }
  TiffBytes t;
  const uint32_t at = t.data(block);
  for (size_t p = 0; p < n; ++p)
    old_jpeg_directory(t, pages[p].frame, page_fields(pages[p], at, strip_at[p], stream_at[p], counts));
  return t.bytes();
}

byte_vector old_jpeg_page_behind(const old_jpeg_pieces& page, const std::vector<byte_vector>& before,
                                 old_jpeg_counts counts, size_t in_length) {
  if (!whole_page(page) || page.stream.empty()) return {};
  byte_vector block = page.stream;
  std::vector<size_t> strip_at;
  // The stated stream length grows to the end of the last strip that `in_length` covers. With a
  // stream of 600 bytes, 10 bytes before strip 0 and 400 in it, `in_length` 0 states 600 and 1
  // states 1010.
  size_t stated = page.stream.size();
  for (size_t k = 0; k < page.strips.size(); ++k) {
    if (k < before.size()) block.insert(block.end(), before[k].begin(), before[k].end());
    strip_at.push_back(block.size());
    block.insert(block.end(), page.strips[k].begin(), page.strips[k].end());
    if (k < in_length) stated = block.size();
  }
  TiffBytes t;
  const uint32_t at = t.data(block);
  old_jpeg_fields fields = page_fields(page, at, strip_at, 0, counts);
  // Replaces the length page_fields took from the stream alone; the stream's place is 0 because it
  // opens the block.
  fields.jif_length = static_cast<uint32_t>(stated);
  old_jpeg_directory(t, page.frame, fields);
  return t.bytes();
}

byte_vector other_data(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  byte_vector out(n);
  // The remainder runs from 0 to 254, so no byte is 0xFF and the data can't contain a marker. The
  // same seed gives the same bytes.
  for (uint8_t& b : out) b = static_cast<uint8_t>(random() % 0xFF);
  return out;
}

byte_vector without_eoi(const byte_vector& stream) {
  const size_t eoi = markers_from(stream, entropy_start(stream)).eoi;
  // Whatever follows the EOI goes as well. A stream without SOS or EOI gives an empty result.
  return eoi == npos ? byte_vector{} : part_of(stream, 0, entropy_start(stream) + eoi);
}

strips_in_stream strips_at_markers(const byte_vector& restart, uint32_t rows) {
  const auto frame = frame_of(restart);
  const size_t entropy = entropy_start(restart);
  const uint32_t interval = entropy == npos ? 0 : interval_rows(restart);
  const restart_markers markers = interval != 0 ? markers_from(restart, entropy) : restart_markers{};
  if (!frame || markers.eoi == npos || (interval != rows && interval != 2 * rows)) return {};
  strips_in_stream page;
  page.stream = restart;
  page.rows = rows;
  page.restart_interval = restart_mcus(restart);
  size_t start = entropy;
  for (size_t k = 0; k <= markers.rst.size(); ++k) {
    const size_t end = entropy + (k < markers.rst.size() ? markers.rst[k] : markers.eoi);
    // The last interval may hold just one strip: for 40 rows, strips of 8 and intervals of 16,
    // interval 2 has 8 rows and is not halved, which gives the 5 strips the page needs.
    const uint32_t interval_height = std::min(interval, frame->height - static_cast<uint32_t>(k) * interval);
    page.strip_at.push_back(start);
    if (interval_height > rows) {
      // Halfway into the interval, never right after an 0xFF byte.
      size_t half = start + (end - start) / 2;
      while (restart[half - 1] == 0xFF) ++half;
      page.strip_end.push_back(half);
      page.strip_at.push_back(half);
    }
    page.strip_end.push_back(end);
    // Steps over the RST, so the marker belongs to neither strip.
    start = end + 2;
  }
  return page;
}

strips_in_stream strips_after_markers(const byte_vector& restart) {
  const size_t entropy = entropy_start(restart);
  const restart_markers markers = entropy != npos ? markers_from(restart, entropy) : restart_markers{};
  if (markers.eoi == npos || interval_rows(restart) == 0) return {};
  strips_in_stream page;
  page.stream = restart;
  page.rows = interval_rows(restart);
  page.restart_interval = restart_mcus(restart);
  // Strip 0 starts at SOI and so takes in the headers. The strips leave no gaps: each ends right
  // after an RST, where the next one starts, and the last runs to the stream's end.
  page.strip_at.push_back(0);
  for (const size_t m : markers.rst) {
    page.strip_end.push_back(entropy + m + 2);
    page.strip_at.push_back(entropy + m + 2);
  }
  page.strip_end.push_back(restart.size());
  return page;
}

byte_vector stream_holding_strips(const strips_in_stream& page, stream_length length, old_jpeg_counts counts,
                                  int pages, uint16_t photometric) {
  // into_strip1 below reads the places of strip 1.
  if (page.strip_at.size() < 2) return {};
  TiffBytes t;
  const uint32_t at = t.data(page.stream);
  old_jpeg_fields fields;
  for (size_t k = 0; k < page.strip_at.size(); ++k) {
    fields.offsets.push_back(at + page.strip_at[k]);
    if (counts != old_jpeg_counts::absent)
      fields.counts.push_back(counts == old_jpeg_counts::zero ? 0 : page.strip_end[k] - page.strip_at[k]);
  }
  fields.rows = page.rows;
  fields.restart_interval = page.restart_interval;
  fields.photometric = photometric;
  // The strips lie inside the stream itself, so the interchange fields and the strip offsets lead
  // into the same stored bytes.
  fields.jif = at;
  switch (length) {
    case stream_length::whole:
      fields.jif_length = static_cast<uint32_t>(page.stream.size());
      break;
    case stream_length::absent:
      fields.no_jif_length = true;
      break;
    case stream_length::into_strip1:
      // Lengths count from the start of the stream, so this one ends halfway through strip 1: at
      // 1200 for a strip from 1000 to 1400.
      fields.jif_length = static_cast<uint32_t>((page.strip_at[1] + page.strip_end[1]) / 2);
      break;
    case stream_length::strip0:
      // Here the interchange fields name just the bytes of strip 0 and not the start of the
      // stream.
      fields.jif = static_cast<uint32_t>(at + page.strip_at[0]);
      fields.jif_length = static_cast<uint32_t>(page.strip_end[0] - page.strip_at[0]);
      break;
    case stream_length::to_scan:
      fields.jif_length = static_cast<uint32_t>(entropy_start(page.stream));
      break;
    case stream_length::zero:
      fields.jif_length = 0;
      break;
  }
  // Each directory gets the same fields, so several pages share one stored stream.
  for (int p = 0; p < pages; ++p)
    old_jpeg_directory(t, page.frame.empty() ? page.stream : page.frame, fields);
  return t.bytes();
}

namespace {

// The stream with its SOF0 frame as high as `height`.
byte_vector with_height(byte_vector stream, uint32_t height) {
  const size_t sof = find_marker(stream, 0xC0);
  if (sof == npos) return {};
  // The height is stored high byte first: 300 becomes 1 and 44.
  stream[sof + 5] = static_cast<uint8_t>(height >> 8);
  stream[sof + 6] = static_cast<uint8_t>(height);
  return stream;
}

// Where the restart intervals of a stream's entropy-coded data lie: interval k's data from start[k] up to
// end[k], where its RST marker (or EOI, for the last) starts.
struct interval_places {
  std::vector<size_t> start, end;
};
std::optional<interval_places> intervals_of(const byte_vector& stream) {
  const size_t entropy = entropy_start(stream);
  const restart_markers markers = entropy != npos ? markers_from(stream, entropy) : restart_markers{};
  // Callers may rely on at least one interval, on as many ends as starts, and on an interval
  // height that isn't 0.
  if (markers.eoi == npos || interval_rows(stream) == 0) return std::nullopt;
  interval_places places;
  places.start.push_back(entropy);
  for (const size_t m : markers.rst) {
    places.end.push_back(entropy + m);
    places.start.push_back(entropy + m + 2);
  }
  places.end.push_back(entropy + markers.eoi);
  return places;
}

// A page of `restart` whose strips start at these places, each running up to the next (the last to the
// stream's end).
strips_in_stream strips_starting_at(const byte_vector& restart, std::vector<size_t> at, uint32_t rows) {
  strips_in_stream page;
  page.stream = restart;
  page.rows = rows;
  page.restart_interval = restart_mcus(restart);
  page.strip_at = std::move(at);
  // Strips leave no gaps, so an RST in front of the next start belongs to the earlier strip.
  for (size_t k = 1; k < page.strip_at.size(); ++k) page.strip_end.push_back(page.strip_at[k]);
  page.strip_end.push_back(restart.size());
  return page;
}

}  // namespace

strips_in_stream restart_groups(const byte_vector& restart, uint32_t per_strip, uint32_t cuts) {
  const auto frame = frame_of(restart);
  const auto places = intervals_of(restart);
  // Either several intervals make a strip or an interval is cut into several strips, not both.
  if (!frame || !places || per_strip == 0 || cuts == 0 || (per_strip > 1 && cuts > 1)) return {};
  const uint32_t rows = interval_rows(restart);
  // Every part of a cut interval must be a whole number of MCU rows: 32 rows with 16-row MCUs
  // allow 2 cuts but not 4.
  if (rows % cuts != 0 || rows / cuts % mcu_height(*frame) != 0) return {};
  std::vector<size_t> at;
  for (size_t k = 0; k < places->start.size(); k += per_strip) {
    const size_t from = places->start[k], data = places->end[k] - from;
    for (size_t i = 0; i < cuts; ++i) {
      size_t cut = from + data * i / cuts;
      // Never between an 0xFF byte and the byte it stuffs.
      while (i > 0 && restart[cut - 1] == 0xFF) ++cut;
      at.push_back(cut);
    }
  }
  // Intervals of 32 rows give strips of 96 with three per strip, or of 16 with two cuts.
  return strips_starting_at(restart, at, per_strip * rows / cuts);
}

strips_in_stream scan_shares(const byte_vector& stream, uint32_t rows) {
  const auto frame = frame_of(stream);
  const size_t entropy = entropy_start(stream);
  if (!frame || entropy == npos || rows == 0 || rows % mcu_height(*frame) != 0) return {};
  const size_t strips = (frame->height + rows - 1) / rows, data = stream.size() - entropy;
  std::vector<size_t> at{entropy};
  for (size_t k = 1; k < strips; ++k) {
    // Shares of the bytes up to the stream's end, EOI included. With data from 600 and 900 bytes
    // of it, three strips start at 600, 900 and 1200.
    size_t cut = entropy + data * k / strips;
    while (stream[cut - 1] == 0xFF) ++cut;
    at.push_back(cut);
  }
  return strips_starting_at(stream, at, rows);
}

strips_in_stream with_bytes_before_strips(const strips_in_stream& page,
                                          const std::vector<byte_vector>& after) {
  strips_in_stream out = page;
  // From the last insertion back, so that the places before it stand.
  for (size_t k = std::min(after.size() + 1, page.strip_at.size()); k-- > 1;) {
    // Strip 0 never gets bytes in front: after[0] belongs before strip 1. The place is read from
    // `page`, which stays unchanged while `out` shifts.
    const size_t at = page.strip_at[k], n = after[k - 1].size();
    out.stream.insert(out.stream.begin() + static_cast<std::ptrdiff_t>(at), after[k - 1].begin(),
                      after[k - 1].end());
    for (size_t& s : out.strip_at) s += s >= at ? n : 0;
    // An end equal to the insertion place moves too, so if strip k - 1 runs right up to strip k it
    // takes in the inserted bytes. If it ends earlier, they lie between the two.
    for (size_t& e : out.strip_end) e += e >= at ? n : 0;
  }
  return out;
}

byte_vector intervals_kept(const byte_vector& restart, const std::vector<size_t>& kept) {
  const auto places = intervals_of(restart);
  // Only the last index is checked against the stream, so `kept` must be ascending.
  if (!places || kept.empty() || kept.back() >= places->start.size()) return {};
  byte_vector out = with_height(part_of(restart, 0, places->start[0]),
                                static_cast<uint32_t>(kept.size()) * interval_rows(restart));
  for (size_t i = 0; i < kept.size(); ++i) {
    const byte_vector data = part_of(restart, places->start[kept[i]], places->end[kept[i]]);
    out.insert(out.end(), data.begin(), data.end());
    // The markers are numbered anew, since a decoder expects RST0 to RST7 in turn. Keeping
    // intervals 0, 2 and 3 gives their data followed by RST0, RST1 and EOI.
    out.insert(out.end(), {0xFF, static_cast<uint8_t>(i + 1 < kept.size() ? 0xD0 + i % 8 : 0xD9)});
  }
  return out;
}

strips_in_stream intervals_named(const byte_vector& restart, const std::vector<size_t>& named,
                                 bool frame_of_page) {
  const auto places = intervals_of(restart);
  // `named` must be ascending, as just its first and last index are checked.
  if (!places || named.size() < 2 || named[0] != 0 || named.back() >= places->start.size()) return {};
  strips_in_stream page;
  const uint32_t rows = interval_rows(restart), height = static_cast<uint32_t>(named.size()) * rows;
  // The unnamed intervals stay in the stream. For {0, 2} with 16-row intervals the page is 32 rows
  // high; `frame_of_page` decides whether the stream's own SOF says so or keeps its larger height.
  page.stream = frame_of_page ? with_height(restart, height) : restart;
  page.frame = with_height(restart, height);
  page.rows = rows;
  page.restart_interval = restart_mcus(restart);
  for (const size_t k : named) {
    page.strip_at.push_back(places->start[k]);
    // A strip includes the RST that ends its interval, and the last interval includes EOI.
    page.strip_end.push_back(k + 1 < places->start.size() ? places->end[k] + 2 : restart.size());
  }
  return page;
}

old_jpeg_pieces pieces_apart(const strips_in_stream& page) {
  // Strip 0 must start right after the SOS segment, so that what lies before it is the interchange
  // stream. Pages from strips_after_markers, whose strip 0 starts at SOI, give an empty result.
  if (page.strip_at.empty() || page.strip_at[0] != entropy_start(page.stream)) return {};
  old_jpeg_pieces pieces;
  pieces.frame = page.frame.empty() ? page.stream : page.frame;
  pieces.stream = part_of(page.stream, 0, page.strip_at[0]);
  for (size_t k = 0; k < page.strip_at.size(); ++k)
    pieces.strips.push_back(part_of(page.stream, page.strip_at[k], page.strip_end[k]));
  pieces.rows = page.rows;
  pieces.restart_interval = page.restart_interval;
  return pieces;
}

std::vector<size_t> reversed_order(size_t n) {
  std::vector<size_t> order(n);
  // Filling from the back gives 3, 2, 1, 0 for n = 4.
  std::iota(order.rbegin(), order.rend(), 0);
  return order;
}

std::vector<size_t> shuffled_order(size_t n, uint32_t seed) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // A seed repeats its order with the same standard library, but std::shuffle may give another
  // order with a different one.
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  // Never the index order itself.
  if (n > 1 && std::is_sorted(order.begin(), order.end())) std::swap(order[0], order[1]);
  return order;
}

}  // namespace zot::test

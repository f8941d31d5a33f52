// Old-style JPEG pages (Compression 6) laid out as writers lay them out, cut from cjpeg streams of one
// picture: bands coded apart, whole streams per strip, a restart interval per strip with or without its
// marker, one scan cut at byte points, a progressive stream cut into strips; placed in any order, with
// counts stated, 0 or absent, alone or beside another page's strips.
#pragma once

#include <cstdint>
#include <vector>

#include "support/jpeg_fixtures.h"

namespace zot::test {

// The pieces of one old-style JPEG page: the strips in index order and what the directory says of them.
struct old_jpeg_pieces {
  byte_vector frame;   // a stream whose frame is the page's: its SOF gives the page's size and sampling
  byte_vector stream;  // the interchange stream; empty: the page has none
  // JPEGInterchangeFormat names strip 0 (a whole stream), not a stream of its own.
  bool stream_is_strip0 = false;
  // JPEGInterchangeFormat without JPEGInterchangeFormatLength.
  bool no_stream_length = false;
  std::vector<byte_vector> strips;
  uint32_t rows = 0;              // RowsPerStrip
  uint32_t restart_interval = 0;  // JPEGRestartInterval; 0: none
};

// The whole streams of the bands a stream's restart intervals code (cjpeg -restart N): each the stream's
// markers without DRI, its frame as high as the band, the SOS segment, the interval's data and EOI. The
// same bytes as cjpeg's stream of the band alone, whose entropy-coded data too starts with DC prediction
// from 0 and ends padded to a byte.
std::vector<byte_vector> band_streams_of(const byte_vector& restart);

// Every band its own stream, `bands` (band_streams_of() a stream of the picture of `plain`, cjpeg's stream
// of the whole picture without restart intervals): the interchange stream is `plain`'s markers and SOS
// segment, every strip the entropy-coded data of its band, the last one followed by EOI.
// With `scan_in_first_strip` the SOS segment opens strip 0 instead of ending the interchange stream.
old_jpeg_pieces bands_apart(const byte_vector& plain, const std::vector<byte_vector>& bands,
                            bool scan_in_first_strip);

// Every strip a whole stream of its band (SOI to EOI); JPEGInterchangeFormat is absent, or with `named`
// names strip 0's stream.
old_jpeg_pieces band_streams(const byte_vector& plain, const std::vector<byte_vector>& bands, bool named);

// A strip per restart interval of `restart` (cjpeg -restart N), without its RST marker, strip 0 after
// the interchange stream's SOS segment and the last one followed by EOI; RowsPerStrip N MCU rows and
// JPEGRestartInterval the stream's interval. The interchange stream keeps its DRI segment with
// `keep_dri`.
old_jpeg_pieces restart_strips(const byte_vector& restart, bool keep_dri);

// Where the RST markers of a strip per restart interval lie: opening the strip after the interval they
// end, or ending the strip of that interval.
enum class rst_place { opens_next, ends_strip };
// A strip per restart interval of `restart` with its RST marker stored (the stream read through is
// `restart` itself): strip 0 after the interchange stream's SOS segment, or with `scan_in_first_strip`
// opening the scan with it; the last strip ends with EOI.
old_jpeg_pieces marker_strips(const byte_vector& restart, rst_place place, bool scan_in_first_strip);

// One scan without restart intervals, `plain`, cut into strips of `rows` rows at byte points: each strip
// ending in the middle of its band's last MCU row (`beyond` false: its bytes run out inside its rows), or
// in the middle of the next band's first MCU row (its bytes run on beyond its rows). `row_restart`, the
// same picture with a restart interval per MCU row, tells where the MCU rows lie (in proportion).
old_jpeg_pieces scan_cut(const byte_vector& plain, const byte_vector& row_restart, uint32_t rows,
                         bool beyond);

// One stream with restart intervals, `restart`, its RST markers in place, cut into strips whose
// boundaries lie inside intervals. `rows` a strip: with intervals of two strips' rows, each interval is
// cut a quarter into its data and after its RST marker; with intervals of one strip's rows, each strip
// ends three bytes before its interval's end.
old_jpeg_pieces interval_cut(const byte_vector& restart, uint32_t rows);

// A progressive stream cut into strips of `rows` rows' share of its bytes each (strip 0 opening its first
// scan, the last ending with EOI): its scans run across the strips.
old_jpeg_pieces progressive_cut(const byte_vector& progressive, uint32_t rows);

// The stream without its EOI marker, as a writer that never closed it leaves it.
byte_vector without_eoi(const byte_vector& stream);

// One page of the pieces laid out as `layout` says (order, gap, stream_gap, counts); empty when they
// do not fit it or are not as many strips as the page's rows need.
byte_vector old_jpeg_page(const old_jpeg_pieces& page, const old_jpeg_layout& layout);

// Two pages whose strips lie beside each other: both interchange streams, then strip k of page 1 and
// strip k of page 2, for each k in turn; counts as given.
byte_vector old_jpeg_pages_interleaved(const old_jpeg_pieces& first, const old_jpeg_pieces& second,
                                       old_jpeg_counts counts);

// How the pieces of pages written strip by strip lie in the file:
enum class interleaving {
  markers_first,         // every page's interchange stream, then strip k of each page in page order, k by k
  later_pages_first,     // the same, strip k of the last page first
  markers_after_strip0,  // each page's interchange stream followed by its strip 0, then as markers_first
};
// Pages whose strips lie beside each other, as `order` says; counts as given, each page's stream stated
// over itself (or not at all, as its pieces say). Empty when a page is not whole.
byte_vector old_jpeg_pages_interleaved(const std::vector<old_jpeg_pieces>& pages, interleaving order,
                                       old_jpeg_counts counts);

// One page: its interchange stream, then each strip k in index order behind the bytes `before[k]` (none
// where `before` has no such entry); JPEGInterchangeFormatLength over the stream and the first `in_length`
// strips with the bytes before them (absent where the pieces say so). Empty when the page is not whole.
byte_vector old_jpeg_page_behind(const old_jpeg_pieces& page, const std::vector<byte_vector>& before,
                                 old_jpeg_counts counts, size_t in_length = 0);

// `n` bytes of something else than JPEG data (no 0xFF among them), the same for the same seed.
byte_vector other_data(size_t n, uint32_t seed);

// ---- pages whose interchange stream holds their strips

// A whole stream (SOI to EOI, DRI in it, RST markers in place) and where a page's strips lie inside it.
struct strips_in_stream {
  byte_vector stream;
  byte_vector frame;  // a stream whose frame is the page's (its size in the directory); empty: the stream's
  std::vector<size_t> strip_at;   // where each strip starts in the stream
  std::vector<size_t> strip_end;  // where each strip's stated count ends
  uint32_t rows = 0;              // RowsPerStrip
  uint32_t restart_interval = 0;  // JPEGRestartInterval in MCUs
};

// `restart` (cjpeg -restart N) holding strips of `rows` rows, its interval's rows or half of them: strip 0
// where the entropy-coded data starts, a strip that opens an interval right after the RST marker before
// it, one halfway into an interval at a byte point. The stated counts end where the next strip starts or
// before the RST marker or EOI that ends the strip's interval.
strips_in_stream strips_at_markers(const byte_vector& restart, uint32_t rows);

// `restart` (cjpeg -restart 1) cut after its RST markers: strip 0 opens with SOI and holds the markers and
// the first interval with its RST marker, each later strip the next interval with its marker, the last
// EOI; the counts end where the next strip starts.
strips_in_stream strips_after_markers(const byte_vector& restart);

// JPEGInterchangeFormatLength of a stream holding the strips: the whole stream's, none (the tag absent),
// one ending halfway into strip 1, strip 0's (JPEGInterchangeFormat names strip 0), up to the end of
// the stream's first SOS segment, or 0.
enum class stream_length { whole, absent, into_strip1, strip0, to_scan, zero };

// `pages` pages naming the one stream and its strips: JPEGInterchangeFormat at the stream (or strip 0),
// its length as `length` says, counts as `counts` says, Photometric `photometric` (0: as the frame's
// components say).
byte_vector stream_holding_strips(const strips_in_stream& page, stream_length length, old_jpeg_counts counts,
                                  int pages, uint16_t photometric = 0);

// `restart` (cjpeg -restart N) in strips of `per_strip` restart intervals each, every strip but the last
// ending with the RST marker of its last interval, the last with EOI; or, with `cuts` above 1, every
// interval cut into that many strips at byte points, its first strip opening right after the RST marker
// before it and its last one ending with its own (the intervals' rows must split into whole MCU rows).
// Each stated count ends where the next strip starts. Empty when the stream's intervals do not fit.
strips_in_stream restart_groups(const byte_vector& restart, uint32_t per_strip, uint32_t cuts = 1);

// `stream` (any restart interval) in strips of `rows` rows (whole MCU rows) cut at even shares of its
// entropy-coded data's bytes, wherever those fall (inside an interval, next to an RST marker); each stated
// count ends where the next strip starts.
strips_in_stream scan_shares(const byte_vector& stream, uint32_t rows);

// The page with `after[k]` inserted where strip k + 1 starts, inside strip k: strip k's count runs up to
// the next strip, which starts after those bytes (after a strip's RST marker, where the strips end with
// theirs).
strips_in_stream with_bytes_before_strips(const strips_in_stream& page,
                                          const std::vector<byte_vector>& after);

// Only the restart intervals `kept` (ascending) of `restart`, RST markers numbered afresh between them and
// the frame as high as they are: the stream of the picture a page shows whose strips name those intervals.
byte_vector intervals_kept(const byte_vector& restart, const std::vector<size_t>& kept);

// A page whose strips start at the restart intervals `named` of `restart` (ascending, the first 0), each
// stated over its interval and the RST marker that ends it; the intervals between them lie in the stream
// and in no strip. The page (the directory's size) is as high as the named intervals, and so is the
// stream's frame with `frame_of_page`, else the stream's frame stays the whole picture's.
strips_in_stream intervals_named(const byte_vector& restart, const std::vector<size_t>& named,
                                 bool frame_of_page);

// The page's pieces stored apart: its stream's markers up to strip 0 (SOI to the end of the first SOS
// segment, DRI kept) as the interchange stream, and each strip a piece of its own.
old_jpeg_pieces pieces_apart(const strips_in_stream& page);

// ---- pages whose strips do not end where their rows' data does

// One scan without restart intervals, `plain`, cut into strips of `rows` rows (whole MCU rows): strip 0
// ending one byte before the end of its rows' data, so that the bits of its last codes lie in strip 1,
// the later strips at their rows' share of the bytes. `band_restart`, the same picture with a restart
// interval of `rows` rows, tells where strip 0's data ends: its first interval holds the same bits.
old_jpeg_pieces scan_cut_short(const byte_vector& plain, const byte_vector& band_restart, uint32_t rows);

// A stream with a restart interval per MCU row, `row_restart`, its RST markers in place, cut into strips
// of `rows` rows, not a whole number of MCU rows: each strip ends after the RST marker of the MCU row
// its last row lies in, so that a strip may hold rows it does not name. Read through, the strips are
// `row_restart`'s scan.
old_jpeg_pieces strips_across_mcu_rows(const byte_vector& row_restart, uint32_t rows);

// An order of n strips: reversed, or shuffled the same way for the same seed.
std::vector<size_t> reversed_order(size_t n);
std::vector<size_t> shuffled_order(size_t n, uint32_t seed);

}  // namespace zot::test

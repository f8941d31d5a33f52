// The readings of an old-style JPEG page's bytes that its tags allow, in the order they are tried, and the
// one the page is read by: the reading that honours every strip's offset comes first, then the strips
// joined as one stream, then the interchange stream as it lies. A decode only vetoes a reading: a later
// one is taken only where every one before it fails to decode. The image routes, the save and its
// read-back all settle a page by this one list.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

namespace zot {

class ZOT_InputStorage;
class ZOT_JPEGStrips;
class ZOT_Manager;
class ZOT_TIFFInfo;

enum class ZOT_OldJPEGReadingKind : uint8_t {
  // The markers of the interchange stream (SOI to the end of its first SOS segment), then each strip from
  // its own offset over its count or, for a count of 0, its measured extent. A page of several strips has
  // each one read as a segment of its own that accounts for its own rows (its predictions and restart
  // interval starting afresh at its first byte, its rows ending at its end or at a marker, whatever it
  // holds after that marker not read); a page of one strip is read as one stream.
  strips_at_offsets,
  // The markers, then every strip with what lies with it (an RST marker right after its count), joined in
  // index order and read as one stream: a scan cut at byte points.
  strips_joined,
  // The interchange stream over its stated length, then what each strip holds past it; strips coded
  // apart after the stream are read apart.
  stream_as_it_lies,
};

// One reading: its kind, and whether its strips that do not open with SOI are read bit-reversed (a page of
// FillOrder 2).
struct ZOT_OldJPEGWay {
  ZOT_OldJPEGReadingKind kind = ZOT_OldJPEGReadingKind::strips_at_offsets;
  bool reversed = false;
};

// The readings a page's tags allow, in the order they are tried, none decoding the same bytes the same way
// as one before it.
struct ZOT_OldJPEGWays {
  static constexpr uint32_t kMost = 6;
  ZOT_OldJPEGWay way[kMost];
  uint32_t count = 0;
};

// The ways of a page whose pieces are measured (tiff_old_jpeg_pieces), in the file under `storage`; false
// when memory runs out.
bool tiff_old_jpeg_ways(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage, ZOT_OldJPEGWays* ways);

// Whether a measured page's markers and strips (at their own lengths, in index order) lie apart in the file
// under `storage`: not back to back, RST markers between them aside.
bool tiff_old_jpeg_pieces_apart(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage);

// One reading as a decoder takes it: the head (the markers, or the stream as it lies; a count of 0 for
// none) and each strip the page reads in index order (a count of 0: no bytes of its own there).
struct ZOT_OldJPEGReading {
  explicit ZOT_OldJPEGReading(ZOT_Manager* manager) : offsets(manager), counts(manager) {}

  ZOT_OldJPEGWay way;
  uint64_t head_offset = 0, head_count = 0;
  ZOT_Vector<unsigned int> offsets, counts;
  // The strips after the first are read from their own first byte, each a segment of its own; else the
  // head and every strip are one stream.
  bool strips_apart = false;
  // The strips' rows for the decoder (0: one stream).
  uint32_t strip_rows = 0;
};

// The bytes reading `way` of a measured page decodes; false when memory runs out.
bool tiff_old_jpeg_reading(const ZOT_TIFFInfo& page, ZOT_OldJPEGWay way, ZOT_OldJPEGReading& reading);

// How a page is read, settled once for the page (kept with its pieces) so that every route decodes it
// alike: the first of its ways whose quiet decode, held to account for its bytes, goes through, or the last
// one; none where the page's bytes cannot be told apart (a pad byte that may be the stuffed one, or a
// reading that honours every offset and leaves bytes of a strip unread beside a later reading that decodes
// as well: two pictures).
struct ZOT_OldJPEGSettled {
  bool readable = false;
  ZOT_OldJPEGWay way;
  uint32_t index = 0;
  // How many ways the tags allow.
  uint32_t ways = 0;
  // A quiet decode of the reading went through.
  bool verified = false;
  // The route's decode must account for the reading's bytes: it was not verified, and it is the last of
  // several, or its strips are read apart with one of count 0 among them (whose extent may run over bytes
  // of something else).
  bool held = false;
};

// Settles the page `page` (its pieces measured over `shared`, the file's locked view); false after a
// report (no memory).
bool tiff_old_jpeg_settle(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                          ZOT_OldJPEGSettled* settled);

// The bytes of the file the page's settled reading reads bit-reversed (a reversed way's strips that do not
// open with SOI), as ascending ranges [from, to) that neither touch nor overlap; none for a page read as
// stored. False after a report.
bool tiff_old_jpeg_reversed_ranges(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                                   ZOT_Vector<uint64_t>& from, ZOT_Vector<uint64_t>& to);

// Whether reading `reading` of the page decodes, quietly: every row filled and (with `held`) every byte it
// reads accounted for. `bytes_after_rows`, when given, tells whether a strip read apart held bytes after
// the marker its rows ended at. Reports nothing but a failed allocation.
bool tiff_old_jpeg_fits(ZOT_Manager* manager, ZOT_InputStorage* shared, const ZOT_TIFFInfo& page,
                        const ZOT_OldJPEGReading& reading, bool held, bool* bytes_after_rows = nullptr);

// The storage the reading's decoder starts in: its head and strip 0 (where its strips are read apart) or
// all its strips, one window where they lie back to back, else each read from its own offset; buffered,
// strips that a reversed way reads bit-reversed. Null after a report.
ZOT_InputStorage* tiff_old_jpeg_stream(ZOT_Manager* manager, ZOT_InputStorage* shared,
                                       const ZOT_OldJPEGReading& reading);

// The strips after the first of a reading whose strips are read apart, each opened from `file` when the
// decoder reaches it; null after a report.
ZOT_JPEGStrips* tiff_old_jpeg_following(ZOT_Manager* manager, ZOT_InputStorage* file,
                                        const ZOT_OldJPEGReading& reading);

}  // namespace zot

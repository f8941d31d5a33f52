// What one strip of a TIFF page is: the header its decoder works under, and the byte range it takes in
// the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include <framework/zot_vector>

namespace zot {

class ZOT_Header;
class ZOT_InputStorage;
class ZOT_Manager;
struct ZOT_OldJPEGPieces;
class ZOT_TIFFAttributes;
class ZOT_TIFFInfo;

// The header of a strip of `plane` (0 for chunky pages): the page header with the strip's rows, one
// sample for planar pages, encode type unknown for subsampled raw data (data units, not lines), the
// chroma size for the later planes of a subsampled planar page, the whole page for old-style JPEG.
bool tiff_strip_header(ZOT_Header& header, const ZOT_TIFFInfo& info, uint16_t plane);

// The size of the file under `storage`: 0 for none, or when it cannot be told.
uint64_t tiff_file_size(ZOT_InputStorage* storage);

// Where an old-style JPEG page's data starts: its interchange stream (JPEGInterchangeFormat) or its first
// strip in the file, whichever lies first (a page without a stream, its tables in JPEGQTables and the like,
// starts at its first strip).
uint32_t tiff_old_jpeg_start(const ZOT_TIFFAttributes& page);

// Whether an old-style JPEG page's strips are coded separately, each a band of RowsPerStrip rows: the
// first one starts at or past the end its interchange stream states (always, for a page without one).
bool tiff_old_jpeg_separately_coded(const ZOT_TIFFAttributes& page);

// Whether an old-style JPEG page's first strip lies before its interchange stream (its scan before its
// SOI): such a page loads, with a warning, and is not decoded.
bool tiff_old_jpeg_strip_before_stream(const ZOT_TIFFAttributes& page);

// Whether an old-style JPEG page has strips a decoder may keep apart: a chunky page of more than one strip,
// each stored. One decoder then reads the head of a reading and the first strip, and each later strip from
// its own first byte: a strip's bytes may run on past its data (a count may take in padding, a strip of
// unknown length runs to whatever the file holds next), and what follows the data of one strip is not
// the start of the next one's, as a decoder reading on would take it.
bool tiff_old_jpeg_several_strips(const ZOT_TIFFInfo& info);
// Whether one of the page's first `strips` strips states a count of 0: where a reading keeps such a strip
// apart, it runs as far as the file lets its data run, and its decode must account for its bytes.
bool tiff_old_jpeg_count_0_among(const ZOT_TIFFAttributes& page, std::size_t strips);

// The pieces an old-style JPEG page decodes from, in the file under `storage`, measured by one rule for
// the image routes and the saves: the markers of its interchange stream (none for a page without one, or
// whose strip starts where the stream does), the stream as it lies, and each strip the page reads (its
// planes' strips, of a StripOffsets that may hold more), in index order. The markers are the stream's
// marker segments, SOI to the end of its first SOS segment, within its stated end and the first of those
// strips that starts at or after the stream; a stream of no stated length ends before the first place the
// file uses after it at the latest (as ZOT_TIFFFilePlaces gives them). Whatever lies between the SOS
// segment and the strips (padding, filler) is no marker. The stream as it lies runs over its stated
// length, or is its markers where it states none. A strip runs as far as its count says, or, for a count
// of 0 (length unknown), as far as its coded data goes: to the end-of-image marker that closes it, or to
// the first place after it that any page of the file uses (a strip, a stream, a directory, a child
// directory, a value stored apart), or to the start of another JPEG stream, else to the end of the file;
// but a place inside the page's own interchange stream (over its stated length, or where it states none,
// as far as it is a whole stream, SOI to EOI: another page's strip in the stream both name, say) ends none
// of its strips, and a strip that holds a whole stream of its own, SOI to EOI, holds all of it, whatever
// place lies inside (the page's own strips aside). Where the file uses more places than are held, the
// page is not measured (0x81000000). Where the page's strips lie apart from its stream, a restart marker
// that ends such a strip there (followed by nothing but zero bytes of padding) is left out with that
// padding, as the separator libtiff takes it for, when every such strip but the last ends so: each holds
// one restart interval, as a stated count would give it. Strips inside the stream keep their markers, as
// the stream holds them. Strips that share an offset are measured once. Every piece is cut at the end of
// the file. Measured at the first call for the page and kept with it, so that every route of a request
// takes the same pieces; null after a report (no memory).
const ZOT_OldJPEGPieces* tiff_old_jpeg_pieces(const ZOT_TIFFInfo& page, ZOT_InputStorage* storage);

// The pieces of an old-style JPEG page (measured) as a save copies them, each at its own length: piece 0 the
// interchange stream as it lies, where the page has one (ZOT_OldJPEGPieces::stream_count: over its stated
// length, or its markers where it states none; the window the stream-as-it-lies reading takes), then each
// strip the page reads. False for an index past them.
bool tiff_old_jpeg_piece(const ZOT_OldJPEGPieces& pieces, uint32_t index, uint64_t* offset, uint64_t* length);
// How many such pieces the measured page has (0 before it is measured).
uint32_t tiff_old_jpeg_piece_count(const ZOT_OldJPEGPieces& pieces);

// The page's data as it lies in the file: its pieces (as tiff_old_jpeg_piece gives them, each strip with
// what lies with it: ZOT_OldJPEGPieces::extents) that overlap or touch one another form one block, which a
// save copies once, every piece keeping its place in it.
struct ZOT_OldJPEGBlocks {
  explicit ZOT_OldJPEGBlocks(ZOT_Manager* manager) : offsets(manager), lengths(manager), block_of(manager) {}

  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // The blocks in file order.
  ZOT_Vector<uint64_t> offsets;
  ZOT_Vector<uint64_t> lengths;
  // The block of each piece; kNone for a piece of no bytes.
  ZOT_Vector<uint32_t> block_of;
};
// The blocks of a measured page; false when memory runs out.
bool tiff_old_jpeg_blocks(const ZOT_OldJPEGPieces& pieces, ZOT_OldJPEGBlocks& blocks);

// The pieces as one list, what a storage that joins them reads: the markers (where there are some), then
// the first `strips` strips. False when memory runs out.
bool tiff_old_jpeg_piece_list(const ZOT_OldJPEGPieces& pieces, std::size_t strips,
                              ZOT_Vector<unsigned int>& offsets, ZOT_Vector<unsigned int>& counts);

// The bytes of the file a list of an old-style JPEG page's pieces takes (as tiff_old_jpeg_piece_list gives
// them): from the stream or the piece that lies first in the file to the end of the stream as stated or of
// the piece that ends last, within a file of `file_size` bytes.
void tiff_old_jpeg_range(const ZOT_TIFFAttributes& page, uint64_t file_size,
                         const ZOT_Vector<unsigned int>& offsets, const ZOT_Vector<unsigned int>& counts,
                         uint64_t* start, uint64_t* length);

// The bytes of one strip, kept inside the file: a count of 0 (unknown), or one that runs past the end of
// the file, runs to the next strip of the page, to the page's directory, a value it stores apart or the
// next directory (at the strip's offset included), for a JBIG page to the first place after it that the
// file uses, whichever comes first, or to the end of the file. An old-style JPEG strip of count 0 that the
// page reads is as tiff_old_jpeg_pieces measures it (one rule for the image routes and the saves; another
// such strip ends as a JBIG one does); one whose count runs past the end is cut there. An offset beyond
// the end gives length 0.
// `sorted_offsets`, the page's strip offsets in ascending order, spares a look at every offset per strip.
void tiff_strip_range(uint64_t* offset, uint64_t* length, const ZOT_TIFFInfo& info, uint32_t strip_offset,
                      uint32_t strip_byte_count, ZOT_InputStorage* storage,
                      const ZOT_Vector<unsigned int>* sorted_offsets = nullptr);

// The page's strip offsets in ascending order, for tiff_strip_range; false when memory runs out.
bool tiff_sorted_offsets(const ZOT_TIFFInfo& info, ZOT_Vector<unsigned int>& sorted);

// What keeps a strip's data from being read whole: none; missing (a count other than 0 whose data starts
// at or past the end of a file of `file_size` bytes); cut short (it starts inside and runs past the end).
// A count of 0 gives no length to miss, so such a strip is never missing or cut short.
enum class ZOT_StripFault { none, missing, cut_short };
ZOT_StripFault tiff_strip_fault(uint64_t offset, uint64_t count, uint64_t file_size);

// The window [offset, offset + length) over a page's shared storage, with a position of its own (so the
// strips of a page can be read interleaved). Null after `text` was reported with 0x80020000 (a window
// that cannot be placed) or after a failed allocation.
ZOT_InputStorage* tiff_strip_window(ZOT_Manager* manager, ZOT_InputStorage* shared, uint64_t offset,
                                    uint64_t length, const char* text);

// Whether the two bytes at `at` are a JPEG restart marker (FF D0 to FF D7); read without moving the storage.
bool tiff_restart_marker_at(ZOT_InputStorage* storage, uint64_t at);

// Whether the bytes at `offset` are a JPEG start-of-image marker (FF D8); read without moving the storage.
bool tiff_starts_with_soi(ZOT_InputStorage* shared, uint64_t offset);

// The two page-test warnings the reader and the coded strip engines share, in this order: a planar page
// of one sample (0x40200000), and a page with child images, which are not read (0x41000000).
void tiff_layout_warnings(ZOT_Manager* manager, const ZOT_TIFFInfo& info, const char* planar_text,
                          const char* subifd_text);

// Whether a strip starting at `strip_offset` is missing: its data starts at or past the end of a file of
// `file_size` bytes, whatever its byte count says (a count of 0 included: nothing of it is there).
bool tiff_strip_missing(uint64_t strip_offset, int64_t file_size);

// Reports 0x80400000 with `text` and answers false when a strip the page reads (every plane's, and an
// old-style JPEG page's interchange stream) is missing from `storage`.
bool tiff_page_strips_present(ZOT_Manager* manager, const ZOT_TIFFInfo& info, ZOT_InputStorage* storage,
                              const char* text);

// Rows of strip `index` (counted over all planes) of a page with `strips_per_plane` strips per plane.
uint32_t tiff_strip_rows(const ZOT_TIFFInfo& info, uint32_t index, uint32_t strips_per_plane);

// Strips of one plane: ceil(ImageLength / RowsPerStrip).
uint32_t tiff_strips_per_plane(const ZOT_TIFFInfo& info);

// Planes of the page: SamplesPerPixel for planar pages, else 1.
uint32_t tiff_planes(const ZOT_TIFFInfo& info);

// The strips the page reads, over all its planes: strips per plane x planes.
uint64_t tiff_page_strips(const ZOT_TIFFInfo& info);

// Whether a new-style JPEG chunky page declares one strip (RowsPerStrip absent or covering the page)
// while it stores several: its rows may lie in the frames of all of them, which the reader stacks.
bool tiff_stacks_frames(const ZOT_TIFFAttributes& page);

// The strips a save copies of a page: those it reads, or, for a page that stacks frames, every stored
// one.
uint64_t tiff_saved_strips(const ZOT_TIFFInfo& info);

}  // namespace zot

// JPEG fixtures for tests: deterministic pictures, streams made by cjpeg, and the edits that damage or
// bend a stream (markers found, segments inserted or replaced, restart markers renumbered or dropped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/libjpeg_oracle.h"

namespace zot::test {

class TiffBytes;

using byte_vector = std::vector<uint8_t>;

// A picture of smooth gradients, waves, hard edges and light noise, the same for the same seed.
jpeg_samples test_picture(int width, int height, int components, uint64_t seed);

// A photo-like picture: detail at every scale (fractal value noise, each component its own) over a
// gradient, with grain; chroma moves as much as luminance, so subsampled chroma carries texture.
jpeg_samples textured_picture(int width, int height, int components, uint64_t seed);

// The picture written as PGM (1 component) or PPM (3) and compressed by cjpeg with the given options;
// none when cjpeg is missing or fails.
std::optional<byte_vector> cjpeg_stream(const std::string& dir, const jpeg_samples& picture,
                                        const std::vector<std::string>& options);

// The stream decoded by djpeg with the given options (-scale 1/2, -nosmooth, -grayscale, ...) into PGM or
// PPM samples (RGB for colour streams); none when djpeg is missing or fails.
std::optional<jpeg_samples> djpeg_samples(const std::string& dir, const byte_vector& stream,
                                          const std::vector<std::string>& options);

// YCbCr samples converted to RGB with libjpeg's arithmetic (16-bit fixed-point weights of the JFIF
// transform, halves rounded up, clamped), so that samples equal to libjpeg's give djpeg's RGB exactly.
jpeg_samples libjpeg_ycbcr_to_rgb(const jpeg_samples& ycbcr);

// A stream rewritten by jpegtran with the given options (-progressive, -scans file, -restart n, ...),
// which keeps its coefficients; none when jpegtran is missing or fails.
std::optional<byte_vector> jpegtran_stream(const std::string& dir, const byte_vector& stream,
                                           const std::vector<std::string>& options);

// The picture (1 or 3 components) as a BMP converted to DICOM by img2dcm, compressed by dcmcjpeg with the
// given options (+e1, +el +sv 6, +eb, ...), and the JPEG stream taken out of its pixel data; none when
// dcmtk is missing or fails.
std::optional<byte_vector> dcmtk_stream(const std::string& dir, const jpeg_samples& picture,
                                        const std::vector<std::string>& options);

// The DICOM file compressed by dcmcjpeg with the given options (into the file's name + ".jpeg.dcm"), and
// the JPEG stream taken out of its pixel data; none when dcmcjpeg fails.
std::optional<byte_vector> dcmcjpeg_stream(const std::string& dicom, const std::vector<std::string>& options);

// A page of the picture (3 components as RGB, or 1 as gray) compressed by tiffcp with the given
// compression ("jpeg", "jpeg:r") in strips of `rows` rows: the JPEGTables field, every strip's stream and
// the whole file; none when tiffcp is missing or fails.
struct tiff_jpeg_page {
  byte_vector tables;
  std::vector<byte_vector> strips;
  byte_vector file;
};
std::optional<tiff_jpeg_page> tiffcp_jpeg_page(const std::string& dir, const jpeg_samples& picture, int rows,
                                               const std::string& compression);

// Old-style JPEG (Compression 6) pages of a baseline stream of one or three components. The whole
// stream: JPEGInterchangeFormat and its length cover it, and its one strip starts after the SOS segment.
// Separately coded strips: the interchange stream runs from SOI to the end of the SOS segment without
// the DRI segment; every restart interval of the stream (one MCU row each, as `cjpeg -restart 1` makes
// them) becomes a strip without its RST marker, stored right after the one before, the last one
// followed by EOI; RowsPerStrip is the MCU height. Photometric YCbCr with YCbCrSubSampling as the
// stream's sampling, or BlackIsZero.
enum class old_jpeg_form { whole_stream, separate_strips };
byte_vector old_style_jpeg_tiff(const byte_vector& stream, old_jpeg_form form);

// Separately coded strips laid out at will: `order` lists the strips as they lie in the file (empty:
// index order), with `gap` zero bytes between two of them, and the interchange stream after the first
// `before_stream` of them (SOI to the end of SOS, as in the separate form). With `scan_in_first_strip`
// the interchange stream ends before the SOS segment, which opens strip 0 instead (the other strips
// carry on its scan), and `stream_gap` bytes follow the stream. With `tables` the page has no
// interchange stream: JPEGQTables, JPEGDCTables and JPEGACTables (LONG, one each) place the tables of a
// one-component stream, and the strips are all its data. StripByteCounts holds the strips' lengths, 0
// for each, or is absent. A stream without restart intervals is one strip of the whole page. Empty when
// the stream does not fit the layout.
enum class old_jpeg_counts { stated, zero, absent };
struct old_jpeg_layout {
  std::vector<size_t> order;
  size_t gap = 0;
  bool tables = false;
  size_t before_stream = 0;
  old_jpeg_counts counts = old_jpeg_counts::stated;
  bool scan_in_first_strip = false;
  size_t stream_gap = 0;
};
byte_vector old_style_jpeg_tiff(const byte_vector& stream, const old_jpeg_layout& layout);

// The StripByteCounts a layout writes for these strips: their lengths, 0 for each, or none when absent.
std::vector<uint64_t> old_jpeg_counts_of(old_jpeg_counts counts, const std::vector<byte_vector>& strips);

// The pieces of an old-style JPEG page in one block of the file, as `layout` places them (its order, gap,
// before_stream and stream_gap): the strips, and the interchange stream unless it is empty; where each
// strip and the stream start in the block. No strips' places when the order or before_stream does not
// fit the strips.
struct old_jpeg_block {
  byte_vector bytes;
  std::vector<size_t> strip_at;
  size_t stream_at = 0;
};
old_jpeg_block old_jpeg_placed(const std::vector<byte_vector>& strips, const byte_vector& stream,
                               const old_jpeg_layout& layout);

// The frame of a stream, as its first SOFn segment gives it: size, components and the first component's
// sampling factors.
struct jpeg_frame {
  uint32_t width = 0, height = 0;
  uint16_t components = 0, h = 1, v = 1;
};
std::optional<jpeg_frame> frame_of(const byte_vector& stream);

// The fields of an old-style JPEG page's directory beside those its frame gives.
struct old_jpeg_fields {
  std::vector<uint64_t> offsets;
  std::vector<uint64_t> counts;  // empty: no StripByteCounts
  uint32_t rows = 0;             // RowsPerStrip
  // JPEGInterchangeFormat and its length; neither when jif is 0.
  uint32_t jif = 0, jif_length = 0;
  uint32_t restart_interval = 0;  // JPEGRestartInterval in MCUs; none when 0
  // JPEGQTables, JPEGDCTables and JPEGACTables (one each); none when empty.
  std::vector<uint64_t> tables;
  bool no_jif_length = false;  // JPEGInterchangeFormat without JPEGInterchangeFormatLength
  uint16_t photometric = 0;    // 0: as the frame's components say
};
// A directory of an old-style JPEG page of the stream's frame (ImageWidth and ImageLength, BitsPerSample
// 8 a component, Photometric YCbCr with YCbCrSubSampling as the frame's sampling, or BlackIsZero, unless
// the fields name another) with these fields, added to `t`.
void old_jpeg_directory(TiffBytes& t, const byte_vector& stream, const old_jpeg_fields& fields);

// Bytes [from, to) of a stream.
byte_vector part_of(const byte_vector& stream, size_t from, size_t to);
// The restart intervals of a stream's entropy-coded data (from `entropy` on), each without its RST marker,
// the last one followed by EOI.
std::vector<byte_vector> restart_intervals(const byte_vector& stream, size_t entropy);

// Two pages of the stream's picture as separately coded strips in index order: page 1's interchange
// stream and strips, then page 2's stream and its own strips but the last, for which page 2 names page
// 1's last strip (stored before page 2's stream).
byte_vector old_style_jpeg_shared_strip(const byte_vector& stream);

// A marker of a stream: its code and where its two bytes start.
struct jpeg_marker {
  int code = 0;
  size_t at = 0;
};

// The markers of a stream in order: the segments' markers up to the first SOS, then the markers in and
// after the entropy-coded data (RSTn, further segments, EOI); stuffed bytes and fill bytes are skipped.
std::vector<jpeg_marker> jpeg_markers(const byte_vector& stream);
// Where the parts of a baseline stream lie: its entropy-coded data (after its first SOS segment), the
// RST markers and the EOI after it; npos where it has none.
struct jpeg_stream_parts {
  size_t entropy = std::string::npos;
  std::vector<size_t> rst;
  size_t eoi = std::string::npos;
};
jpeg_stream_parts parts_of(const byte_vector& stream);
// Where the first marker with this code starts; npos when there is none.
size_t find_marker(const byte_vector& stream, int code, size_t from = 0);
// Bytes of the segment starting at `at` (marker and length included).
size_t segment_size(const byte_vector& stream, size_t at);

// A segment of code `code` with the payload (length filled in).
byte_vector segment(int code, const byte_vector& payload);
// The stream with its SOF0 marker turned into SOFn (0xC1, say) and, when not 0, another precision; empty
// when it has no SOF0.
byte_vector with_frame(const byte_vector& stream, int sof, int precision = 0);
// The stream with `bytes` inserted before position `at`.
byte_vector inserted(const byte_vector& stream, size_t at, const byte_vector& bytes);
// The stream without bytes [at, at + count).
byte_vector erased(const byte_vector& stream, size_t at, size_t count);

// The tables (DQT, DHT) moved out of a stream: a tables-only stream SOI tables EOI, and the stream
// without them, as TIFF JPEGTables and its strips hold them.
struct split_stream {
  byte_vector tables;
  byte_vector abbreviated;
};
split_stream split_tables(const byte_vector& stream);

// A baseline stream with one interleaved scan of the given quantised coefficients, coded with the
// quantisation and Huffman tables and the frame of `model` (a baseline stream of one scan per component,
// which libjpeg writes also for samplings too large for its interleaved scans).
// A Huffman table of a DHT segment: class 0 DC, 1 AC; codes of lengths 1 to 16.
struct huffman_table {
  int table_class = 0;
  int number = 0;
  uint8_t bits[16] = {};
  std::vector<uint8_t> values;
};

// One item of hand-made entropy-coded data: the code of `symbol` in table (class, number) followed by
// `size` extra bits of `extra`; a symbol of -1 writes only the extra bits.
struct coded_symbol {
  int table_class = 0;
  int number = 0;
  int symbol = 0;
  int extra = 0;
  int size = 0;
};

// A one-component baseline stream (quantiser 1 everywhere) of the given size with these tables,
// whose entropy-coded data is the symbols in order, padded with 1 bits.
byte_vector crafted_gray_stream(int width, int height, const std::vector<huffman_table>& tables,
                                const std::vector<coded_symbol>& symbols);

// The zig-zag order of T.81: zig-zag position k holds natural position zigzag_order()[k].
const uint8_t* zigzag_order();

byte_vector interleaved_stream(const byte_vector& model, const libjpeg_coefficients& coefficients);

}  // namespace zot::test

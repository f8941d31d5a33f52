// TIFF files for the codec tests, independent of the library's TIFF code: a writer of one-page
// files (uncompressed sources for libtiff's tiffcp, hand-made TIFF-FX pages), a reader of a page's
// strip layout, and fixtures made with tiffcp together with tiffcp's own uncompressed copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::test {

using byte_vector = std::vector<uint8_t>;

struct tiff_page_spec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = 1;
  uint16_t compression = 1;
  uint16_t planar = 1;
  uint16_t fill_order = 1;
  uint16_t predictor = 1;
  uint16_t extra_samples = 0;   // trailing samples marked as unassociated alpha
  uint32_t rows_per_strip = 0;  // 0: the whole page in one strip
  bool big_endian = false;

  uint32_t strip_rows() const { return rows_per_strip == 0 ? height : rows_per_strip; }
  uint16_t samples_per_plane() const { return planar == 2 ? 1 : samples; }
  uint16_t planes() const { return planar == 2 ? samples : 1; }
  // Bytes of one row of one plane.
  uint64_t row_bytes() const { return (uint64_t{width} * bits * samples_per_plane() + 7) / 8; }
  uint32_t strips_per_plane() const { return (height + strip_rows() - 1) / strip_rows(); }
};

// A one-sample page of the given size.
tiff_page_spec gray_spec(uint32_t width, uint32_t height, uint16_t bits = 8);
// A gray (one sample) or RGB (three) page of the given size, PlanarConfiguration and RowsPerStrip.
tiff_page_spec page_spec(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t planar,
                         uint32_t rows_per_strip);

// A file with one page whose strips are given in file order (plane 0's strips first).
byte_vector write_tiff_page(const tiff_page_spec& spec, const std::vector<byte_vector>& strips);
// An uncompressed page's strips cut from its rows (planes one after the other for planar pages).
std::vector<byte_vector> cut_into_strips(const tiff_page_spec& spec, const byte_vector& rows);

struct tiff_strip_layout {
  tiff_page_spec page;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;

  uint32_t plane_of(std::size_t strip) const {
    return static_cast<uint32_t>(strip / page.strips_per_plane());
  }
  uint32_t first_row(std::size_t strip) const {
    return static_cast<uint32_t>(strip % page.strips_per_plane()) * page.strip_rows();
  }
  uint32_t rows(std::size_t strip) const;
};

// The first page's layout; none for what is not a classic TIFF with strips.
std::optional<tiff_strip_layout> read_strip_layout(const byte_vector& file);
byte_vector strip_bytes(const byte_vector& file, const tiff_strip_layout& layout, std::size_t strip);
// The bytes of a BYTE or UNDEFINED field of the first page (JPEGTables, for one); none without it.
std::optional<byte_vector> field_bytes(const byte_vector& file, uint16_t tag);
// Every strip of an uncompressed page joined: the rows of each plane, plane after plane.
byte_vector joined_strips(const byte_vector& file, const tiff_strip_layout& layout);
// The bytes with the bits of each turned round, as a page of FillOrder 2 stores them.
byte_vector bits_reversed(byte_vector bytes);

// Samples of a page for codec tests, in the file's byte order, planes one after the other: smooth
// gradients, flat stretches (long runs and repeated strings) and noise (literals) side by side.
byte_vector test_rows(const tiff_page_spec& spec, uint64_t seed);
// TIFF's horizontal differencing of rows (Predictor 2), per sample, in the file's byte order.
byte_vector horizontal_differences(const tiff_page_spec& spec, const byte_vector& rows);

struct tiffcp_fixture {
  byte_vector coded;         // the file tiffcp compressed
  tiff_strip_layout layout;  // its strips
  byte_vector reference;     // tiffcp -c none of the compressed file: every strip joined
};

// Sets value `index` of a SHORT or LONG field of the first page in place (a strip's offset or count, the
// Compression); false when the page has no such field or value, or the value does not fit the field.
bool set_field_value(byte_vector& file, uint16_t tag, std::size_t index, uint32_t value);
// Makes a SHORT field of the first page LONG, values kept (moved to the end of the file when they no longer
// fit the entry), so that any 32-bit value can be set; true for a LONG field, false without the field.
bool widen_field_to_long(byte_vector& file, uint16_t tag);
// Takes the entry of a SHORT or LONG field out of the first page's directory (the entries after it move up;
// its values, if stored apart, stay where they are, unreferenced); false without the field.
bool drop_field(byte_vector& file, uint16_t tag);
// Rewrites the first page's Compression (e.g. Deflate's 8 into 32946); false when it has none.
bool set_compression(byte_vector& file, uint16_t compression);

// Compresses `source` with tiffcp (e.g. {"-c", "lzw:2"}) keeping its strips, optionally rewrites the
// Compression tag (Deflate's 32946), then has tiffcp decompress the result in the same byte order.
// Files go to `dir`. None when tiffcp is missing or fails.
std::optional<tiffcp_fixture> make_tiffcp_fixture(const std::string& dir, const byte_vector& source,
                                                  const std::vector<std::string>& tiffcp_args,
                                                  uint16_t compression_tag = 0);
// The same for a file that is already compressed (a corpus file): only the decompressed copy is made.
std::optional<tiffcp_fixture> make_reference(const std::string& dir, const byte_vector& coded);

bool have_libtiff_tools();

}  // namespace zot::test

// One-page TIFF writing, strip layout reading and tiffcp fixtures for the codec tests.
#include "support/tiff_strips.h"

#include <algorithm>

#include "support/file_bytes.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// Builds small TIFF files in memory, takes their strips and fields apart again, and has tiffcp
// compress and decompress them to give codec tests something to compare with. Sample rows are
// generated, cut into strips and written as a page; the fixture makers then run tiffcp on files in
// a folder and read the results back through the same layout reader. The layout reader checks
// offsets against the file size once, and the strip helpers rely on that. The field editors change
// a file's bytes in place, so a layout read earlier does not show their changes.
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;

// Assembles an unsigned number byte by byte in the file's order, whatever the host's: the bytes 01
// 02 give 258 big-endian and 513 little-endian. There is no bounds check, so callers compare the
// range with the file size first.
uint64_t get(const byte_vector& b, std::size_t at, int size, bool big_endian) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    const uint64_t byte = b[at + i];
    v |= big_endian ? byte << ((size - 1 - i) * 8) : byte << (i * 8);
  }
  return v;
}

// A seeded generator built only on wrapping 64-bit unsigned arithmetic, so one seed gives the same
// noise on every platform and a failing case can be repeated.
class random_numbers {
 public:
  explicit random_numbers(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

// Samples that are not 8 or 16 bits wide are packed from the high bit down and only ever set bits,
// so the row must start zeroed. The value must already fit in `bits`, since the 8 and 16-bit
// branches cut it silently.
void put_sample(byte_vector& row, uint64_t index, uint16_t bits, uint32_t value, bool big_endian) {
  if (bits == 8) {
    row[index] = static_cast<uint8_t>(value);
  } else if (bits == 16) {
    row[index * 2 + (big_endian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
    row[index * 2 + (big_endian ? 1 : 0)] = static_cast<uint8_t>(value);
  } else {
    // With 4 bits, sample 3 starts at bit 12, the low half of byte 1; the value 10 sets masks 0x08
    // and 0x02 there. A 12-bit sample spills into the next byte by the same steps.
    const uint64_t bit = index * bits;
    for (uint16_t k = 0; k < bits; ++k) {
      if ((value >> (bits - 1 - k)) & 1) row[(bit + k) / 8] |= static_cast<uint8_t>(0x80 >> ((bit + k) % 8));
    }
  }
}

// Handles 8 and 16 bits only: any other depth would be read as 16.
uint32_t read_sample(const uint8_t* row, uint64_t index, uint16_t bits, bool big_endian) {
  if (bits == 8) return row[index];
  const uint32_t hi = row[index * 2 + (big_endian ? 0 : 1)];
  const uint32_t lo = row[index * 2 + (big_endian ? 1 : 0)];
  return hi << 8 | lo;
}

bool run_quietly(const std::vector<std::string>& args) {
  return run_tool(args) == 0;
}

}  // namespace

uint32_t tiff_strip_layout::rows(std::size_t strip) const {
  const uint32_t first = first_row(strip);
  // The last strip of each plane may be short: 10 rows in strips of 4 give 4, 4 and 2. first_row
  // counts within the plane, so this holds for planar pages too.
  return std::min(page.strip_rows(), page.height - first);
}

tiff_page_spec gray_spec(uint32_t width, uint32_t height, uint16_t bits) {
  tiff_page_spec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  return s;
}

tiff_page_spec page_spec(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t planar,
                         uint32_t rows_per_strip) {
  tiff_page_spec s = gray_spec(width, height, bits);
  s.samples = samples;
  // Three samples are marked as RGB (2); any other number as gray with zero as black (1).
  s.photometric = samples == 3 ? 2 : 1;
  s.planar = planar;
  s.rows_per_strip = rows_per_strip;
  return s;
}

byte_vector write_tiff_page(const tiff_page_spec& spec, const std::vector<byte_vector>& strips) {
  TiffBytes file(spec.big_endian);
  std::vector<uint64_t> offsets, counts;
  // The strips go in before the directory because their offsets are among its values.
  for (const byte_vector& s : strips) {
    offsets.push_back(file.data(s));
    counts.push_back(s.size());
  }
  // Entries are added in ascending tag order, as TIFF requires of a directory; a new field must go
  // in at its place.
  file.ifd()
      .entry(256, kLong, {spec.width})
      .entry(257, kLong, {spec.height})
      .entry(258, kShort, std::vector<uint64_t>(spec.samples, spec.bits))
      .entry(259, kShort, {spec.compression})
      .entry(262, kShort, {spec.photometric});
  // Fields holding their TIFF default are left out here and below, so readers meet them only where
  // a test asks for them.
  if (spec.fill_order != 1) file.entry(266, kShort, {spec.fill_order});
  file.entry(273, kLong, offsets)
      .entry(277, kShort, {spec.samples})
      .entry(278, kLong, {spec.strip_rows()})
      .entry(279, kLong, counts)
      .entry(284, kShort, {spec.planar});
  if (spec.predictor != 1) file.entry(317, kShort, {spec.predictor});
  if (spec.extra_samples != 0) file.entry(338, kShort, std::vector<uint64_t>(spec.extra_samples, 2));
  return file.bytes();
}

// The rows must hold height times planes full rows; the size is not checked here.
std::vector<byte_vector> cut_into_strips(const tiff_page_spec& spec, const byte_vector& rows) {
  std::vector<byte_vector> strips;
  const uint64_t row = spec.row_bytes();
  for (uint32_t plane = 0; plane < spec.planes(); ++plane) {
    for (uint32_t first = 0; first < spec.height; first += spec.strip_rows()) {
      const uint32_t n = std::min(spec.strip_rows(), spec.height - first);
      const auto begin =
          rows.begin() + static_cast<std::ptrdiff_t>((uint64_t{plane} * spec.height + first) * row);
      // For three planes of 10 rows, 30 bytes a row and strips of 4, plane 1's last strip starts
      // at (10 + 8) * 30 = 540 and takes 2 rows, 60 bytes.
      strips.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(n * row));
    }
  }
  return strips;
}

std::optional<tiff_strip_layout> read_strip_layout(const byte_vector& file) {
  if (file.size() < 8 || file[0] != file[1] || (file[0] != 'I' && file[0] != 'M')) return std::nullopt;
  const bool big = file[0] == 'M';
  // 42 marks classic TIFF; BigTIFF has another number and wider offsets, so it is turned away.
  if (get(file, 2, 2, big) != 42) return std::nullopt;
  const uint64_t ifd = get(file, 4, 4, big);
  if (ifd + 2 > file.size()) return std::nullopt;
  const uint64_t entries = get(file, ifd, 2, big);
  // Once the whole directory is known to lie in the file, the loop can read entries without
  // further checks.
  if (ifd + 2 + entries * 12 > file.size()) return std::nullopt;
  tiff_strip_layout layout;
  tiff_page_spec& p = layout.page;
  p.big_endian = big;
  std::vector<uint32_t> bits;
  for (uint64_t e = 0; e < entries; ++e) {
    const std::size_t at = ifd + 2 + e * 12;
    const auto tag = static_cast<uint16_t>(get(file, at, 2, big));
    const auto type = static_cast<uint16_t>(get(file, at + 2, 2, big));
    const uint64_t count = get(file, at + 4, 4, big);
    // Fields of other types get size 0 and are skipped, not treated as errors.
    const int size = type == kShort ? 2 : type == kLong ? 4 : 0;
    if (size == 0) continue;
    // Values of up to four bytes sit in the entry itself, otherwise the entry holds their offset:
    // two SHORTs are inline, three (6 bytes) are stored apart.
    const uint64_t where = count * size <= 4 ? at + 8 : get(file, at + 8, 4, big);
    // Checked before the values are collected, so a huge count in a damaged file cannot make the
    // vector grow without limit.
    if (where + count * size > file.size()) return std::nullopt;
    std::vector<uint32_t> v;
    for (uint64_t i = 0; i < count; ++i)
      v.push_back(static_cast<uint32_t>(get(file, where + i * size, size, big)));
    // A count of 0 leaves no v[0] for the cases below to read.
    if (v.empty()) continue;
    switch (tag) {
      case 256:
        p.width = v[0];
        break;
      case 257:
        p.height = v[0];
        break;
      case 258:
        bits = v;
        break;
      case 259:
        p.compression = static_cast<uint16_t>(v[0]);
        break;
      case 262:
        p.photometric = static_cast<uint16_t>(v[0]);
        break;
      case 266:
        p.fill_order = static_cast<uint16_t>(v[0]);
        break;
      case 273:
        layout.offsets = v;
        break;
      case 277:
        p.samples = static_cast<uint16_t>(v[0]);
        break;
      case 278:
        p.rows_per_strip = v[0];
        break;
      case 279:
        layout.counts = v;
        break;
      case 284:
        p.planar = static_cast<uint16_t>(v[0]);
        break;
      case 317:
        p.predictor = static_cast<uint16_t>(v[0]);
        break;
      case 338:
        p.extra_samples = static_cast<uint16_t>(v.size());
        break;
      default:
        break;
    }
  }
  // One bit is TIFF's default when BitsPerSample is absent. Only the first sample's depth is kept,
  // so the samples are taken to be equally deep.
  p.bits = bits.empty() ? 1 : static_cast<uint16_t>(bits[0]);
  // Files may give a huge RowsPerStrip to mean a single strip. Left as it is, the rounding in
  // strips_per_plane would wrap: height 10 with 0xFFFFFFFF rows gives 8 / 0xFFFFFFFF, no strips at
  // all.
  if (p.rows_per_strip > p.height) p.rows_per_strip = 0;
  // The order matters: a zero height must be caught before strips_per_plane divides by the strip's
  // rows.
  if (p.width == 0 || p.height == 0 || layout.offsets.empty() ||
      layout.offsets.size() != layout.counts.size() ||
      layout.offsets.size() != uint64_t{p.strips_per_plane()} * p.planes())
    return std::nullopt;
  // Added in 64 bits, as two 32-bit values near the limit would wrap and pass.
  for (std::size_t i = 0; i < layout.offsets.size(); ++i)
    if (uint64_t{layout.offsets[i]} + layout.counts[i] > file.size()) return std::nullopt;
  return layout;
}

// The layout must come from this same file, because its offsets are used unchecked.
byte_vector strip_bytes(const byte_vector& file, const tiff_strip_layout& layout, std::size_t strip) {
  const auto begin = file.begin() + layout.offsets[strip];
  return byte_vector(begin, begin + layout.counts[strip]);
}

std::optional<byte_vector> field_bytes(const byte_vector& file, uint16_t tag) {
  if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) return std::nullopt;
  const bool big = file[0] == 'M';
  const uint64_t ifd = get(file, 4, 4, big);
  if (ifd + 2 > file.size()) return std::nullopt;
  const uint64_t entries = get(file, ifd, 2, big);
  for (uint64_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= file.size(); ++e) {
    const std::size_t at = ifd + 2 + e * 12;
    if (get(file, at, 2, big) != tag) continue;
    const uint64_t count = get(file, at + 4, 4, big);
    // The count is taken as a number of bytes and the field's type is not looked at, so this suits
    // one-byte types only.
    const uint64_t where = count <= 4 ? at + 8 : get(file, at + 8, 4, big);
    if (where + count > file.size()) return std::nullopt;
    return byte_vector(file.begin() + static_cast<std::ptrdiff_t>(where),
                       file.begin() + static_cast<std::ptrdiff_t>(where + count));
  }
  return std::nullopt;
}

byte_vector joined_strips(const byte_vector& file, const tiff_strip_layout& layout) {
  byte_vector all;
  for (std::size_t i = 0; i < layout.offsets.size(); ++i) {
    const byte_vector s = strip_bytes(file, layout, i);
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

byte_vector test_rows(const tiff_page_spec& spec, uint64_t seed) {
  random_numbers rnd(seed);
  const uint64_t row_bytes = spec.row_bytes();
  const uint32_t per_pixel = spec.samples_per_plane();
  // The largest sample value, also used as a mask: 1 for 1 bit, 255 for 8, and 0xFFFF from 16 bits
  // up.
  const uint32_t max = spec.bits >= 16 ? 0xFFFF : (1u << spec.bits) - 1;
  byte_vector all;
  for (uint32_t plane = 0; plane < spec.planes(); ++plane) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      byte_vector row(row_bytes, 0);
      for (uint32_t x = 0; x < spec.width; ++x) {
        for (uint32_t s = 0; s < per_pixel; ++s) {
          // Planar pages have one sample per pixel and count channels by plane, others by sample,
          // so a channel gets the same gradient and flat values in both layouts.
          const uint32_t channel = plane + s;
          const uint32_t band = (x * 3) / spec.width;  // gradient, flat, noise
          uint64_t v;
          if (band == 0) {
            // The divisor exceeds the largest sum for up to four channels, so the result stays
            // within max. At 8 bits on a 100 by 50 page, x 20, y 10, channel 0 gives 130 * 256 /
            // 810 = 41.
            v = (uint64_t{x} * 5 + y * 3 + channel * 40) * (max + 1ull) /
                (spec.width * 5 + spec.height * 3 + 160);
          } else if (band == 1) {
            // Four levels in blocks 23 pixels wide and 9 rows high: 0, 85, 170 and 255 at 8 bits.
            // With 1 bit the division leaves 0, 0, 0 and 1.
            v = ((y / 9 + x / 23 + channel) % 4) * max / 3;
          } else {
            v = rnd.next();
          }
          put_sample(row, uint64_t{x} * per_pixel + s, spec.bits, static_cast<uint32_t>(v & max),
                     spec.big_endian);
        }
      }
      all.insert(all.end(), row.begin(), row.end());
    }
  }
  return all;
}

byte_vector horizontal_differences(const tiff_page_spec& spec, const byte_vector& rows) {
  byte_vector out(rows.size());
  const uint64_t row_bytes = spec.row_bytes();
  const uint32_t n = spec.samples_per_plane();
  const uint32_t mask = spec.bits == 16 ? 0xFFFF : 0xFF;
  for (uint64_t at = 0; at + row_bytes <= rows.size(); at += row_bytes) {
    byte_vector row(row_bytes, 0);
    for (uint64_t i = 0; i < uint64_t{spec.width} * n; ++i) {
      // The left neighbour is the same channel of the previous pixel, n samples back; a row's
      // first pixel has none and is stored unchanged. It is read from the source rows, not from
      // the differences already written.
      const uint32_t left = i >= n ? read_sample(rows.data() + at, i - n, spec.bits, spec.big_endian) : 0;
      const uint32_t here = read_sample(rows.data() + at, i, spec.bits, spec.big_endian);
      // The difference wraps within the sample's width: 7 after 10 is stored as 253 at 8 bits.
      put_sample(row, i, spec.bits, (here - left) & mask, spec.big_endian);
    }
    std::copy(row.begin(), row.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

byte_vector bits_reversed(byte_vector bytes) {
  for (uint8_t& x : bytes) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i, so 0x16 becomes 0x68.
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((x >> i) & 1) << (7 - i));
    x = r;
  }
  return bytes;
}

bool have_libtiff_tools() {
  return tool_available("tiffcp");
}

namespace {

// Where the entry of a SHORT or LONG field of the first page starts; none without it.
std::optional<std::size_t> field_entry(const byte_vector& file, uint16_t tag) {
  if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) return std::nullopt;
  const bool big = file[0] == 'M';
  const uint64_t ifd = get(file, 4, 4, big);
  if (ifd + 2 > file.size()) return std::nullopt;
  const uint64_t entries = get(file, ifd, 2, big);
  // Stops before an entry that would run past the end of the file, so callers can read the
  // returned entry's 12 bytes freely.
  for (uint64_t e = 0; e < entries && ifd + 2 + e * 12 + 12 <= file.size(); ++e) {
    const std::size_t at = ifd + 2 + e * 12;
    const uint64_t type = get(file, at + 2, 2, big);
    if (get(file, at, 2, big) == tag && (type == kShort || type == kLong)) return at;
  }
  return std::nullopt;
}

// The counterpart of get, with the same byte orders and likewise no bounds check.
void put(byte_vector& file, std::size_t at, int size, uint64_t value, bool big_endian) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (big_endian ? size - 1 - i : i);
    file[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

bool set_field_value(byte_vector& file, uint16_t tag, std::size_t index, uint32_t value) {
  const auto at = field_entry(file, tag);
  if (!at) return false;
  const bool big = file[0] == 'M';
  const uint64_t type = get(file, *at + 2, 2, big);
  const int size = type == kShort ? 2 : 4;
  const uint64_t count = get(file, *at + 4, 4, big);
  // Refused before anything is written, so the file stays unchanged on this failure.
  if (index >= count || (type == kShort && value > 0xFFFF)) return false;
  // The index is applied after choosing between inline and separate values: value 2 of a LONG list
  // stored at 200 lies at 208.
  const uint64_t where = (count * size <= 4 ? *at + 8 : get(file, *at + 8, 4, big)) + index * size;
  if (where + size > file.size()) return false;
  put(file, where, size, value, big);
  return true;
}

bool widen_field_to_long(byte_vector& file, uint16_t tag) {
  const auto at = field_entry(file, tag);
  if (!at) return false;
  const bool big = file[0] == 'M';
  if (get(file, *at + 2, 2, big) == kLong) return true;
  const uint64_t count = get(file, *at + 4, 4, big);
  const uint64_t from = count <= 2 ? *at + 8 : get(file, *at + 8, 4, big);
  if (from + count * 2 > file.size()) return false;
  // All values are read out before any write, because a widened single value overwrites the very
  // bytes it came from.
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < count; ++i) values.push_back(get(file, from + i * 2, 2, big));
  put(file, *at + 2, 2, kLong, big);
  std::size_t to = *at + 8;
  // A single LONG still fits the entry; two already need 8 bytes and move to the end of the file.
  if (count > 1) {
    // TIFF wants values to begin at an even offset, so an odd-sized file gets one padding byte.
    if (file.size() % 2 != 0) file.push_back(0);
    to = file.size();
    if (to > 0xFFFFFFFFu) return false;
    put(file, *at + 8, 4, to, big);
    file.resize(to + count * 4);
  }
  for (uint64_t i = 0; i < count; ++i) put(file, to + i * 4, 4, values[i], big);
  return true;
}

bool drop_field(byte_vector& file, uint16_t tag) {
  const auto at = field_entry(file, tag);
  if (!at) return false;
  const bool big = file[0] == 'M';
  const uint64_t ifd = get(file, 4, 4, big);
  const uint64_t entries = get(file, ifd, 2, big);
  // The later entries and the next directory's offset move up by one entry; the freed entry at the end is
  // zeroed.
  const std::size_t end = ifd + 2 + entries * 12 + 4;
  if (end > file.size()) return false;
  // The ranges overlap, which std::copy allows as the target starts before the source. With 10
  // entries in a directory at 8, end is 134; dropping the entry at 46 moves bytes 58 to 133 down
  // by 12, and bytes 122 to 133 are then cleared.
  std::copy(file.begin() + *at + 12, file.begin() + end, file.begin() + *at);
  std::fill(file.begin() + end - 12, file.begin() + end, 0);
  put(file, ifd, 2, entries - 1, big);
  return true;
}

bool set_compression(byte_vector& file, uint16_t compression) {
  return set_field_value(file, 259, 0, compression);
}

std::optional<tiffcp_fixture> make_reference(const std::string& dir, const byte_vector& coded) {
  const std::string in = dir + "/coded.tif", out = dir + "/none.tif";
  const auto layout = read_strip_layout(coded);
  if (!layout || !write_file_bytes(in, coded)) return std::nullopt;
  // The byte order is passed on explicitly so that 16-bit samples in the reference can be compared
  // byte for byte with what the coded file decodes to.
  if (!run_quietly({"tiffcp", layout->page.big_endian ? "-B" : "-L", "-c", "none", in, out}))
    return std::nullopt;
  const auto none = read_file_bytes(out);
  if (!none) return std::nullopt;
  const auto none_layout = read_strip_layout(*none);
  if (!none_layout) return std::nullopt;
  // The layout is that of the compressed file, while the reference bytes come from the
  // uncompressed copy; joining them makes the comparison independent of how that copy is cut.
  return tiffcp_fixture{coded, *layout, joined_strips(*none, *none_layout)};
}

std::optional<tiffcp_fixture> make_tiffcp_fixture(const std::string& dir, const byte_vector& source,
                                                  const std::vector<std::string>& tiffcp_args,
                                                  uint16_t compression_tag) {
  const std::string in = dir + "/source.tif", out = dir + "/compressed.tif";
  const auto layout = read_strip_layout(source);
  // The strip height is passed with -r so the compressed strips cover the same rows as the
  // source's.
  if (!layout || !write_file_bytes(in, source)) return std::nullopt;
  std::vector<std::string> command{"tiffcp", layout->page.big_endian ? "-B" : "-L", "-r",
                                   std::to_string(layout->page.strip_rows())};
  command.insert(command.end(), tiffcp_args.begin(), tiffcp_args.end());
  command.insert(command.end(), {in, out});
  if (!run_quietly(command)) return std::nullopt;
  auto coded = read_file_bytes(out);
  if (!coded) return std::nullopt;
  // The tag is changed before the reference is made, so tiffcp decompresses exactly the bytes the
  // tests get. A tag of 0 leaves the file as tiffcp wrote it.
  if (compression_tag != 0 && !set_compression(*coded, compression_tag)) return std::nullopt;
  return make_reference(dir, *coded);
}

}  // namespace zot::test

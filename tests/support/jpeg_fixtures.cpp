// Pictures, cjpeg streams and stream edits for the JPEG tests.
#include "support/jpeg_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "support/file_bytes.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// The xor-shifts and odd multipliers can be undone, so distinct inputs give distinct outputs. Zero
// maps to zero, which is why the callers that step a state add an odd constant before each call.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// These codes (TEM, RST0 to RST7, SOI, EOI) have no length field. jpeg_markers and segment_size
// rely on this test before they read the two bytes after a marker as a length.
bool is_standalone(int code) {
  return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}

// Canonical codes of a DHT table by value.
struct code_table {
  // Both arrays are indexed by symbol value. A length of 0 marks a symbol that the table does not
  // code, and bit_sink::put then writes no bits for it.
  int code[256] = {};
  int length[256] = {};
};

// bits[l - 1] is the number of codes of length l, and values lists their symbols in code order.
// Codes count up within a length and are doubled on the way to the next. With counts 0, 2, 1 the
// two-bit codes are 00 and 01, the counter reaches 2, doubles to 4, and the three-bit code is 100.
code_table codes_of(const uint8_t* bits, const uint8_t* values) {
  code_table t;
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < bits[l - 1]; ++i, ++k, ++code) {
      t.code[values[k]] = code;
      t.length[values[k]] = l;
    }
    code <<= 1;
  }
  return t;
}

// Bits most significant first, 0xFF followed by a stuffed 0x00, the last byte padded with 1 bits.
class bit_sink {
 public:
  // Keeps a reference, so the vector must outlive the sink. Whoever appends to the vector directly
  // has to call flush first, or bits still held here would land after those bytes.
  explicit bit_sink(byte_vector& out) : out_(out) {}
  // Writes the low n bits of the argument and ignores the higher ones; n of 0 writes nothing. A
  // byte reaches the output as soon as its eighth bit arrives.
  void put(int bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      byte_ = byte_ << 1 | ((bits >> i) & 1);
      if (++count_ == 8) emit();
    }
  }
  // Ends when emit resets the count to 0, so a sink that is already on a byte boundary adds
  // nothing. Needed before a marker, which has to start on a whole byte.
  void flush() {
    while (count_ != 0) put(1, 1);
  }

 private:
  // The zero after 0xFF keeps a decoder, and jpeg_markers here, from taking coded data for a
  // marker.
  void emit() {
    out_.push_back(static_cast<uint8_t>(byte_));
    if (byte_ == 0xFF) out_.push_back(0);
    byte_ = 0;
    count_ = 0;
  }
  byte_vector& out_;
  int byte_ = 0;
  int count_ = 0;
};

// The number of bits in the magnitude of v, which is the size class that JPEG Huffman symbols
// carry: 0 gives 0, -1 gives 1, and both 5 and -5 give 3.
int category(int v) {
  int m = v < 0 ? -v : v;
  int s = 0;
  while (m != 0) {
    ++s;
    m >>= 1;
  }
  return s;
}

// Writes the Huffman code, then the value in size bits, where size must be category(value).
// Negative values are shifted so that their top bit is 0: 5 in three bits is 101, while -5 becomes
// -5 + 8 - 1 = 2, or 010. A size of 0 leaves the code alone.
void put_value(bit_sink& sink, const code_table& t, int symbol, int value, int size) {
  sink.put(t.code[symbol], t.length[symbol]);
  if (size > 0) sink.put(value < 0 ? value + (1 << size) - 1 : value, size);
}

// The samples start as zeros, interleaved by component and row by row. The cast makes the product
// a size_t computation, so it does not overflow int.
jpeg_samples sized_samples(int width, int height, int components) {
  jpeg_samples p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.samples.resize(static_cast<size_t>(width) * height * components);
  return p;
}

}  // namespace

// Builds each sample from a diagonal ramp, a wave, inverted tiles and noise. The noise comes from
// a state that depends on the seed alone, so equal arguments give equal pictures; changing the
// loop order would change every noise value.
jpeg_samples test_picture(int width, int height, int components, uint64_t seed) {
  jpeg_samples p = sized_samples(width, height, components);
  uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // Dividing by width - 1 lets the last column reach exactly 1; a picture one sample wide
        // divides by 1 instead of 0. The next line does the same for rows.
        const double fx = static_cast<double>(x) / (width > 1 ? width - 1 : 1);
        const double fy = static_cast<double>(y) / (height > 1 ? height - 1 : 1);
        double v = 40 + 150 * (0.6 * fx + 0.4 * fy);
        // The offsets 7 * c and 3 * c shift the wave for each component, so that the components of
        // a colour picture are not copies of one another.
        v += 35 * std::sin((x + 7 * c) * 0.21 + (seed % 7)) * std::cos((y + 3 * c) * 0.13);
        // Tiles are 19 by 13 samples, sizes that do not divide by 8, so most edges fall inside 8x8
        // blocks. One tile in five along a row or column is inverted: a value of 100 becomes 255 -
        // 60 = 195.
        if (((x / 19) + (y / 13) + c) % 5 == 0) v = 255 - v * 0.6;  // hard edges
        state = mix(state + 0x9e3779b97f4a7c15ull);
        // The remainder is cast before the subtraction because state is unsigned; the result lies
        // between -8 and 8.
        v += static_cast<double>(state % 17) - 8;  // light noise
        // Rounding comes before the range check. The wave and noise can leave the byte range: the
        // ramp starts at 40, and 40 - 35 - 8 is -3, which is stored as 0.
        const int s = static_cast<int>(std::lround(v));
        p.samples[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(s < 0     ? 0
                                 : s > 255 ? 255
                                           : s);
      }
    }
  }
  return p;
}

// Hands the picture to cjpeg as a binary PGM or PPM file and reads back what it wrote. Returns
// nullopt when the tool is absent, when the component count fits neither format, or when the run
// or the read fails.
std::optional<byte_vector> cjpeg_stream(const std::string& dir, const jpeg_samples& picture,
                                        const std::vector<std::string>& options) {
  if (!tool_available("cjpeg") || (picture.components != 1 && picture.components != 3)) return std::nullopt;
  // Counts up over the calls of this process, so that several streams made in one directory get
  // different file names.
  static int serial = 0;
  const std::string base = dir + "/cjpeg" + std::to_string(serial++);
  const std::string in = base + (picture.components == 1 ? ".pgm" : ".ppm");
  {
    // The surrounding block closes the file, and so flushes it, before cjpeg opens it.
    std::ofstream f(in, std::ios::binary);
    f << (picture.components == 1 ? "P5\n" : "P6\n") << picture.width << " " << picture.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(picture.samples.data()),
            static_cast<std::streamsize>(picture.samples.size()));
  }
  std::vector<std::string> args{"cjpeg"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(in);
  const std::string out = base + ".jpg";
  // No output option is added, and cjpeg then writes the image to standard output; run_tool is
  // given the file name under which the result is read back.
  if (run_tool(args, out) != 0) return std::nullopt;
  return read_file_bytes(out);
}

namespace {

// Value noise: random values on a grid of `cell` samples, interpolated with a smooth step.
class value_noise {
 public:
  // Two extra grid columns and rows are needed because at() reads the neighbours to the right and
  // below. For width 33 and cell 32, x = 32 lies in cell 1 and reads column 2, so three columns
  // must exist. columns_ has to be declared before values_, whose size uses it.
  value_noise(int width, int height, int cell, uint64_t seed)
      : cell_(cell),
        columns_(width / cell + 2),
        values_(static_cast<size_t>(columns_) * (height / cell + 2)) {
    for (double& v : values_) {
      seed = mix(seed + 0x9e3779b97f4a7c15ull);
      // The remainder 0 to 2000 is scaled to the range -1 to 1.
      v = static_cast<double>(seed % 2001) / 1000.0 - 1.0;
    }
  }
  // Blends the four grid values around the sample, first along x on the upper and lower edge, then
  // along y between the two. The weights add up to 1, so the result stays between -1 and 1. With a
  // cell of 1 both fractions are 0 and the grid value itself comes back.
  double at(int x, int y) const {
    const int gx = x / cell_, gy = y / cell_;
    const double fx = smooth(static_cast<double>(x % cell_) / cell_);
    const double fy = smooth(static_cast<double>(y % cell_) / cell_);
    const auto v = [&](int i, int j) { return values_[static_cast<size_t>(j) * columns_ + i]; };
    const double top = v(gx, gy) + (v(gx + 1, gy) - v(gx, gy)) * fx;
    const double bottom = v(gx, gy + 1) + (v(gx + 1, gy + 1) - v(gx, gy + 1)) * fx;
    return top + (bottom - top) * fy;
  }

 private:
  // Maps 0 to 0 and 1 to 1 with zero slope at both ends, so the noise shows no creases where two
  // cells meet.
  static double smooth(double t) { return t * t * (3 - 2 * t); }
  int cell_;
  int columns_;
  std::vector<double> values_;
};

}  // namespace

// Sums noise of six cell sizes over a gentle ramp, which gives detail at coarse and fine scales.
// Components are filled one after the other, with seeds of their own, so their textures differ.
jpeg_samples textured_picture(int width, int height, int components, uint64_t seed) {
  jpeg_samples p = sized_samples(width, height, components);
  for (int c = 0; c < components; ++c) {
    std::vector<value_noise> octaves;
    // Cells run 32, 16, 8, 4, 2, 1; the integer division 1 / 2 gives 0 and ends the loop. The
    // order matters, since the weighting below gives the first octave the largest amplitude.
    for (int cell = 32; cell >= 1; cell /= 2)
      octaves.emplace_back(width, height, cell, mix(seed * 8 + c) + cell);
    // The added 4 sets this seed apart from the octave seeds of the components, which use seed * 8
    // + c.
    uint64_t grain = mix(seed * 8 + c + 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double v = 128 + 40 * (static_cast<double>(x) / width - static_cast<double>(y) / height);
        double amplitude = 70;
        for (const value_noise& n : octaves) {
          v += amplitude * n.at(x, y);
          // Finer octaves weigh less: 70, then 43.4, then about 26.9. The six together can add up
          // to about 174 either way, so the sum has to be clamped before it is stored.
          amplitude *= 0.62;
        }
        grain = mix(grain + 0x9e3779b97f4a7c15ull);
        v += static_cast<double>(grain % 13) - 6;
        p.samples[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return p;
}

// Decodes a stream with djpeg into a PNM file and parses that file. Yields nullopt when the tool
// is absent or fails, or when its output is not an 8-bit PGM or PPM with enough samples.
std::optional<jpeg_samples> djpeg_samples(const std::string& dir, const byte_vector& stream,
                                          const std::vector<std::string>& options) {
  if (!tool_available("djpeg")) return std::nullopt;
  static int serial = 0;
  const std::string base = dir + "/djpeg" + std::to_string(serial++);
  if (!write_file_bytes(base + ".jpg", stream)) return std::nullopt;
  std::vector<std::string> args{"djpeg"};
  args.insert(args.end(), options.begin(), options.end());
  // The caller's options go first because djpeg expects its switches ahead of the input file name.
  args.insert(args.end(), {"-outfile", base + ".pnm", base + ".jpg"});
  if (run_tool(args) != 0) return std::nullopt;
  const auto pnm = read_file_bytes(base + ".pnm");
  if (!pnm) return std::nullopt;
  // The header alone as text: the samples that follow it hold no terminating zero.
  const std::string head(pnm->begin(),
                         pnm->begin() + static_cast<ptrdiff_t>(std::min<size_t>(pnm->size(), 64)));
  jpeg_samples image;
  char kind = 0;
  int maxval = 0;
  int header = 0;
  // The %n conversion stores the number of characters read so far but does not count towards the
  // result, so a full header returns 4.
  if (std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &image.width, &image.height, &maxval, &header) !=
          4 ||
      (kind != '5' && kind != '6') || maxval != 255) {
    return std::nullopt;
  }
  image.components = kind == '5' ? 1 : 3;
  const size_t size = static_cast<size_t>(image.width) * image.height * image.components;
  // %n stops right after the maximum value, and a single whitespace byte separates it from the
  // samples. For "P6", "16 8" and "255" on three lines header is 11 and the samples start at byte
  // 12.
  const size_t start = static_cast<size_t>(header) + 1;
  // A file cut short is rejected here; the copy below would otherwise run past its end.
  if (pnm->size() < start + size) return std::nullopt;
  image.samples.assign(pnm->begin() + static_cast<ptrdiff_t>(start),
                       pnm->begin() + static_cast<ptrdiff_t>(start + size));
  return image;
}

// Integer conversion in libjpeg's fixed-point form, so that results can be compared byte for byte.
// The samples must be interleaved triples; the component count is not checked, and one or two
// samples left over at the end are copied unchanged.
jpeg_samples libjpeg_ycbcr_to_rgb(const jpeg_samples& ycbcr) {
  // FIX(1.40200), FIX(1.77200), FIX(0.71414), FIX(0.34414) with 16 fractional bits.
  constexpr int64_t kCrR = 91881, kCbB = 116130, kCrG = 46802, kCbG = 22554, kHalf = 32768;
  jpeg_samples rgb = ycbcr;
  const auto clamped = [](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); };
  for (size_t i = 0; i + 2 < ycbcr.samples.size(); i += 3) {
    const int64_t y = ycbcr.samples[i];
    const int64_t cb = ycbcr.samples[i + 1] - 128;
    const int64_t cr = ycbcr.samples[i + 2] - 128;
    // Adding half before the shift rounds to nearest. For cr = 100 the sum is 9188100 + 32768 =
    // 9220868, and the shift by 16 gives 140, the rounded value of 140.2.
    rgb.samples[i] = clamped(y + ((kCrR * cr + kHalf) >> 16));
    // Both chroma terms are added before the one shift. Rounding them separately could differ by
    // one from this result.
    rgb.samples[i + 1] = clamped(y + ((-kCbG * cb - kCrG * cr + kHalf) >> 16));
    rgb.samples[i + 2] = clamped(y + ((kCbB * cb + kHalf) >> 16));
  }
  return rgb;
}

// Runs jpegtran on the stream, which transforms the coded coefficients without decoding to
// samples. Input and output have different names because the input must stay readable while the
// output is written.
std::optional<byte_vector> jpegtran_stream(const std::string& dir, const byte_vector& stream,
                                           const std::vector<std::string>& options) {
  if (!tool_available("jpegtran")) return std::nullopt;
  static int serial = 0;
  const std::string base = dir + "/jpegtran" + std::to_string(serial++);
  {
    std::ofstream f(base + ".in.jpg", std::ios::binary);
    f.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  std::vector<std::string> args{"jpegtran"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(base + ".in.jpg");
  if (run_tool(args, base + ".jpg") != 0) return std::nullopt;
  return read_file_bytes(base + ".jpg");
}

namespace {

// Lowest byte first, as BMP requires; bytes may be at most 4, the width of v.
void put_le(byte_vector& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An uncompressed BMP: 8 bits with a grey palette, or 24 bits.
byte_vector bmp_of(const jpeg_samples& p) {
  const int bits = p.components == 1 ? 8 : 24;
  // BMP rows take a multiple of four bytes. Five colour pixels need 15 bytes, and (15 + 3) / 4 * 4
  // gives 16.
  const uint32_t row = (static_cast<uint32_t>(p.width) * bits / 8 + 3) / 4 * 4;
  const uint32_t palette = p.components == 1 ? 1024 : 0;
  // The pixels follow a 14-byte file header, a 40-byte info header and the palette, if there is
  // one.
  const uint32_t offset = 54 + palette;
  byte_vector out{'B', 'M'};
  put_le(out, offset + row * static_cast<uint32_t>(p.height), 4);
  put_le(out, 0, 4);
  put_le(out, offset, 4);
  for (uint32_t v : {40u, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)}) put_le(out, v, 4);
  put_le(out, 1, 2);
  put_le(out, static_cast<uint32_t>(bits), 2);
  for (uint32_t v : {0u, row * static_cast<uint32_t>(p.height), 2835u, 2835u, palette / 4, 0u})
    put_le(out, v, 4);
  // Multiplying by 0x010101 puts the index into blue, green and red and leaves the fourth byte 0,
  // so a grey sample can serve as its own palette index.
  for (uint32_t i = 0; i < palette / 4; ++i) put_le(out, i * 0x010101u, 4);
  // A positive height in the header means that the bottom row is stored first.
  for (int y = p.height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* s = p.at(x, y);
      if (p.components == 1) {
        out.push_back(s[0]);
      } else {
        // BMP stores blue, green, red, the reverse of the sample order here.
        out.insert(out.end(), {s[2], s[1], s[0]});
      }
    }
    out.resize(start + row, 0);
  }
  return out;
}

// Needs four bytes from position at. The top byte is cast first because shifting it by 24 as an
// int could reach the sign bit.
uint32_t get_le(const byte_vector& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The fragments of encapsulated pixel data (7FE0,0010 of undefined length) after the offset table.
std::optional<byte_vector> encapsulated_frame(const byte_vector& dicom) {
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  size_t at = std::string::npos;
  // Looks for the element header as raw bytes, without parsing the data set: four tag bytes, four
  // bytes for the type and its padding, then the length. The loop does not stop at a match, so the
  // last one counts.
  for (size_t i = 0; i + 12 <= dicom.size(); ++i) {
    if (std::equal(tag, tag + 4, dicom.begin() + static_cast<std::ptrdiff_t>(i)) &&
        get_le(dicom, i + 8) == 0xFFFFFFFFu) {
      at = i + 12;
    }
  }
  if (at == std::string::npos) return std::nullopt;
  byte_vector frame;
  bool first = true;
  // Walks the items, marked FFFE,E000 in little-endian order, and stops at the first other tag,
  // such as the delimiter that closes the sequence.
  while (at + 8 <= dicom.size() && dicom[at] == 0xFE && dicom[at + 1] == 0xFF && dicom[at + 2] == 0x00 &&
         dicom[at + 3] == 0xE0) {
    const uint32_t length = get_le(dicom, at + 4);
    at += 8;
    if (at + length > dicom.size()) return std::nullopt;
    // The first item is the offset table, which is present even when empty, so it is skipped and
    // not added to the frame. The later fragments are joined as a single frame.
    if (!first)
      frame.insert(frame.end(), dicom.begin() + static_cast<std::ptrdiff_t>(at),
                   dicom.begin() + static_cast<std::ptrdiff_t>(at + length));
    first = false;
    at += length;
  }
  // Fragments are padded to an even length.
  while (frame.size() > 2 && !(frame[frame.size() - 2] == 0xFF && frame.back() == 0xD9)) frame.pop_back();
  return frame;
}

}  // namespace

// Compresses an existing DICOM file and pulls the JPEG stream out of the result. The output name
// is derived from the input name, so a second call on the same file uses the same output file.
// Tool availability is not tested here; dcmtk_stream tests it before calling.
std::optional<byte_vector> dcmcjpeg_stream(const std::string& dicom,
                                           const std::vector<std::string>& options) {
  std::vector<std::string> args{"dcmcjpeg"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {dicom, dicom + ".jpeg.dcm"});
  if (run_tool(args) != 0) return std::nullopt;
  const auto compressed = read_file_bytes(dicom + ".jpeg.dcm");
  if (!compressed) return std::nullopt;
  return encapsulated_frame(*compressed);
}

// Takes the picture through three formats: a BMP file, a DICOM file made by img2dcm, and the
// compressed DICOM file from which dcmcjpeg_stream extracts the frame. A failure at one step ends
// the chain with nullopt.
std::optional<byte_vector> dcmtk_stream(const std::string& dir, const jpeg_samples& picture,
                                        const std::vector<std::string>& options) {
  if (!tool_available("img2dcm") || !tool_available("dcmcjpeg")) return std::nullopt;
  static int serial = 0;
  const std::string base = dir + "/dcmtk" + std::to_string(serial++);
  if (!write_file_bytes(base + ".bmp", bmp_of(picture))) return std::nullopt;
  if (run_tool({"img2dcm", "-i", "BMP", base + ".bmp", base + ".dcm"}) != 0) return std::nullopt;
  return dcmcjpeg_stream(base + ".dcm", options);
}

// Writes the picture as a TIFF page, has tiffcp recompress it, and returns the shared tables and
// the coded strips separately, together with the whole file they came from.
std::optional<tiff_jpeg_page> tiffcp_jpeg_page(const std::string& dir, const jpeg_samples& picture, int rows,
                                               const std::string& compression) {
  if (!have_libtiff_tools() || (picture.components != 1 && picture.components != 3)) return std::nullopt;
  tiff_page_spec spec;
  spec.width = static_cast<uint32_t>(picture.width);
  spec.height = static_cast<uint32_t>(picture.height);
  spec.samples = static_cast<uint16_t>(picture.components);
  // Photometric 2 is RGB and 1 is grey with 0 as black.
  spec.photometric = picture.components == 3 ? 2 : 1;
  spec.rows_per_strip = static_cast<uint32_t>(rows);
  const auto fixture = make_tiffcp_fixture(dir, write_tiff_page(spec, cut_into_strips(spec, picture.samples)),
                                           {"-c", compression});
  if (!fixture) return std::nullopt;
  // Tag 347 is JPEGTables, the tables that the strips share. A page without it is of no use here
  // and gives nullopt.
  const auto tables = field_bytes(fixture->coded, 347);
  if (!tables) return std::nullopt;
  tiff_jpeg_page page{*tables, {}, fixture->coded};
  for (size_t i = 0; i < fixture->layout.offsets.size(); ++i) {
    page.strips.push_back(strip_bytes(fixture->coded, fixture->layout, i));
  }
  return page;
}

// The half-open range from up to but not including to. Callers must keep from <= to <= s.size(),
// as nothing is checked.
byte_vector part_of(const byte_vector& s, size_t from, size_t to) {
  return byte_vector(s.begin() + static_cast<std::ptrdiff_t>(from),
                     s.begin() + static_cast<std::ptrdiff_t>(to));
}

// Splits the entropy-coded data at its RST markers, which are dropped. With entropy at 600, an RST
// at 700 and EOI at 790, the pieces are bytes 600 to 699 and 702 to 789, the second with FF D9
// appended. DC prediction restarts at each RST, so a piece can be decoded without the ones before
// it.
std::vector<byte_vector> restart_intervals(const byte_vector& stream, size_t entropy) {
  std::vector<byte_vector> intervals;
  size_t from = entropy;
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    // Header segments lie before entropy and are passed over; from there on, RST0 to RST7 and EOI
    // end a piece.
    if (m.at < entropy || ((m.code < 0xD0 || m.code > 0xD7) && m.code != 0xD9)) continue;
    intervals.push_back(part_of(stream, from, m.at));
    if (m.code == 0xD9) {
      intervals.back().insert(intervals.back().end(), {0xFF, 0xD9});
      break;
    }
    from = m.at + 2;
  }
  return intervals;
}

namespace {

// The payloads of a one-component stream's tables as JPEGQTables, JPEGDCTables and JPEGACTables place
// them: 64 quantisation bytes, then for DC and AC 16 code counts and their values. Empty when the stream
// has other tables.
std::vector<byte_vector> old_jpeg_tables(const byte_vector& s) {
  const size_t dqt = find_marker(s, 0xDB), sos = find_marker(s, 0xDA);
  // The byte after the DQT length holds precision and table number; 0 means 8-bit entries for
  // table 0, which the fixed 64-byte copy below depends on.
  if (dqt == std::string::npos || sos == std::string::npos || s[dqt + 4] != 0) return {};
  std::vector<byte_vector> tables(3);
  tables[0] = part_of(s, dqt + 5, dqt + 69);
  for (const jpeg_marker& m : jpeg_markers(s)) {
    if (m.at > sos) break;
    if (m.code != 0xC4) continue;
    // One DHT segment may hold several tables. Each takes a class and number byte, 16 counts and
    // as many values as the counts add up to, hence the step of 17 + values.
    for (size_t at = m.at + 4; at < m.at + segment_size(s, m.at);) {
      size_t values = 0;
      for (int i = 1; i <= 16; ++i) values += s[at + i];
      const int table_class = s[at] >> 4;
      // Class 0 (DC) fills slot 1 and class 1 (AC) slot 2. A second table of the same class, as
      // colour streams usually have for chroma, makes the result empty.
      if (table_class > 1 || !tables[1 + table_class].empty()) return {};
      tables[1 + table_class] = part_of(s, at + 1, at + 17 + values);
      at += 17 + values;
    }
  }
  return tables[1].empty() || tables[2].empty() ? std::vector<byte_vector>{} : tables;
}

}  // namespace

// Reads the size, component count and first component's sampling from the first frame header,
// whatever its coding process. Streams without a complete one give nullopt.
std::optional<jpeg_frame> frame_of(const byte_vector& stream) {
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    // C4, C8 and CC lie in the range of the frame markers but are DHT, a reserved code and DAC, so
    // they are left out.
    const bool sof = m.code >= 0xC0 && m.code <= 0xCF && m.code != 0xC4 && m.code != 0xC8 && m.code != 0xCC;
    if (!sof || m.at + 11 >= stream.size()) continue;
    jpeg_frame f;
    // Offsets count from the 0xFF: marker and length take four bytes, precision is byte 4, height
    // starts at 5, width at 7, and byte 11 packs the first component's two sampling factors.
    f.height = static_cast<uint32_t>(stream[m.at + 5] << 8 | stream[m.at + 6]);
    f.width = static_cast<uint32_t>(stream[m.at + 7] << 8 | stream[m.at + 8]);
    f.components = stream[m.at + 9];
    f.h = stream[m.at + 11] >> 4;
    f.v = stream[m.at + 11] & 15;
    return f;
  }
  return std::nullopt;
}

// Writes the directory of an old-style JPEG page (compression 6). TIFF wants entries in ascending
// tag order, so a new one has to go in its numeric place. The offsets in fields must already be
// final, which means the data they point to is stored first.
void old_jpeg_directory(TiffBytes& t, const byte_vector& stream, const old_jpeg_fields& fields) {
  const jpeg_frame frame = frame_of(stream).value_or(jpeg_frame{});
  const uint16_t components = frame.components;
  t.ifd();
  t.entry(256, 4, {frame.width}).entry(257, 4, {frame.height});
  t.entry(258, 3, std::vector<uint64_t>(components, 8)).entry(259, 3, {6});
  // Zero stands for "choose by component count": 6 (YCbCr) for three components, otherwise 1
  // (grey).
  const uint16_t photometric = fields.photometric != 0 ? fields.photometric : components == 3 ? 6 : 1;
  t.entry(262, 3, {photometric}).entry(273, 4, fields.offsets).entry(277, 3, {components});
  t.entry(278, 4, {fields.rows});
  // Empty counts leave StripByteCounts out altogether, which differs from writing zeros.
  if (!fields.counts.empty()) t.entry(279, 4, fields.counts);
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1});
  t.entry(296, 3, {2}).entry(512, 3, {1});
  // An offset of 0 means that the page has no interchange stream, so neither its offset nor its
  // length is written.
  if (fields.jif != 0) t.entry(513, 4, {fields.jif});
  if (fields.jif != 0 && !fields.no_jif_length) t.entry(514, 4, {fields.jif_length});
  if (fields.restart_interval != 0) t.entry(515, 3, {fields.restart_interval});
  if (!fields.tables.empty())
    t.entry(519, 4, {fields.tables[0]}).entry(520, 4, {fields.tables[1]}).entry(521, 4, {fields.tables[2]});
  // Subsampling applies to YCbCr alone, so a page given another photometric value does not carry
  // this entry.
  if (photometric == 6) t.entry(530, 3, {frame.h, frame.v});
}

// Lays the strips and the interchange stream out in one block and records where they start. order
// lists strip numbers by place. With three strips and before_stream = 1 the block is strip,
// stream, stream_gap, strip, gap, strip.
old_jpeg_block old_jpeg_placed(const std::vector<byte_vector>& strips, const byte_vector& stream,
                               const old_jpeg_layout& layout) {
  old_jpeg_block block;
  std::vector<size_t> order = layout.order;
  if (order.empty())
    for (size_t k = 0; k < strips.size(); ++k) order.push_back(k);
  // The returned block has no strip positions, which old_style_jpeg_tiff takes as a failed layout.
  if (order.size() != strips.size() || layout.before_stream > order.size()) return block;
  block.strip_at.resize(strips.size());
  byte_vector& bytes = block.bytes;
  // Runs one step past the last strip so that the stream can also stand behind all of them.
  for (size_t i = 0; i <= order.size(); ++i) {
    const bool stream_here = i == layout.before_stream && !stream.empty();
    if (stream_here) {
      block.stream_at = bytes.size();
      bytes.insert(bytes.end(), stream.begin(), stream.end());
      bytes.insert(bytes.end(), layout.stream_gap, 0x5A);
    }
    if (i == order.size()) break;
    // The gap goes between two neighbouring strips. After the stream, stream_gap has already been
    // added in its place.
    if (i > 0 && !stream_here) bytes.insert(bytes.end(), layout.gap, 0);
    // Indexed by strip number and not by place, so that the offsets come out in picture order even
    // when the strips are stored in another.
    block.strip_at[order[i]] = bytes.size();
    bytes.insert(bytes.end(), strips[order[i]].begin(), strips[order[i]].end());
  }
  return block;
}

// The separate form is passed on to the overload with a default layout. Otherwise the whole stream
// is stored once and the single strip points into it.
byte_vector old_style_jpeg_tiff(const byte_vector& stream, old_jpeg_form form) {
  if (form == old_jpeg_form::separate_strips) return old_style_jpeg_tiff(stream, old_jpeg_layout{});
  const auto frame = frame_of(stream);
  const size_t sos = find_marker(stream, 0xDA);
  if (!frame || sos == std::string::npos) return {};
  const size_t entropy = sos + segment_size(stream, sos);
  TiffBytes t;
  const uint32_t jif = t.data(stream);
  old_jpeg_fields fields;
  // The strip begins at the entropy-coded data inside the stored stream: with the stream at offset
  // 8 and entropy at 600, the strip offset is 608. Its count runs to the end of the stream, EOI
  // included.
  fields.offsets = {jif + entropy};
  fields.counts = {stream.size() - entropy};
  fields.rows = frame->height;
  fields.jif = jif;
  fields.jif_length = static_cast<uint32_t>(stream.size());
  old_jpeg_directory(t, stream, fields);
  return t.bytes();
}

namespace {

// The separately coded strips of a stream, their RowsPerStrip (the MCU height, or the page's for one
// strip) and the interchange stream (SOI to the end of SOS, without DRI): its markers before the SOS
// segment and that segment; empty strips when the stream is not baseline.
struct separate_strips {
  std::vector<byte_vector> strips;
  uint32_t rows = 0;
  byte_vector markers;
  byte_vector scan;
  byte_vector header() const {
    byte_vector all = markers;
    all.insert(all.end(), scan.begin(), scan.end());
    return all;
  }
};

// Cuts a baseline stream at its restart markers into strips. The row count below fits only if the
// stream restarts once per MCU row. When SOF0 or SOS is absent, the strips stay empty, and the
// callers check for that.
separate_strips separately_coded(const byte_vector& stream) {
  const size_t sos = find_marker(stream, 0xDA), dri = find_marker(stream, 0xDD);
  const size_t sof = find_marker(stream, 0xC0);
  if (sof == std::string::npos || sos == std::string::npos) return {};
  const size_t entropy = sos + segment_size(stream, sos);
  separate_strips out;
  out.strips = restart_intervals(stream, entropy);
  const uint16_t components = stream[sof + 9];
  // A single strip covers the page height. With several, a three-component stream uses 8 times the
  // first component's vertical factor, so a factor of 2 gives 16 rows; a one-component scan has
  // MCUs of one block, hence 8.
  out.rows = out.strips.size() == 1 ? static_cast<uint32_t>(stream[sof + 5] << 8 | stream[sof + 6])
                                    : 8u * (components == 3 ? stream[sof + 11] & 15 : 1);
  out.markers = part_of(stream, 0, sos);
  // The RST markers are gone from the strips, so the header must not announce a restart interval.
  // The position dri is valid in markers as well because that copy starts at byte 0, provided DRI
  // comes before SOS.
  if (dri != std::string::npos) out.markers = erased(out.markers, dri, segment_size(stream, dri));
  out.scan = part_of(stream, sos, entropy);
  return out;
}

// The offsets of strips that start at these places of a block stored at `at`.
std::vector<uint64_t> offsets_in(uint32_t at, const std::vector<size_t>& starts) {
  std::vector<uint64_t> offsets;
  for (const size_t start : starts) offsets.push_back(at + start);
  return offsets;
}

}  // namespace

// One entry per strip, except for absent, whose empty result makes old_jpeg_directory omit the
// tag. The zero form writes 0 for each strip, and the remaining form the real sizes.
std::vector<uint64_t> old_jpeg_counts_of(old_jpeg_counts counts, const std::vector<byte_vector>& strips) {
  std::vector<uint64_t> lengths;
  if (counts == old_jpeg_counts::absent) return lengths;
  for (const byte_vector& strip : strips)
    lengths.push_back(counts == old_jpeg_counts::zero ? 0 : strip.size());
  return lengths;
}

// Places the separately coded strips with either an interchange stream or bare tables, then writes
// the directory that points at them. Returns no bytes when the stream has no strips, the tables do
// not fit, or the layout is inconsistent.
byte_vector old_style_jpeg_tiff(const byte_vector& stream, const old_jpeg_layout& layout) {
  const separate_strips coded = separately_coded(stream);
  std::vector<byte_vector> strips = coded.strips;
  byte_vector header = coded.header();
  // Moves the SOS segment from the header to the front of the first strip. This must precede
  // placement and counting, so that the offsets and the first byte count include it.
  if (layout.scan_in_first_strip && !strips.empty()) {
    header = coded.markers;
    strips[0].insert(strips[0].begin(), coded.scan.begin(), coded.scan.end());
  }
  const std::vector<byte_vector> tables =
      layout.tables ? old_jpeg_tables(stream) : std::vector<byte_vector>{};
  if (strips.empty() || (layout.tables && tables.empty())) return {};
  // The interchange stream stands among the strips unless the tables stand apart.
  const old_jpeg_block block = old_jpeg_placed(strips, layout.tables ? byte_vector{} : header, layout);
  if (block.strip_at.empty()) return {};
  TiffBytes t;
  const uint32_t at = t.data(block.bytes);
  old_jpeg_fields fields;
  fields.offsets = offsets_in(at, block.strip_at);
  fields.counts = old_jpeg_counts_of(layout.counts, strips);
  fields.rows = coded.rows;
  if (!layout.tables) {
    fields.jif = static_cast<uint32_t>(at + block.stream_at);
    fields.jif_length = static_cast<uint32_t>(header.size());
  } else {
    // The payloads are stored before the directory is written because its entries need their
    // offsets.
    fields.tables = {t.data(tables[0]), t.data(tables[1]), t.data(tables[2])};
  }
  old_jpeg_directory(t, stream, fields);
  return t.bytes();
}

// Writes two pages with headers of their own. The second has its own copies of the strips except
// for the last, whose offset is that of the first page's last strip. With fewer than two strips
// the result is empty.
byte_vector old_style_jpeg_shared_strip(const byte_vector& stream) {
  const separate_strips coded = separately_coded(stream);
  if (coded.strips.size() < 2) return {};
  TiffBytes t;
  const byte_vector header = coded.header();
  old_jpeg_fields first, second;
  first.jif = t.data(header);
  for (const byte_vector& strip : coded.strips) first.offsets.push_back(t.data(strip));
  second.jif = t.data(header);
  for (size_t k = 0; k + 1 < coded.strips.size(); ++k) second.offsets.push_back(t.data(coded.strips[k]));
  second.offsets.push_back(first.offsets.back());
  for (old_jpeg_fields* page : {&first, &second}) {
    // Both pages state the same sizes, since their strips have equal contents wherever they are
    // stored.
    page->counts = old_jpeg_counts_of(old_jpeg_counts::stated, coded.strips);
    page->rows = coded.rows;
    page->jif_length = static_cast<uint32_t>(header.size());
    old_jpeg_directory(t, stream, *page);
  }
  return t.bytes();
}

// Lists markers in stream order. Segments are skipped by their length, so payload bytes that look
// like markers are not reported; entropy-coded data has no length and is searched byte by byte.
std::vector<jpeg_marker> jpeg_markers(const byte_vector& s) {
  std::vector<jpeg_marker> markers;
  size_t i = 0;
  while (i + 1 < s.size()) {
    if (s[i] != 0xFF) {
      ++i;
      continue;
    }
    // A marker may be preceded by several 0xFF fill bytes. The recorded position is that of the
    // last one, so the code is found at position + 1.
    size_t j = i + 1;
    while (j < s.size() && s[j] == 0xFF) ++j;
    if (j >= s.size()) break;
    const int code = s[j];
    // FF 00 is a stuffed data byte and no marker.
    if (code == 0) {
      i = j + 1;
      continue;
    }
    markers.push_back({code, j - 1});
    if (is_standalone(code)) {
      i = j + 1;
      continue;
    }
    // A segment cut off before its length ends the list, but its marker has already been recorded.
    // Code that reads such a segment must check the size itself.
    if (j + 2 >= s.size()) break;
    const size_t length = static_cast<size_t>(s[j + 1]) << 8 | s[j + 2];
    // The length counts its own two bytes. For a marker at 20 with its code at 21 and length 67,
    // the search goes on at 21 + 1 + 67 = 89.
    i = j + 1 + length;
  }
  return markers;
}

// Finds the start of the first scan's data, the RST positions from there on and the EOI. If
// several EOI markers follow, the last one is kept. Without SOS the parts keep their defaults.
jpeg_stream_parts parts_of(const byte_vector& s) {
  jpeg_stream_parts p;
  const size_t sos = find_marker(s, 0xDA);
  if (sos == std::string::npos) return p;
  p.entropy = sos + segment_size(s, sos);
  for (const jpeg_marker& m : jpeg_markers(s)) {
    if (m.at < p.entropy) continue;
    if (m.code >= 0xD0 && m.code <= 0xD7) p.rst.push_back(m.at);
    if (m.code == 0xD9) p.eoi = m.at;
  }
  return p;
}

// The stream is parsed from its start even when from is larger, so a match is a real marker and
// not a payload byte. Gives npos when there is none.
size_t find_marker(const byte_vector& stream, int code, size_t from) {
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code == code && m.at >= from) return m.at;
  }
  return std::string::npos;
}

// The size including the marker itself: the length field leaves out the two marker bytes, hence
// the added 2. The position must be that of the 0xFF, with the length bytes inside the stream.
size_t segment_size(const byte_vector& s, size_t at) {
  if (is_standalone(s[at + 1])) return 2;
  return 2 + (static_cast<size_t>(s[at + 2]) << 8 | s[at + 3]);
}

// The length field has 16 bits and includes itself, so the payload can have at most 65533 bytes.
byte_vector segment(int code, const byte_vector& payload) {
  const size_t length = payload.size() + 2;
  byte_vector out(length + 2);
  out[0] = 0xFF;
  out[1] = static_cast<uint8_t>(code);
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

// Relabels the SOF0 header with another frame code and, unless precision is 0, another sample
// precision. The coded data stays as it was. Gives no bytes when there is no baseline frame.
byte_vector with_frame(const byte_vector& stream, int sof, int precision) {
  const size_t at = find_marker(stream, 0xC0);
  if (at == std::string::npos) return {};
  byte_vector out = stream;
  out[at + 1] = static_cast<uint8_t>(sof);
  if (precision != 0) out[at + 4] = static_cast<uint8_t>(precision);
  return out;
}

// at may equal the stream size, which appends; a larger value is not allowed.
byte_vector inserted(const byte_vector& stream, size_t at, const byte_vector& bytes) {
  byte_vector out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
  return out;
}

// at + count must not go beyond the end of the stream.
byte_vector erased(const byte_vector& stream, size_t at, size_t count) {
  byte_vector out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + count), stream.end());
  return out;
}

// Sorts DQT and DHT segments into a tables-only stream and the rest into an abbreviated one. A
// decoder needs the tables first, then the image.
split_stream split_tables(const byte_vector& stream) {
  split_stream out;
  out.tables = {0xFF, 0xD8};
  out.abbreviated = {0xFF, 0xD8};
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    // Both outputs already begin with SOI.
    if (m.code == 0xD8) continue;
    if (m.code == 0xDA) {
      // From the first SOS on, the stream is copied as it stands, with its EOI and whatever lies
      // between later scans.
      out.abbreviated.insert(out.abbreviated.end(), stream.begin() + static_cast<std::ptrdiff_t>(m.at),
                             stream.end());
      break;
    }
    const size_t n = segment_size(stream, m.at);
    byte_vector& to = m.code == 0xDB || m.code == 0xC4 ? out.tables : out.abbreviated;
    to.insert(to.end(), stream.begin() + static_cast<std::ptrdiff_t>(m.at),
              stream.begin() + static_cast<std::ptrdiff_t>(m.at + n));
  }
  out.tables.push_back(0xFF);
  out.tables.push_back(0xD9);
  return out;
}

// Codes the coefficients anew as one interleaved baseline scan, with the model's header segments
// and Huffman tables. The tables must have codes for the symbols that arise here, because a symbol
// without one would write no bits.
byte_vector interleaved_stream(const byte_vector& model, const libjpeg_coefficients& coefficients) {
  byte_vector out;
  code_table tables[2][4];
  int dc_table[4] = {};
  int ac_table[4] = {};
  int ids[4] = {};
  bool in_header = true;
  for (const jpeg_marker& m : jpeg_markers(model)) {
    if (m.code == 0xD9) break;
    if (m.code >= 0xD0 && m.code <= 0xD7) continue;
    const size_t n = segment_size(model, m.at);
    const uint8_t* seg = model.data() + m.at;
    if (m.code == 0xC0) {
      for (int c = 0; c < seg[9] && c < 4; ++c) ids[c] = seg[10 + 3 * c];
    }
    if (m.code == 0xC4) {
      // Starts behind the marker and length; a segment can define several tables, and a later
      // definition of the same class and number replaces the earlier one.
      for (size_t p = 4; p < n;) {
        const int tc = seg[p] >> 4;
        const int th = seg[p] & 15;
        int total = 0;
        for (int l = 0; l < 16; ++l) total += seg[p + 1 + l];
        tables[tc][th] = codes_of(seg + p + 1, seg + p + 17);
        p += 17 + static_cast<size_t>(total);
      }
    }
    if (m.code == 0xDA) {
      in_header = false;
      // Components are matched by identifier because a model with separate scans may name one
      // component per SOS. The high half of the table byte selects the DC table, the low half the
      // AC table.
      for (int i = 0; i < seg[4]; ++i) {
        for (int c = 0; c < 4; ++c) {
          if (ids[c] == seg[5 + 2 * i]) {
            dc_table[c] = seg[6 + 2 * i] >> 4;
            ac_table[c] = seg[6 + 2 * i] & 15;
          }
        }
      }
    }
    // Segments before the first scan stay; tables defined between the scans move up to them.
    if (in_header || m.code == 0xC4) out.insert(out.end(), seg, seg + n);
  }
  const int ncomp = static_cast<int>(coefficients.components.size());
  byte_vector sos{static_cast<uint8_t>(ncomp)};
  for (int c = 0; c < ncomp; ++c) {
    sos.push_back(static_cast<uint8_t>(ids[c]));
    sos.push_back(static_cast<uint8_t>(dc_table[c] << 4 | ac_table[c]));
  }
  // Coefficients 0 to 63 in one pass, without successive approximation.
  sos.insert(sos.end(), {0, 63, 0});
  const byte_vector header = segment(0xDA, sos);
  out.insert(out.end(), header.begin(), header.end());

  int hmax = 1;
  int vmax = 1;
  for (const libjpeg_component& c : coefficients.components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  // Rounds up to whole MCUs: a width of 100 with hmax 2 gives (100 + 15) / 16 = 7.
  const int mcu_columns = (coefficients.width + 8 * hmax - 1) / (8 * hmax);
  const int mcu_rows = (coefficients.height + 8 * vmax - 1) / (8 * vmax);
  const uint8_t* zz = zigzag_order();
  bit_sink sink(out);
  // Holds the last DC value of each component. It runs through the whole scan because no restart
  // markers are written.
  int prediction[4] = {};
  for (int my = 0; my < mcu_rows; ++my) {
    for (int mx = 0; mx < mcu_columns; ++mx) {
      for (int c = 0; c < ncomp; ++c) {
        const libjpeg_component& comp = coefficients.components[c];
        const code_table& dc = tables[0][dc_table[c]];
        const code_table& ac = tables[1][ac_table[c]];
        for (int by = 0; by < comp.v; ++by) {
          for (int bx = 0; bx < comp.h; ++bx) {
            const int row = my * comp.v + by;
            const int column = mx * comp.h + bx;
            // MCUs at the right and lower edge can reach past the component's blocks. A zero block
            // is coded there, since the decoder expects the full number of blocks per MCU.
            int16_t zero[64] = {};
            const int16_t* block =
                row < comp.height_in_blocks && column < comp.width_in_blocks ? comp.block(row, column) : zero;
            const int diff = block[0] - prediction[c];
            prediction[c] = block[0];
            put_value(sink, dc, category(diff), diff, category(diff));
            int run = 0;
            for (int k = 1; k < 64; ++k) {
              // The block is in row order while the scan is in zigzag order, hence the lookup.
              const int v = block[zz[k]];
              if (v == 0) {
                ++run;
                continue;
              }
              // A symbol can hold a run of at most 15, so 0xF0 stands for 16 zeros. A run of 35
              // takes two of them and leaves 3. This waits for a nonzero value, as trailing zeros
              // need no run codes.
              for (; run > 15; run -= 16) sink.put(ac.code[0xF0], ac.length[0xF0]);
              const int size = category(v);
              // Run in the high half, size in the low half: 3 zeros before a value of size 2 give
              // 0x32.
              put_value(sink, ac, run << 4 | size, v, size);
              run = 0;
            }
            // Symbol 0 ends the block early. If coefficient 63 is nonzero the run is 0 and no end
            // code may follow.
            if (run > 0) sink.put(ac.code[0], ac.length[0]);
          }
        }
      }
    }
  }
  sink.flush();
  // Written to the vector directly, since the sink would add a zero after the 0xFF.
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Builds a one-component baseline stream from given tables and symbols. The symbols are written as
// listed, without a check that they fill the picture or form complete blocks, so the caller
// decides what the decoder meets.
byte_vector crafted_gray_stream(int width, int height, const std::vector<huffman_table>& tables,
                                const std::vector<coded_symbol>& symbols) {
  byte_vector out{0xFF, 0xD8};
  byte_vector dqt{0};
  // Quantisation steps of 1 leave the coded coefficients at their values.
  dqt.insert(dqt.end(), 64, 1);
  const byte_vector q = segment(0xDB, dqt);
  out.insert(out.end(), q.begin(), q.end());
  const byte_vector sof =
      segment(0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                     static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
  out.insert(out.end(), sof.begin(), sof.end());
  code_table codes[2][4];
  for (const huffman_table& t : tables) {
    byte_vector payload(17 + t.values.size());
    payload[0] = static_cast<uint8_t>(t.table_class << 4 | t.number);
    std::copy(t.bits, t.bits + 16, payload.begin() + 1);
    std::copy(t.values.begin(), t.values.end(), payload.begin() + 17);
    const byte_vector dht = segment(0xC4, payload);
    out.insert(out.end(), dht.begin(), dht.end());
    // Kept by class and number so that the symbols below can name their table. The scan header
    // selects table 0 for both DC and AC.
    codes[t.table_class][t.number] = codes_of(t.bits, t.values.data());
  }
  const byte_vector sos = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  out.insert(out.end(), sos.begin(), sos.end());
  bit_sink sink(out);
  for (const coded_symbol& item : symbols) {
    // A negative symbol writes no code, which allows raw bits by themselves.
    if (item.symbol >= 0) {
      const code_table& t = codes[item.table_class][item.number];
      sink.put(t.code[item.symbol], t.length[item.symbol]);
    }
    // extra is written as plain bits. Unlike put_value, nothing is converted here, so a negative
    // coefficient must be given in its coded form.
    if (item.size > 0) sink.put(item.extra, item.size);
  }
  sink.flush();
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Maps zigzag position to row * 8 + column. The table is built on the first call and is static, so
// the pointer stays valid after the return.
const uint8_t* zigzag_order() {
  // The anti-diagonals of the block, walked alternately up and down.
  static const auto order = [] {
    std::array<uint8_t, 64> o{};
    int k = 0;
    for (int d = 0; d < 15; ++d) {
      for (int i = 0; i <= d; ++i) {
        // d is row plus column. Even diagonals run upwards from row d, odd ones downwards from row
        // 0, which gives 0, 1, 8, 16, 9, 2 at the start. Places outside the 8x8 block are passed
        // over without using up a position.
        const int row = d % 2 == 0 ? d - i : i;
        const int column = d - row;
        if (row < 8 && column < 8) o[k++] = static_cast<uint8_t>(row * 8 + column);
      }
    }
    return o;
  }();
  return order.data();
}

}  // namespace zot::test

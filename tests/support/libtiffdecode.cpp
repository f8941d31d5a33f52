// tiffcp and tiff2rgba runs, and a BMP reader.
#include "support/libtiffdecode.h"

#include <cmath>

#include "support/file_bytes.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {

namespace {

std::optional<Samples> read_uncompressed(const std::string& file) {
  const auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  const auto layout = read_strip_layout(*bytes);
  // The strips are taken as plain pixel bytes from here on, so a page with any Compression but 1
  // (none) gives nothing.
  if (!layout || layout->page.compression != 1) return std::nullopt;
  Samples s;
  s.width = layout->page.width;
  s.height = layout->page.height;
  s.bits = layout->page.bits;
  s.samples = layout->page.samples;
  s.photometric = layout->page.photometric;
  s.bytes = joined_strips(*bytes, *layout);
  if (layout->page.planar == 2 && s.samples > 1) {
    // Planes one after the other, interleaved here (whole-byte samples only).
    if (s.bits % 8 != 0) return std::nullopt;
    const uint32_t size = s.bits / 8;
    const uint64_t plane = uint64_t{s.width} * s.height * size;
    // Refuses short strip data first, because the loops below read all planes without a check.
    if (s.bytes.size() < plane * s.samples) return std::nullopt;
    std::vector<uint8_t> chunky(plane * s.samples);
    // Byte b of sample c of pixel i moves from c * plane + i * size + b to (i * samples + c) *
    // size + b. In a 2x1 page of 8-bit RGB a plane is 2 bytes, so the green of pixel 1 goes from 3
    // to 4.
    for (uint64_t i = 0; i < uint64_t{s.width} * s.height; ++i) {
      for (uint32_t c = 0; c < s.samples; ++c) {
        for (uint32_t b = 0; b < size; ++b)
          chunky[(i * s.samples + c) * size + b] = s.bytes[c * plane + i * size + b];
      }
    }
    s.bytes = std::move(chunky);
  }
  // tiff2rgba keeps the source's FillOrder tag and writes its bytes in that bit order.
  if (layout->page.fill_order == 2) {
    // Mirrors the bits of each byte, 0x01 becoming 0x80, so that callers get MSB-first bytes for
    // either FillOrder.
    for (auto& b : s.bytes) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
      b = r;
    }
  }
  return s;
}

// Little-endian number of `size` bytes, built from the last byte down: 36 04 00 00 gives 0x436.
// There is no bounds check here, so callers check the length first.
uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

}  // namespace

std::optional<Samples> libtiff_samples(const std::string& dir, const std::string& path, uint32_t page,
                                       const std::string& name) {
  // The suffix ",N" makes tiffcp copy only directory N, counted from 0. -L below fixes the byte
  // order that reader_form expects of 16-bit samples.
  const std::string out = dir + "/" + name + ".tif", in = path + "," + std::to_string(page);
  // tiffcp cannot interleave the planes of scanline codecs such as PackBits; the planes are then
  // decoded as they are and interleaved afterwards.
  if (run_tool({"tiffcp", "-c", "none", "-p", "contig", "-f", "msb2lsb", "-L", in, out}) != 0 &&
      run_tool({"tiffcp", "-c", "none", "-f", "msb2lsb", "-L", in, out}) != 0) {
    return std::nullopt;
  }
  return read_uncompressed(out);
}

std::optional<Samples> libtiff_rgb(const std::string& dir, const std::string& path, uint32_t page) {
  // tiff2rgba renders every page into a file of as many pages; the first page of that is read, so a later
  // page is taken out first. tiffcp cannot copy subsampled pages: then every page is rendered and the page
  // taken out of the rendering.
  const std::string single = dir + "/tiff2rgba-in.tif", rgb = dir + "/tiff2rgba-out.tif";
  if (page != 0 && run_tool({"tiffcp", "-c", "none", path + "," + std::to_string(page), single}) != 0) {
    // In this branch `single` holds the rendering of all pages, not one extracted page, and tiffcp
    // then picks the page from it.
    if (run_tool({"tiff2rgba", "-c", "none", "-n", path, single}) != 0 ||
        run_tool({"tiffcp", "-c", "none", single + "," + std::to_string(page), rgb}) != 0)
      return std::nullopt;
    return read_uncompressed(rgb);
  }
  // -n leaves out the alpha sample, so pixels have three samples, as those of bmp_rgb do.
  if (run_tool({"tiff2rgba", "-c", "none", "-n", page != 0 ? single : path, rgb}) != 0) return std::nullopt;
  return read_uncompressed(rgb);
}

double psnr(const Samples& a, const Samples& b) {
  if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size() || a.bytes.empty())
    return 0;
  double squares = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    const double d = static_cast<double>(a.bytes[i]) - static_cast<double>(b.bytes[i]);
    squares += d * d;
  }
  // If every byte is off by 1, the mean square error is 1 and the result 10 * log10(65025), about
  // 48.1 dB. Equal images would divide by zero, hence the fixed 99.
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.bytes.size()) / squares);
}

uint16_t colour_channels(uint16_t photometric, uint16_t samples) {
  switch (photometric) {
    case 2:
    case 6:
      return 3;
    case 5:
      return samples == 3 ? 3 : 4;
    case 8:
    case 9:
    case 10:
      // A Lab page with one sample per pixel holds L* alone.
      return samples == 1 ? 1 : 3;
    default:
      return 1;
  }
}

std::vector<uint8_t> reader_form(const Samples& s, uint16_t photometric, uint16_t channels) {
  if (s.bits == 1 && channels == s.samples) return s.bytes;
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* row = s.bytes.data() + s.row_bytes() * y;
    for (uint32_t x = 0; x < s.width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint64_t i = uint64_t{x} * s.samples + c;
        uint32_t v;
        if (s.bits == 4) {
          const uint32_t nibble = (row[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15;
          // Times 17 maps 0..15 onto 0..255 exactly (15 gives 255), while a palette index must
          // stay as it is to find its entry.
          v = photometric == 3 ? nibble : nibble * 17;
        } else if (s.bits == 8) {
          v = row[i];
        } else {
          v = row[2 * i] | row[2 * i + 1] << 8;
        }
        // CIELab stores a* and b* as signed numbers. Flipping the top bit adds half the range: at
        // 8 bits -128 becomes 0, 0 becomes 128 and 127 becomes 255.
        if (photometric == 8 && channels == 3 && c > 0) v ^= s.bits == 16 ? 0x8000 : 0x80;
        out.push_back(static_cast<uint8_t>(v));
        if (s.bits == 16) out.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  return out;
}

std::optional<Samples> bmp_rgb(const std::vector<uint8_t>& bmp) {
  // 54 bytes are the file header (14) and the smallest info header accepted (40), which covers the
  // fixed-position reads below.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
  const uint32_t offset = le(bmp, 10, 4);
  const uint32_t info = le(bmp, 14, 4);
  const auto width = static_cast<int32_t>(le(bmp, 18, 4));
  const auto height = static_cast<int32_t>(le(bmp, 22, 4));
  const uint32_t bits = le(bmp, 28, 2);
  uint32_t colours = le(bmp, 46, 4);
  if (width <= 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return std::nullopt;
  // A colour count of 0 means a full palette, 256 entries at 8 bits.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const std::size_t table = 14 + std::size_t{info};
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and are stored in
  // 12.
  const std::size_t stride = ((std::size_t{static_cast<uint32_t>(width)} * bits + 31) / 32) * 4;
  if (table + std::size_t{colours} * 4 > bmp.size() || offset + stride * rows > bmp.size())
    return std::nullopt;
  Samples s;
  s.width = static_cast<uint32_t>(width);
  s.height = rows;
  s.bits = 8;
  s.samples = 3;
  s.photometric = 2;
  s.bytes.reserve(std::size_t{s.width} * rows * 3);
  for (uint32_t y = 0; y < rows; ++y) {
    // A positive height means the bottom row is stored first, so output row 0 is then read from
    // stored row rows - 1.
    const std::size_t row = offset + stride * (height > 0 ? rows - 1 - y : y);
    for (uint32_t x = 0; x < s.width; ++x) {
      if (bits == 24) {
        for (int c = 2; c >= 0; --c) s.bytes.push_back(bmp[row + x * 3 + c]);
        continue;
      }
      uint32_t index = bits == 8   ? bmp[row + x]
                       : bits == 4 ? (bmp[row + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15
                                   : (bmp[row + x / 8] >> (7 - x % 8)) & 1;
      // The palette may have fewer entries than the pixel's bits can address, and only `colours`
      // entries were checked against the file size.
      if (index >= colours) return std::nullopt;
      const std::size_t entry = table + std::size_t{index} * 4;
      for (int c = 2; c >= 0; --c) s.bytes.push_back(bmp[entry + c]);
    }
  }
  return s;
}

}  // namespace zot::test

// Netpbm PBM/PGM reading and writing for tests.
#include "support/pnm.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zot::test {

namespace {

// Header fields of a binary Netpbm file: magic, then whitespace-separated numbers with # comments;
// one whitespace byte ends the header.
struct pnm_header {
  std::string magic;
  // In file order: width, height and, for P5, the maximum value. P4 has no third number, so
  // read_pbm asks for two and the last stays 0.
  uint64_t fields[3] = {0, 0, 0};
  size_t data_offset = 0;
};

// Reads the magic and then field_count numbers, moving i forward only. Each failure gives nullopt:
// a short file, a missing digit, a number above 32 bits or no whitespace after the last number.
// The magic itself is not judged here; read_pbm and read_pgm each compare it with the one they
// accept.
std::optional<pnm_header> parse_header(const std::string& d, int field_count) {
  pnm_header h;
  if (d.size() < 2) return std::nullopt;
  h.magic = d.substr(0, 2);
  size_t i = 2;
  for (int f = 0; f < field_count; ++f) {
    // Whitespace and comments may alternate, so the loop repeats until neither is found. A comment
    // is skipped up to its newline, which the whitespace step of the next pass then takes.
    for (;;) {
      while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
      if (i < d.size() && d[i] == '#') {
        while (i < d.size() && d[i] != '\n') ++i;
        continue;
      }
      break;
    }
    if (i >= d.size() || !std::isdigit(static_cast<unsigned char>(d[i]))) return std::nullopt;
    uint64_t v = 0;
    while (i < d.size() && std::isdigit(static_cast<unsigned char>(d[i]))) {
      v = v * 10 + static_cast<uint64_t>(d[i] - '0');
      // Checked after every digit, so v is at most 0xffffffff when the next digit comes and v * 10
      // + 9 cannot overflow 64 bits. It also lets the readers cast fields to uint32_t without
      // loss.
      if (v > 0xffffffffu) return std::nullopt;
      ++i;
    }
    h.fields[f] = v;
  }
  if (i >= d.size() || !std::isspace(static_cast<unsigned char>(d[i]))) return std::nullopt;
  // Exactly one whitespace byte is skipped, because the pixel data may itself begin with a byte
  // such as 0x20 or 0x0A. Since i is below the size here, data_offset is at most the size and the
  // readers' subtraction cannot wrap.
  h.data_offset = i + 1;
  return h;
}

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes header text and raw data in one go. Binary mode matters, since a text stream may
// translate 0x0A bytes within the pixels on some platforms.
bool spill(const std::string& path, const std::string& header, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f << header;
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

}  // namespace

// row_bytes() reads width, so width must be initialised before bits; the declaration order in the
// struct guarantees that.
bilevel_image::bilevel_image(uint32_t w, uint32_t h) : width(w), height(h), bits(row_bytes() * h, 0) {}

void bilevel_image::set(uint32_t x, uint32_t y, bool black) {
  // The first pixel of a byte is its top bit: for x = 10 the byte is 10 >> 3 = 1 and the mask is
  // 0x80 >> 2 = 0x20. The coordinates are not checked against the size.
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  if (black)
    row(y)[x >> 3] |= mask;
  else
    row(y)[x >> 3] &= static_cast<uint8_t>(~mask);
}

bool write_pbm(const std::string& path, const bilevel_image& image) {
  std::ostringstream h;
  h << "P4\n" << image.width << " " << image.height << "\n";
  // The rows in memory already have the P4 layout (first pixel in bit 7, 1 = black, whole bytes
  // per row), so they go out unchanged.
  return spill(path, h.str(), image.bits.data(), image.bits.size());
}

std::optional<bilevel_image> read_pbm(const std::string& path) {
  const auto d = slurp(path);
  if (!d) return std::nullopt;
  const auto h = parse_header(*d, 2);
  if (!h || h->magic != "P4") return std::nullopt;
  bilevel_image image(static_cast<uint32_t>(h->fields[0]), static_cast<uint32_t>(h->fields[1]));
  // A file with too few pixel bytes is refused, which keeps the copy below inside the data. Extra
  // bytes after the image are ignored.
  if (d->size() - h->data_offset < image.bits.size()) return std::nullopt;
  std::copy_n(d->data() + h->data_offset, image.bits.size(), image.bits.begin());
  // Padding bits of a row may hold anything in a PBM file; ours are 0.
  if (image.width % 8 != 0) {
    // For width 10 this is 0xff00 >> 2 = 0x3fc0, cut to 0xc0, which keeps the two used bits of the
    // last byte. Without it, operator== could find two images with the same pixels unequal.
    const uint8_t keep = static_cast<uint8_t>(0xff00 >> (image.width % 8));
    for (uint32_t y = 0; y < image.height; ++y) image.row(y)[image.row_bytes() - 1] &= keep;
  }
  return image;
}

bool write_pgm(const std::string& path, const gray_image& image) {
  std::ostringstream h;
  h << "P5\n" << image.width << " " << image.height << "\n" << image.maxval << "\n";
  std::vector<uint8_t> data;
  // A maximum above 255 means two bytes per sample, high byte first: 0x1234 is written as 0x12,
  // 0x34. Otherwise only the low byte is written, so samples must not exceed maxval.
  for (uint16_t s : image.samples) {
    if (image.maxval > 255) data.push_back(static_cast<uint8_t>(s >> 8));
    data.push_back(static_cast<uint8_t>(s));
  }
  return spill(path, h.str(), data.data(), data.size());
}

std::optional<gray_image> read_pgm(const std::string& path) {
  const auto d = slurp(path);
  if (!d) return std::nullopt;
  const auto h = parse_header(*d, 3);
  // The upper limit of 65535 makes every sample fit the uint16_t elements and two bytes in the
  // file.
  if (!h || h->magic != "P5" || h->fields[2] == 0 || h->fields[2] > 65535) return std::nullopt;
  gray_image image;
  image.width = static_cast<uint32_t>(h->fields[0]);
  image.height = static_cast<uint32_t>(h->fields[1]);
  image.maxval = static_cast<uint32_t>(h->fields[2]);
  const size_t bytes = image.maxval > 255 ? 2 : 1;
  // Widened to size_t before multiplying, so the product is not cut to 32 bits where size_t is 64
  // bits wide.
  const size_t count = size_t{image.width} * image.height;
  if (d->size() - h->data_offset < count * bytes) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(d->data() + h->data_offset);
  image.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    image.samples[i] = static_cast<uint16_t>(bytes == 2 ? (p[2 * i] << 8) | p[2 * i + 1] : p[i]);
  return image;
}

// Sizes are compared first, so the pixel loop never reads outside b. The scan goes row by row and
// reports the topmost difference, the leftmost one within that row. Padding bits are not looked
// at.
std::string first_difference(const bilevel_image& a, const bilevel_image& b) {
  if (a.width != b.width || a.height != b.height) {
    std::ostringstream s;
    s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    return s.str();
  }
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        std::ostringstream s;
        s << "first difference at x " << x << ", y " << y;
        return s.str();
      }
  return "";
}

}  // namespace zot::test

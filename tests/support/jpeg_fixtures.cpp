// Pictures, cjpeg streams and stream edits for the JPEG tests.
#include "support/jpeg_fixtures.h"

#include <cmath>
#include <fstream>

#include "support/file_bytes.h"
#include "support/tool.h"

namespace zot::test {

namespace {

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

bool is_standalone(int code) {
  return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}

}  // namespace

jpeg_samples test_picture(int width, int height, int components, uint64_t seed) {
  jpeg_samples p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.samples.resize(static_cast<size_t>(width) * height * components);
  uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        const double fx = static_cast<double>(x) / (width > 1 ? width - 1 : 1);
        const double fy = static_cast<double>(y) / (height > 1 ? height - 1 : 1);
        double v = 40 + 150 * (0.6 * fx + 0.4 * fy);
        v += 35 * std::sin((x + 7 * c) * 0.21 + (seed % 7)) * std::cos((y + 3 * c) * 0.13);
        if (((x / 19) + (y / 13) + c) % 5 == 0) v = 255 - v * 0.6;  // hard edges
        state = mix(state + 0x9e3779b97f4a7c15ull);
        v += static_cast<double>(state % 17) - 8;  // light noise
        const int s = static_cast<int>(std::lround(v));
        p.samples[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
      }
    }
  }
  return p;
}

std::optional<byte_vector> cjpeg_stream(const std::string& dir, const jpeg_samples& picture,
                                        const std::vector<std::string>& options) {
  if (!tool_available("cjpeg") || (picture.components != 1 && picture.components != 3)) return std::nullopt;
  static int serial = 0;
  const std::string base = dir + "/cjpeg" + std::to_string(serial++);
  const std::string in = base + (picture.components == 1 ? ".pgm" : ".ppm");
  {
    std::ofstream f(in, std::ios::binary);
    f << (picture.components == 1 ? "P5\n" : "P6\n") << picture.width << " " << picture.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(picture.samples.data()), static_cast<std::streamsize>(picture.samples.size()));
  }
  std::vector<std::string> args{"cjpeg"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(in);
  const std::string out = base + ".jpg";
  if (run_tool(args, out) != 0) return std::nullopt;
  return read_file_bytes(out);
}

std::vector<jpeg_marker> jpeg_markers(const byte_vector& s) {
  std::vector<jpeg_marker> markers;
  size_t i = 0;
  while (i + 1 < s.size()) {
    if (s[i] != 0xFF) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && s[j] == 0xFF) ++j;
    if (j >= s.size()) break;
    const int code = s[j];
    if (code == 0) {
      i = j + 1;
      continue;
    }
    markers.push_back({code, j - 1});
    if (is_standalone(code)) {
      i = j + 1;
      continue;
    }
    if (j + 2 >= s.size()) break;
    const size_t length = static_cast<size_t>(s[j + 1]) << 8 | s[j + 2];
    i = j + 1 + length;
  }
  return markers;
}

size_t find_marker(const byte_vector& stream, int code, size_t from) {
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code == code && m.at >= from) return m.at;
  }
  return std::string::npos;
}

size_t segment_size(const byte_vector& s, size_t at) {
  if (is_standalone(s[at + 1])) return 2;
  return 2 + (static_cast<size_t>(s[at + 2]) << 8 | s[at + 3]);
}

byte_vector segment(int code, const byte_vector& payload) {
  const size_t length = payload.size() + 2;
  byte_vector out{0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

byte_vector inserted(const byte_vector& stream, size_t at, const byte_vector& bytes) {
  byte_vector out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
  return out;
}

byte_vector erased(const byte_vector& stream, size_t at, size_t count) {
  byte_vector out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + count), stream.end());
  return out;
}

split_stream split_tables(const byte_vector& stream) {
  split_stream out;
  out.tables = {0xFF, 0xD8};
  out.abbreviated = {0xFF, 0xD8};
  for (const jpeg_marker& m : jpeg_markers(stream)) {
    if (m.code == 0xD8) continue;
    if (m.code == 0xDA) {
      out.abbreviated.insert(out.abbreviated.end(), stream.begin() + static_cast<std::ptrdiff_t>(m.at), stream.end());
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

}  // namespace zot::test

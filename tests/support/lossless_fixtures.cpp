// Lossless JPEG pictures, streams from the tests' own encoder and from dcmtk, and dcmtk's decoding.
#include "support/lossless_fixtures.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/tool.h"

namespace zot::test {

namespace {

// Linear congruential step modulo 2^64. The low bits of such a state repeat after short periods,
// so only the top 31 are returned.
uint64_t next_random(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state >> 33;
}

// Writes samples low byte first. With one byte per sample the high byte is dropped, so that form
// is only for precisions up to 8.
std::vector<uint8_t> raw_samples(const lossless_image& image, int bytes_per_sample) {
  std::vector<uint8_t> raw;
  raw.reserve(image.samples.size() * 2);
  for (uint16_t v : image.samples) {
    raw.push_back(static_cast<uint8_t>(v));
    if (bytes_per_sample == 2) raw.push_back(static_cast<uint8_t>(v >> 8));
  }
  return raw;
}

// Keeps the file names of successive calls in one directory apart, within one process.
int serial_number() {
  static int serial = 0;
  return serial++;
}

std::string joined(const std::vector<int>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) s += ',';
    s += std::to_string(values[i]);
  }
  return s;
}

// The samples of an uncompressed DICOM file written with explicit VR little endian.
std::optional<std::vector<uint16_t>> pixel_data(const std::vector<uint8_t>& dicom, int bytes_per_sample) {
  size_t at = std::string::npos;
  // Looks for the tag (7FE0,0010) in little-endian order, followed by the O of OB or OW. The
  // search goes on after a match, so the last one counts. The bound keeps the 12 bytes of tag, VR,
  // reserved bytes and length inside the file.
  for (size_t i = 0; i + 12 <= dicom.size(); ++i) {
    if (dicom[i] == 0xE0 && dicom[i + 1] == 0x7F && dicom[i + 2] == 0x10 && dicom[i + 3] == 0x00 &&
        dicom[i + 4] == 'O') {
      at = i;
    }
  }
  if (at == std::string::npos) return std::nullopt;
  // The top byte is widened before its shift, as a shift by 24 in int could reach the sign bit.
  const size_t length =
      dicom[at + 8] | dicom[at + 9] << 8 | dicom[at + 10] << 16 | size_t{dicom[at + 11]} << 24;
  if (at + 12 + length > dicom.size()) return std::nullopt;
  std::vector<uint16_t> samples;
  // DICOM pads values to an even length, so an odd number of 8-bit samples yields one sample too
  // many here; dcmtk_lossless_stream cuts it off.
  for (size_t i = 0; i + bytes_per_sample <= length; i += bytes_per_sample) {
    const uint8_t* p = &dicom[at + 12 + i];
    samples.push_back(bytes_per_sample == 2 ? static_cast<uint16_t>(p[0] | p[1] << 8) : p[0]);
  }
  return samples;
}

}  // namespace

lossless_image lossless_picture(int width, int height, int components, int precision, uint64_t seed) {
  lossless_image image{width, height, components, precision, {}};
  image.samples.resize(image.size());
  // Largest sample value: 255 for precision 8, 65535 for 16.
  const double top = std::ldexp(1.0, precision) - 1;
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        const double u = (x + 0.5) / width, v = (y + 0.5) / height;
        // The smooth part stays within 0.05 to 0.95 of the range; the phase differs per component,
        // so the components are not copies of each other.
        double level = 0.5 + 0.45 * std::sin(6.0 * u + 2.0 * c) * std::cos(4.0 * v - c);
        // Blocks of far-apart levels give the largest differences the precision allows.
        if (((x / 7) + (y / 5) + c) % 5 == 0) level = ((x / 7 + y / 5) % 2) ? 1.0 : 0.0;
        // Noise of -4 to 4 steps of an 8-bit scale, stretched to the precision: up to 4 at 8 bits,
        // up to 1028 at 16.
        const double noise = static_cast<double>(next_random(state) % 9) - 4.0;
        const double value = std::round(level * top + noise * (top / 255.0));
        // Noise on the blocks at level 0 or 1 can leave the range, so the value is clamped before
        // the cast.
        image.samples[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint16_t>(value < 0 ? 0 : (value > top ? top : value));
      }
    }
  }
  return image;
}

lossless_image without_low_bits(const lossless_image& image, int point_transform) {
  lossless_image out = image;
  // With a point transform of 2, 23 becomes 20.
  for (uint16_t& v : out.samples) v = static_cast<uint16_t>(v >> point_transform << point_transform);
  return out;
}

std::optional<std::vector<uint8_t>> lossless_jpeg_stream(const std::string& dir, const lossless_image& image,
                                                         const lossless_encoding& e) {
  const std::string base = dir + "/lossless" + std::to_string(serial_number());
  // The raw file has two bytes per sample at every precision, unlike the one for dump2dcm below.
  if (!write_file_bytes(base + ".raw", raw_samples(image, 2))) return std::nullopt;
  std::vector<std::string> args = {"/usr/bin/python3",
                                   ZOT_SOURCE_DIR "/tests/fixtures/lossless_jpeg.py",
                                   base + ".raw",
                                   base + ".jpg",
                                   "--width=" + std::to_string(image.width),
                                   "--height=" + std::to_string(image.height),
                                   "--components=" + std::to_string(image.components),
                                   "--precision=" + std::to_string(image.precision),
                                   "--predictor=" + std::to_string(e.predictor),
                                   "--point-transform=" + std::to_string(e.point_transform),
                                   "--restart=" + std::to_string(e.restart)};
  // The remaining options are passed only when set, which leaves the script's own defaults in
  // force otherwise.
  if (e.separate) args.push_back("--separate");
  if (!e.tables.empty()) args.push_back("--tables=" + joined(e.tables));
  if (!e.lengths.empty()) args.push_back("--lengths=" + joined(e.lengths));
  if (e.dnl) args.push_back("--dnl");
  if (run_tool(args) != 0) return std::nullopt;
  return read_file_bytes(base + ".jpg");
}

std::optional<std::vector<uint8_t>> dcmtk_lossless_stream(const std::string& dir, const lossless_image& image,
                                                          const std::vector<std::string>& options,
                                                          lossless_image* decoded, std::string* compressed) {
  if (!tool_available("dump2dcm") || !tool_available("dcmcjpeg") || !tool_available("dcmdjpeg")) {
    return std::nullopt;
  }
  if (image.components != 1 && image.components != 3) return std::nullopt;
  const std::string base = dir + "/dicom" + std::to_string(serial_number());
  // Samples of up to 8 bits are stored in one byte, deeper ones in two; the dump's bit fields, the
  // OB or OW type and pixel_data all follow this number.
  const int bytes = image.precision > 8 ? 2 : 1;
  if (!write_file_bytes(base + ".raw", raw_samples(image, bytes))) return std::nullopt;
  std::ostringstream dump;
  dump << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
       << "(0008,0018) UI [1.2.826.0.1.3680043.2.1143." << serial_number() << "]\n"
       << "(0028,0002) US " << image.components << "\n"
       << "(0028,0004) CS [" << (image.components == 3 ? "RGB" : "MONOCHROME2") << "]\n";
  // Planar configuration 0 means interleaved samples, the order in which raw_samples writes them;
  // it applies to colour images only.
  if (image.components == 3) dump << "(0028,0006) US 0\n";
  // The bit fields are allocated, stored and highest bit: precision 12 gives 16, 12 and 11.
  dump << "(0028,0010) US " << image.height << "\n"
       << "(0028,0011) US " << image.width << "\n"
       << "(0028,0100) US " << 8 * bytes << "\n"
       << "(0028,0101) US " << image.precision << "\n"
       << "(0028,0102) US " << image.precision - 1 << "\n"
       << "(0028,0103) US 0\n"
       << "(7fe0,0010) " << (bytes == 2 ? "OW" : "OB") << " =" << base << ".raw\n";
  {
    // The inner scope closes the file, so the text is flushed before dump2dcm reads it.
    std::ofstream out(base + ".dump");
    out << dump.str();
  }
  if (run_tool({"dump2dcm", "+te", base + ".dump", base + ".dcm"}) != 0) return std::nullopt;
  auto stream = dcmcjpeg_stream(base + ".dcm", options);
  // Set before the stream is checked, so the path is filled in even when no stream came back; the
  // earlier returns leave it untouched.
  if (compressed != nullptr) *compressed = base + ".dcm.jpeg.dcm";
  if (!stream || decoded == nullptr) return stream;
  // +te writes explicit VR, which pixel_data needs to find the type letters, and +px stores colour
  // by pixel, matching the interleaved order of lossless_image.
  if (run_tool({"dcmdjpeg", "+te", "+px", base + ".dcm.jpeg.dcm", base + "-out.dcm"}) != 0)
    return std::nullopt;
  const auto plain = read_file_bytes(base + "-out.dcm");
  if (!plain) return std::nullopt;
  auto samples = pixel_data(*plain, bytes);
  if (!samples || samples->size() < image.size()) return std::nullopt;
  // Drops the padding sample: a 3x3 gray image at 8 bits has 9 bytes stored as 10.
  samples->resize(image.size());
  *decoded = image;
  decoded->samples = std::move(*samples);
  return stream;
}

}  // namespace zot::test

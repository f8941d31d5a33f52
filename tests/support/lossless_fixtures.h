// Lossless JPEG fixtures for tests: pictures of any precision, streams from the tests' own encoder
// (tests/fixtures/lossless_jpeg.py, written from T.81) and from dcmtk's dcmcjpeg, and dcmtk's decoding
// of a stream (dcmdjpeg) as a second oracle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::test {

// Samples of one image, components interleaved, rows top to bottom, each below 2^precision.
struct lossless_image {
  int width = 0;
  int height = 0;
  int components = 1;
  int precision = 8;
  std::vector<uint16_t> samples;

  size_t size() const { return static_cast<size_t>(width) * height * components; }
};

// Gradients over the whole range of the precision, hard edges between far-apart levels and noise; the
// same for the same seed.
lossless_image lossless_picture(int width, int height, int components, int precision, uint64_t seed);

// The image with every sample's low `point_transform` bits cleared: what decoding a stream made with that
// point transform gives.
lossless_image without_low_bits(const lossless_image& image, int point_transform);

struct lossless_encoding {
  int predictor = 1;
  int point_transform = 0;
  int restart = 0;           // restart interval in MCUs (pixels), 0 for none
  bool separate = false;     // one scan per component
  std::vector<int> tables;   // DC table number per component (empty: all 0)
  std::vector<int> lengths;  // code length per category 0..16 for every table (empty: from statistics)
  bool dnl = false;          // height 0 in the frame header, a DNL segment after the scan
};

// The image coded by tests/fixtures/lossless_jpeg.py; none when the encoder fails.
std::optional<std::vector<uint8_t>> lossless_jpeg_stream(const std::string& dir, const lossless_image& image,
                                                         const lossless_encoding& encoding);

// The image (1 or 3 components, precision up to 16) as a DICOM file made by dump2dcm, compressed by
// dcmcjpeg with the given options (+el +sv 6, +e1, +pl +bt ...), and the JPEG stream taken out of it; with
// `decoded`, also dcmdjpeg's decoding of the compressed file, and with `compressed`, that file's path.
// None when dcmtk is missing or fails.
std::optional<std::vector<uint8_t>> dcmtk_lossless_stream(const std::string& dir, const lossless_image& image,
                                                          const std::vector<std::string>& options,
                                                          lossless_image* decoded = nullptr,
                                                          std::string* compressed = nullptr);

}  // namespace zot::test

// libtiff's tools as decoding oracles for tests and benchmarks: the samples of one page decoded by
// tiffcp, its RGB rendering by tiff2rgba, and the RGB pixels of a BMP file image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::test {

struct Samples {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  std::vector<uint8_t> bytes;  // rows top to bottom, samples interleaved, 16-bit little-endian

  uint64_t row_bytes() const { return (uint64_t{width} * bits * samples + 7) / 8; }
};

// Page `page` of the file decoded by tiffcp into one uncompressed, interleaved, MSB-first,
// little-endian page (written as dir/name.tif); none when tiffcp refuses the page.
std::optional<Samples> libtiff_samples(const std::string& dir, const std::string& path, uint32_t page,
                                       const std::string& name = "libtiff");
// The page as tiff2rgba renders it: 8-bit RGB.
std::optional<Samples> libtiff_rgb(const std::string& dir, const std::string& path, uint32_t page);
// The colour channels of a page of that PhotometricInterpretation and sample count (a palette page
// has one); the samples after them are extra samples.
uint16_t colour_channels(uint16_t photometric, uint16_t samples);
// libtiff's samples in the form the TIFF reader delivers them: the colour channels only, 4-bit samples
// widened (n x 17, palette indices kept), CIELab a* and b* offset by half their range.
std::vector<uint8_t> reader_form(const Samples& s, uint16_t photometric, uint16_t channels);

// Peak signal-to-noise ratio in dB of two 8-bit images of the same size; 99 when they are equal, 0 when
// their sizes differ.
double psnr(const Samples& a, const Samples& b);

// The pixels of a BMP file image (1, 4, 8 or 24 bits, either row order) as 8-bit RGB, top row first.
std::optional<Samples> bmp_rgb(const std::vector<uint8_t>& bmp);

}  // namespace zot::test

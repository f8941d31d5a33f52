// cjpeg fixtures for the kernel tests.
#include "support/cjpeg_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "support/files.h"
#include "support/tool.h"

namespace zot::test {

// Lists pictures with cjpeg options and turns a chosen one into a JPEG stream. make_cjpeg_stream
// computes the samples, writes them as a PNM file, runs cjpeg on it and reads the result back,
// with an empty vector standing for failure. The picture depends only on the size, channels, noise
// and a fixed seed, so the input to cjpeg does not change between runs.
std::vector<cjpeg_case> cjpeg_cases() {
  return {
      {"gray q50", 61, 47, 1, 0, {"-quality", "50"}},
      {"gray q100 noisy", 128, 96, 1, 60, {"-quality", "100"}},
      {"gray q95 restart every 3 blocks", 83, 35, 1, 10, {"-quality", "95", "-restart", "3B"}},
      {"gray 1x1", 1, 1, 1, 0, {"-quality", "90"}},
      {"gray optimised", 200, 40, 1, 30, {"-quality", "85", "-optimize"}},
      {"colour 4:2:0 q75 restart every row", 77, 53, 3, 5, {"-quality", "75", "-restart", "1"}},
      {"colour 4:2:2 q90", 101, 37, 3, 20, {"-quality", "90", "-sample", "2x1"}},
      {"colour 4:4:4 q85 optimised", 64, 64, 3, 0, {"-quality", "85", "-sample", "1x1", "-optimize"}},
      {"colour 4:2:0 q100 noisy", 96, 80, 3, 127, {"-quality", "100"}},
      {"colour 4:1:1 q60", 70, 19, 3, 8, {"-quality", "60", "-sample", "4x1"}},
      {"colour 1x2 q70 restart every 5 MCUs",
       45,
       66,
       3,
       3,
       {"-quality", "70", "-sample", "1x2", "-restart", "5B"}},
      {"colour 4x2 q80", 130, 31, 3, 15, {"-quality", "80", "-sample", "4x2"}},
      {"colour q1", 40, 40, 3, 40, {"-quality", "1", "-baseline"}},
  };
}

namespace {

// A deterministic picture (8-bit samples, `channels` per pixel) with texture of amplitude `noise`.
std::vector<uint8_t> picture(int width, int height, int channels, int noise, unsigned seed) {
  // The standard fixes the numbers mt19937 produces but not those of its distributions, so the raw
  // output is reduced by hand below.
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // The waves stay between 38 and 218, which leaves some room for noise before clamping.
        double v = 128 + 90 * std::sin(0.07 * x * (c + 1) + 0.05 * y) * std::cos(0.03 * y - 0.02 * x * c);
        // Inverts some of the 13 x 9 tiles, which puts hard edges among the smooth waves.
        if ((x / 13 + y / 9) % 5 == 0) v = 255 - v;
        // A noise of 5 adds -5 to 5.
        if (noise > 0) v += static_cast<int>(rng() % (2 * noise + 1)) - noise;
        p[(static_cast<size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return p;
}

}  // namespace

std::vector<uint8_t> make_cjpeg_stream(const cjpeg_case& c, const std::string& folder) {
  // The names are fixed, so a second call with the same folder overwrites the first one's files.
  const std::string in = folder + "/picture.pnm", out = folder + "/picture.jpg";
  const std::vector<uint8_t> samples = picture(c.width, c.height, c.channels, c.noise, 11);
  const std::string head = (c.channels == 1 ? "P5\n" : "P6\n") + std::to_string(c.width) + " " +
                           std::to_string(c.height) + "\n255\n";
  std::vector<uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), samples.begin(), samples.end());
  if (!write_file(in, file)) return {};
  std::vector<std::string> args = {"cjpeg"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"-outfile", out, in});
  if (run_tool(args) != 0) return {};
  return read_file(out);
}

}  // namespace zot::test

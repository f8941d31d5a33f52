// The A4 colour page of the JPEG benchmarks.
#include "support/a4_colour_page.h"

#include <algorithm>
#include <cmath>

#include "support/bilevel_pattern.h"

namespace zot::bench {

// Builds the page pixel by pixel as interleaved RGB samples from fixed seeds, so every call
// returns the same bytes. Inside the photograph's rectangle each channel gets its own sine and
// cosine wave and the text mask is not consulted; elsewhere the mask picks dark ink or light
// paper.
test::jpeg_samples a4_colour_page() {
  const test::bilevel_image text = test::text_like_page(kA4Width, kA4Height, 77);
  test::jpeg_samples p;
  p.width = kA4Width;
  p.height = kA4Height;
  p.components = 3;
  p.samples.resize(size_t{kA4Width} * kA4Height * 3);
  uint64_t state = 5;
  for (int y = 0; y < kA4Height; ++y) {
    for (int x = 0; x < kA4Width; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The shift leaves five bits and the mask keeps three, so 0..7 becomes -3..4. One draw
      // serves all three channels.
      const int noise = static_cast<int>((state >> 59) & 7) - 3;
      const bool photo = x > 300 && x < 2100 && y > 400 && y < 1700;
      uint8_t* s = &p.samples[(size_t{static_cast<size_t>(y)} * kA4Width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        int v;
        if (photo) {
          v = static_cast<int>(128 + 90 * std::sin(x / (60.0 + 25 * c)) * std::cos(y / (80.0 + 10 * c))) +
              noise;
        } else if (text.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) {
          v = 25 + noise;
        } else {
          v = 238 - c * 4 + noise;
        }
        s[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return p;
}

}  // namespace zot::bench

// Generators of deterministic bi-level test images.
#include "support/bilevel_pattern.h"

#include <algorithm>
#include <vector>

namespace zot::test {

namespace {

// splitmix64: the same sequence on every platform and library.
class random_bits {
 public:
  // Draws black-and-white test images from a seeded generator, so that equal arguments give equal
  // pixels. Each image function starts its own random_bits and takes its numbers in a fixed order
  // while it sets pixels. Adding, removing or reordering a draw therefore changes everything drawn
  // after it. The text page first makes a font of glyphs and then places them in lines; the other
  // functions set pixels directly.
  explicit random_bits(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; `n` must not be 0, because it is the divisor.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
  // always below 1.
  double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }

 private:
  uint64_t state_;
};

struct glyph {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> ink;  // width x height, 1 = black
};

// A glyph of strokes: a few vertical, horizontal and diagonal bars of stroke width 2 to 3.
glyph make_glyph(random_bits& rnd, uint32_t size) {
  glyph g;
  g.width = size / 2 + rnd.below(size / 2 + 1);
  g.height = size;
  g.ink.assign(size_t{g.width} * g.height, 0);
  const uint32_t stroke = 2 + rnd.below(2);
  const uint32_t strokes = 2 + rnd.below(3);
  for (uint32_t s = 0; s < strokes; ++s) {
    const uint32_t kind = rnd.below(3);
    // Horizontal bars start at a row, the other kinds at a column, so the limit follows the kind.
    const uint32_t at = rnd.below(kind == 1 ? g.height : g.width);
    for (uint32_t t = 0; t < (kind == 1 ? g.width : g.height); ++t)
      for (uint32_t w = 0; w < stroke; ++w) {
        uint32_t x, y;
        if (kind == 0) {
          x = at + w;
          y = t;
        } else if (kind == 1) {
          x = t;
          y = at + w;
        } else {
          // The slant runs across the full width over the full height: at width 20 and height 30,
          // row 15 is shifted by 10 columns.
          x = t * g.width / g.height + w;
          y = t;
        }
        // Bars may start near an edge or slant past it, so the part outside the glyph is dropped
        // here.
        if (x < g.width && y < g.height) g.ink[size_t{y} * g.width + x] = 1;
      }
  }
  return g;
}

}  // namespace

bilevel_image text_like_page(uint32_t width, uint32_t height, uint64_t seed) {
  random_bits rnd(seed);
  bilevel_image image(width, height);
  // A page of 2550 x 3300 gets 25 + 10 = 35 pixels, and so a line pitch of 61.
  const uint32_t size = std::max<uint32_t>(8, std::min(width, height) / 100 + 10);
  std::vector<glyph> font;
  for (int i = 0; i < 60; ++i) font.push_back(make_glyph(rnd, size));
  const uint32_t margin = width / 12;
  const uint32_t pitch = size * 7 / 4;
  uint32_t y = height / 16;
  while (y + size < height - height / 16) {
    if (rnd.below(9) == 0) {  // paragraph gap
      y += pitch;
      continue;
    }
    uint32_t x = margin + (rnd.below(4) == 0 ? size * 2 : 0);
    // The right edge is ragged: a line may stop up to a quarter of the width before the margin.
    const uint32_t line_end = width - margin - rnd.below(width / 4 + 1);
    while (x < line_end) {
      const uint32_t letters = 1 + rnd.below(9);
      for (uint32_t l = 0; l < letters && x < line_end; ++l) {
        const glyph& g = font[rnd.below(static_cast<uint32_t>(font.size()))];
        const uint32_t drop = rnd.below(6) == 0 ? size / 4 : 0;  // descenders
        for (uint32_t gy = 0; gy < g.height; ++gy)
          for (uint32_t gx = 0; gx < g.width; ++gx)
            if (g.ink[size_t{gy} * g.width + gx] && x + gx < width && y + gy + drop < height)
              image.set(x + gx, y + gy + drop, true);
        x += g.width + 1 + rnd.below(2);
      }
      x += size / 2 + rnd.below(size / 3 + 1);
    }
    y += pitch;
  }
  return image;
}

bilevel_image random_noise(uint32_t width, uint32_t height, double density, uint64_t seed) {
  random_bits rnd(seed);
  bilevel_image image(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (rnd.unit() < density) image.set(x, y, true);
  return image;
}

bilevel_image mostly_white(uint32_t width, uint32_t height, uint64_t seed) {
  random_bits rnd(seed);
  bilevel_image image(width, height);
  const uint32_t marks = 3 + rnd.below(6);
  for (uint32_t m = 0; m < marks; ++m) {
    const uint32_t x0 = rnd.below(width), y0 = rnd.below(height);
    const uint32_t w = 1 + rnd.below(std::max<uint32_t>(1, width / 10));
    const uint32_t h = 1 + rnd.below(std::max<uint32_t>(1, height / 20));
    // Marks that reach past the right or bottom edge are cut off there.
    for (uint32_t y = y0; y < std::min(height, y0 + h); ++y)
      for (uint32_t x = x0; x < std::min(width, x0 + w); ++x) image.set(x, y, true);
  }
  return image;
}

bilevel_image periodic_pattern(uint32_t width, uint32_t height, uint32_t period, uint64_t seed,
                               double density) {
  random_bits rnd(seed);
  bilevel_image image(width, height);
  std::vector<uint8_t> cycle(period);
  for (uint32_t y = 0; y < height; ++y) {
    // `period` must not be 0, since it is the divisor below. At density 0.5 a pixel departs from
    // its cycle with probability 0.01.
    for (uint8_t& c : cycle) c = rnd.unit() < density;
    for (uint32_t x = 0; x < width; ++x)
      image.set(x, y, (cycle[x % period] != 0) != (rnd.unit() < density / 50));
  }
  return image;
}

}  // namespace zot::test

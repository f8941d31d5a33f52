// The rows of the encoding side: feeders against a model of the bands they fill (padding, the colour
// transform, lossless point transforms), down-samplers against exact box averages, MCU builders against
// level-shifted models and the conversion kernels they call, and whole pictures encoded through them
// that libjpeg reads back as well as its own encoding of the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "jdl_encoding.h"
#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/encodingrows.h"
#include "lib/qvjpeg/kernels/variants.h"

namespace zot::test {
namespace {

// Runs `f` with every kernel in slot `variant`, then goes back to the slot before.
template <class F>
void in_variant(int variant, F f) {
  const int32_t previous = kernel_force_variant(variant);
  ASSERT_GE(previous, 0);
  f();
  kernel_force_variant(previous);
}

// The JFIF transform in real numbers, for the conversions that must come within one of it.
void jfif(double r, double g, double b, double* out) {
  out[0] = 0.299 * r + 0.587 * g + 0.114 * b;
  out[1] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
  out[2] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
}

uint8_t sample(const jpeg_samples& p, int x, int y, int k) {
  return *(p.at(std::min(x, p.width - 1), std::min(y, p.height - 1)) + k);
}

// ---- feeders

// A band fed row by row holds each row padded to the planes' width by its last pixel: interleaved in
// plane 0, or one component a plane for 4:1:1 (converted to YCbCr with the flag 1). A row more than the
// band holds is refused and writes nothing.
TEST(JpegEncodingRows, FeedersFillTheBandAsTheModel) {
  struct feed_case {
    const char* name;
    int components;
    sampling_factors sampling;
    int transform;
  };
  const feed_case cases[] = {
      {"gray", 1, {}, 0},          {"4:4:4", 3, k444, 0},       {"4:2:0", 3, k420, 1},
      {"4:1:1 split", 3, k411, 0}, {"4:1:1 YCbCr", 3, k411, 1},
  };
  const int w = 37, h = 20;
  for (const feed_case& f : cases) {
    SCOPED_TRACE(f.name);
    encoding_context e(dct_header(w, h, f.components, f.sampling), with_transform(f.transform));
    ASSERT_EQ(e.start(), jdl_ok);
    jdl_context* c = e.c;
    const jpeg_samples picture = test_picture(w, h, f.components, 9);
    const int band = c->band_height;
    const size_t row_bytes = static_cast<size_t>(w) * f.components;
    for (int y = 0; y < band; ++y)
      ASSERT_EQ(c->encoding.feeder(c, picture.samples.data() + row_bytes * y), jdl_ok);

    const bool separate = f.sampling == k411;
    const int width = c->planes[0].width;
    int wrong = 0;
    double worst_transform = 0;
    for (int y = 0; y < band; ++y) {
      for (int x = 0; x < width; ++x) {
        const int xs = std::min(x, w - 1);
        uint8_t expected[3];
        for (int k = 0; k < f.components; ++k) expected[k] = sample(picture, xs, y, k);
        if (f.transform == 1 && separate) {
          const uint8_t* p = picture.at(xs, y);
          const int r = p[0], g = p[1], b = p[2];
          expected[0] = static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b + 2048) >> 12);
          expected[1] = static_cast<uint8_t>(std::min((2048 * b - 1357 * g - 691 * r + 0x80800) >> 12, 255));
          expected[2] = static_cast<uint8_t>(std::min((2048 * r - 1715 * g - 333 * b + 0x80800) >> 12, 255));
          double exact[3];
          jfif(r, g, b, exact);
          for (int k = 0; k < 3; ++k)
            worst_transform = std::max(worst_transform, std::abs(expected[k] - exact[k]));
        }
        for (int k = 0; k < f.components; ++k) {
          const uint8_t got = separate ? c->planes[k].buffer[y * width + x]
                                       : c->planes[0].buffer[(y * width + x) * f.components + k];
          wrong += got != expected[k];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(worst_transform, 1.0);
    for (int k = 0; k < (separate ? 3 : 1); ++k) {
      const jdl_plane& p = c->planes[k];
      EXPECT_EQ(p.read_row, p.buffer + p.size);
    }

    const std::vector<uint8_t> before(c->planes[0].buffer, c->planes[0].buffer + c->planes[0].size);
    EXPECT_EQ(c->encoding.feeder(c, picture.samples.data()), jdl_error_argument);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), c->planes[0].buffer));
  }
}

// Lossless rows become one row of 16-bit samples per component, shifted right by the point transform
// as unsigned values (16-bit samples of 32768 and above too); with Pt 0 the samples are copied
// unchanged. The rows stay where they are.
TEST(JpegEncodingRows, LosslessFeedersShiftSamplesIntoComponentRows) {
  const int w = 13;
  std::mt19937 rng(4);
  for (int precision : {8, 12, 16}) {
    for (int n : {1, 3, 4}) {
      for (int pt : {0, 3}) {
        SCOPED_TRACE("P " + std::to_string(precision) + ", " + std::to_string(n) + " components, Pt " +
                     std::to_string(pt));
        encoding_context e(lossless_header(precision, w, 5, n, 1, pt));
        ASSERT_EQ(e.start(), jdl_ok);
        jdl_context* c = e.c;
        const bool wide = precision > 8;
        std::vector<uint16_t> samples(static_cast<size_t>(w) * n);
        for (uint16_t& s : samples) s = static_cast<uint16_t>(rng() & ((1u << precision) - 1));
        samples[0] = static_cast<uint16_t>((1u << precision) - 1);
        std::vector<uint8_t> row(samples.size() * (wide ? 2 : 1));
        for (size_t i = 0; i < samples.size(); ++i) {
          if (wide) {
            std::memcpy(row.data() + 2 * i, &samples[i], 2);
          } else {
            row[i] = static_cast<uint8_t>(samples[i]);
          }
        }
        for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(c->encoding.feeder(c, row.data()), jdl_ok);
        for (int k = 0; k < n; ++k) {
          const jdl_plane& p = c->planes[k];
          EXPECT_EQ(p.read_row, p.buffer);
          const auto* got = reinterpret_cast<const uint16_t*>(p.read_row);
          for (int x = 0; x < w; ++x)
            EXPECT_EQ(got[x], samples[x * n + k] >> pt) << "component " << k << ", x " << x;
        }
      }
    }
  }
}

// ---- down-samplers

TEST(JpegEncodingRows, DownSamplersAverageBoxes) {
  const int width = 32, rows = 16, stride = 40;
  std::mt19937 rng(6);
  std::vector<uint8_t> band(static_cast<size_t>(stride) * rows);
  for (uint8_t& s : band) s = static_cast<uint8_t>(rng());

  struct box_case {
    const char* name;
    jdl_downsampler f;
    int h, v;    // the ratios passed
    int bw, bh;  // the box averaged
  };
  const box_case cases[] = {
      {"h 2", jdl_downsample_h, 2, 1, 2, 1},       {"h 4", jdl_downsample_h, 4, 1, 4, 1},
      {"hv 2", jdl_downsample_hv, 2, 2, 2, 2},     {"hv 4", jdl_downsample_hv, 4, 4, 4, 4},
      {"hv8 4x2", jdl_downsample_hv8, 4, 2, 4, 2}, {"hv8 2x4", jdl_downsample_hv8, 2, 4, 2, 4},
      {"v 2", jdl_decimate_v, 1, 2, 1, 2},         {"v 4", jdl_decimate_v, 1, 4, 1, 4},
  };
  for (const box_case& b : cases) {
    SCOPED_TRACE(b.name);
    const int out_width = width / b.bw, out_rows = rows / b.bh;
    std::vector<uint8_t> model(static_cast<size_t>(out_width) * out_rows);
    for (int y = 0; y < out_rows; ++y) {
      for (int x = 0; x < out_width; ++x) {
        int sum = 0;
        for (int dy = 0; dy < b.bh; ++dy)
          for (int dx = 0; dx < b.bw; ++dx)
            sum += band[static_cast<size_t>(y * b.bh + dy) * stride + x * b.bw + dx];
        model[static_cast<size_t>(y) * out_width + x] = static_cast<uint8_t>(sum / (b.bw * b.bh));
      }
    }
    // In place, and into a buffer of its own.
    std::vector<uint8_t> in_place = band;
    std::vector<uint8_t> separate(model.size(), 0);
    for (bool own : {false, true}) {
      jdl_plane source{};
      source.width = width;
      source.rows = rows;
      source.stride = stride;
      source.buffer = in_place.data();
      jdl_plane destination = source;
      if (own) {
        source.buffer = band.data();
        destination.buffer = separate.data();
      }
      b.f(&source, &destination, b.h, b.v, out_width, out_rows);
      EXPECT_EQ(destination.width, out_width);
      EXPECT_EQ(destination.stride, out_width);
      EXPECT_EQ(destination.rows, out_rows);
      const uint8_t* got = destination.buffer;
      EXPECT_TRUE(std::equal(model.begin(), model.end(), got)) << (own ? "own buffer" : "in place");
    }
  }

  // Boxes whose sums outgrow the shift stay at 255, and requests beyond the band are cut to it.
  std::vector<uint8_t> white(static_cast<size_t>(stride) * rows, 255);
  jdl_plane source{width, rows, stride, white.data(), nullptr, nullptr, 0, nullptr, nullptr, nullptr};
  jdl_plane destination = source;
  jdl_downsample_hv(&source, &destination, 3, 3, 100, 100);
  EXPECT_EQ(destination.width, width / 3);
  EXPECT_EQ(destination.rows, (rows - 3) / 2 + 1);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[static_cast<size_t>(destination.rows * destination.width) - 1], 255);
}

// ---- MCU builders

void fill_random(uint8_t* p, size_t n, std::mt19937& rng) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

constexpr int16_t kUntouched = 0x7777;

void mark_blocks(jdl_context* c) {
  std::fill(c->blocks[0].coef16, c->blocks[0].coef16 + 64 * c->block_count, kUntouched);
}

TEST(JpegEncodingRows, GrayAndPlaneBuildersShiftBlocks) {
  std::mt19937 rng(8);
  {
    encoding_context e(dct_header(37, 20, 1));
    ASSERT_EQ(e.start(), jdl_ok);
    jdl_context* c = e.c;
    fill_random(c->planes[0].buffer, static_cast<size_t>(c->planes[0].size), rng);
    jdl_plane at = c->planes[0];
    at.buffer += 16;
    mark_blocks(c);
    c->encoding.mcu_builder(&at, c, c->blocks);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c->blocks[0].coef16[8 * y + x], at.buffer[y * at.stride + x] - 128);
    EXPECT_EQ(c->blocks[1].coef16[0], kUntouched);
  }
  {
    // 4:1:1: four luminance blocks across, then one block of each down-sampled chroma plane.
    encoding_context e(dct_header(70, 9, 3, k411));
    ASSERT_EQ(e.start(), jdl_ok);
    jdl_context* c = e.c;
    jdl_plane at[3];
    for (int i = 0; i < 3; ++i) {
      fill_random(c->planes[i].buffer, static_cast<size_t>(c->planes[i].size), rng);
      at[i] = c->planes[i];
    }
    const int m = 1;
    at[0].buffer += 32 * m;
    for (int i = 1; i < 3; ++i) {
      at[i].width = at[i].stride = c->planes[i].width / 4;
      at[i].buffer += 8 * m;
    }
    mark_blocks(c);
    c->encoding.mcu_builder(at, c, c->blocks);
    for (int b = 0; b < 6; ++b) {
      const int plane = b < 4 ? 0 : b - 3;
      const uint8_t* origin = at[plane].buffer + (b < 4 ? 8 * b : 0);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(c->blocks[b].coef16[8 * y + x], origin[y * at[plane].stride + x] - 128) << "block " << b;
    }
    EXPECT_EQ(c->blocks[6].coef16[0], kUntouched);
  }
}

struct interleaved_case {
  const char* name;
  sampling_factors sampling;
  int mcu_w, mcu_h;
  int chroma_block;  // where the first chroma block goes
};

const interleaved_case kInterleaved[] = {
    {"4:4:4", k444, 8, 8, 1}, {"4:2:2", k422, 16, 8, 2}, {"4:2:0", k420, 16, 16, 4}};

// Without the colour transform: luminance blocks of every pixel's own component 0, chroma blocks of the
// floor means of components 1 and 2 over each pair or square, all less 128; the blocks after the last
// chroma block are not touched. A sampling no conversion serves leaves every block alone.
TEST(JpegEncodingRows, LevelShiftBuilderTakesTheKernelOfTheSampling) {
  std::mt19937 rng(10);
  for (const interleaved_case& s : kInterleaved) {
    SCOPED_TRACE(s.name);
    encoding_context e(dct_header(45, 33, 3, s.sampling), with_transform(0));
    ASSERT_EQ(e.start(), jdl_ok);
    jdl_context* c = e.c;
    fill_random(c->planes[0].buffer, static_cast<size_t>(c->planes[0].size), rng);
    const int m = 2, step = 3 * c->planes[0].width;
    jdl_plane at = c->planes[0];
    at.buffer += 3 * s.mcu_w * m;
    mark_blocks(c);
    c->encoding.mcu_builder(&at, c, c->blocks);
    const auto px = [&](int x, int y, int k) { return int{at.buffer[y * step + 3 * x + k]}; };
    const int gw = s.mcu_w / 8, gh = s.mcu_h / 8;
    for (int y = 0; y < s.mcu_h; ++y) {
      for (int x = 0; x < s.mcu_w; ++x) {
        const int b = (y / 8) * gw + x / 8;
        EXPECT_EQ(c->blocks[b].coef16[8 * (y % 8) + x % 8], px(x, y, 0) - 128) << x << "," << y;
      }
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        for (int k = 1; k < 3; ++k) {
          int sum = 0;
          for (int dy = 0; dy < gh; ++dy)
            for (int dx = 0; dx < gw; ++dx) sum += px(gw * x + dx, gh * y + dy, k);
          EXPECT_EQ(c->blocks[s.chroma_block + k - 1].coef16[8 * y + x], sum / (gw * gh) - 128);
        }
      }
    }
    for (int b = s.chroma_block + 2; b < c->block_count; ++b)
      EXPECT_EQ(c->blocks[b].coef16[0], kUntouched) << b;
  }

  encoding_context e(dct_header(45, 33, 3, {{1, 2}, {1, 1}, {1, 1}}), with_transform(0));
  ASSERT_EQ(e.start(), jdl_ok);
  mark_blocks(e.c);
  e.c->encoding.mcu_builder(e.c->planes, e.c, e.c->blocks);
  for (int b = 0; b < e.c->block_count; ++b) EXPECT_EQ(e.c->blocks[b].coef16[17], kUntouched) << b;
}

// With the colour transform, in every variant: the blocks the kernel of the sampling gives for the
// MCU's pixels, within one of the JFIF transform of each pixel (luminance) and of each group's mean.
TEST(JpegEncodingRows, YccBuilderConvertsThroughTheKernelOfTheSampling) {
  std::mt19937 rng(12);
  const kernel_dispatch_table<mcu_convert_fn>* tables[] = {
      &mcu_rgb_to_ycc_444_table, &mcu_rgb_to_ycc_422_table, &mcu_rgb_to_ycc_420_table};
  for (int v : runnable_variants()) {
    for (int i = 0; i < 3; ++i) {
      const interleaved_case& s = kInterleaved[i];
      SCOPED_TRACE(std::string(s.name) + ", variant " + std::to_string(v));
      encoding_context e(dct_header(45, 33, 3, s.sampling), with_transform(1));
      ASSERT_EQ(e.start(), jdl_ok);
      jdl_context* c = e.c;
      fill_random(c->planes[0].buffer, static_cast<size_t>(c->planes[0].size), rng);
      jdl_plane at = c->planes[0];
      at.buffer += 3 * s.mcu_w;
      in_variant(v, [&] { c->encoding.mcu_builder(&at, c, c->blocks); });

      alignas(16) int16_t expected[6][64];
      int16_t* pointers[3] = {expected[0], expected[s.chroma_block], expected[s.chroma_block + 1]};
      ASSERT_EQ((*tables[i])[v](at.buffer, 3 * c->planes[0].width, pointers), kernel_ok);
      for (int b = 0; b < s.chroma_block + 2; ++b)
        EXPECT_TRUE(std::equal(expected[b], expected[b] + 64, c->blocks[b].coef16)) << "block " << b;

      const int step = 3 * c->planes[0].width, gw = s.mcu_w / 8, gh = s.mcu_h / 8;
      double worst = 0;
      for (int y = 0; y < s.mcu_h; ++y) {
        for (int x = 0; x < s.mcu_w; ++x) {
          const uint8_t* p = at.buffer + y * step + 3 * x;
          double exact[3];
          jfif(p[0], p[1], p[2], exact);
          const int16_t got = c->blocks[(y / 8) * gw + x / 8].coef16[8 * (y % 8) + x % 8];
          worst = std::max(worst, std::abs(got + 128 - exact[0]));
        }
      }
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          double mean[3] = {};
          for (int dy = 0; dy < gh; ++dy)
            for (int dx = 0; dx < gw; ++dx)
              for (int k = 0; k < 3; ++k) mean[k] += at.buffer[(gh * y + dy) * step + 3 * (gw * x + dx) + k];
          double exact[3];
          jfif(mean[0] / (gw * gh), mean[1] / (gw * gh), mean[2] / (gw * gh), exact);
          for (int k = 1; k < 3; ++k)
            worst = std::max(worst,
                             std::abs(c->blocks[s.chroma_block + k - 1].coef16[8 * y + x] + 128 - exact[k]));
        }
      }
      EXPECT_LE(worst, 1.0);
    }
  }
}

// ---- whole pictures

struct picture_case {
  const char* name;
  int components;
  sampling_factors sampling;
  int transform;  // 1: the picture is RGB and the encoding converts it
};

// The picture as YCbCr (JFIF, in real numbers, rounded): what an RGB picture's encoding stands for.
jpeg_samples as_ycc(const jpeg_samples& rgb) {
  jpeg_samples out = rgb;
  for (size_t i = 0; i < rgb.samples.size(); i += 3) {
    double v[3];
    jfif(rgb.samples[i], rgb.samples[i + 1], rgb.samples[i + 2], v);
    for (int k = 0; k < 3; ++k)
      out.samples[i + k] = static_cast<uint8_t>(std::clamp(std::lround(v[k]), 0L, 255L));
  }
  return out;
}

// Pictures encoded through the encoding side (feeders, down-samplers, MCU builders, reciprocal tables,
// then the forward DCT kernel and a baseline stream) are decoded by libjpeg (accurate inverse DCT, chroma
// replicated) as close to the pictures as libjpeg's own encoding of the same YCbCr samples with the
// same tables: the PSNR is at most 0.25 dB lower, in the generic variant and the processor's best.
TEST(JpegEncoding, PicturesReadBackByLibjpeg) {
  const picture_case cases[] = {
      {"gray", 1, {}, 0},        {"4:4:4 RGB", 3, k444, 1}, {"4:2:2 RGB", 3, k422, 1},
      {"4:2:0 RGB", 3, k420, 1}, {"4:1:1 RGB", 3, k411, 1}, {"4:2:0", 3, k420, 0},
      {"4:1:1", 3, k411, 0},
  };
  const std::vector<int> variants = runnable_variants();
  for (const picture_case& p : cases) {
    for (int quality : {50, 90}) {
      const jpeg_samples picture = test_picture(93, 61, p.components, 21);
      const jpeg_samples truth = p.transform == 1 ? as_ycc(picture) : picture;
      libjpeg_encoding reference;
      reference.quality = quality;
      reference.sampling = p.sampling;
      const byte_vector model = libjpeg_encode(truth, reference);
      ASSERT_FALSE(model.empty());
      const auto theirs = libjpeg_decode(model);
      ASSERT_TRUE(theirs);
      const double their_psnr = psnr(truth, *theirs);
      for (int v : {variants.front(), variants.back()}) {
        SCOPED_TRACE(std::string(p.name) + ", quality " + std::to_string(quality) + ", variant " +
                     std::to_string(v));
        encode_options o;
        o.quality = quality;
        o.color_transform = p.transform;
        encoding_context e(model, o);
        ASSERT_EQ(e.start(), jdl_ok);
        byte_vector stream;
        in_variant(v, [&] { stream = encoded_stream(e.c, model, encode_blocks(e.c, e.record, picture)); });
        const auto ours = libjpeg_decode(stream);
        ASSERT_TRUE(ours) << "libjpeg refuses the stream";
        ASSERT_EQ(ours->samples.size(), truth.samples.size());
        const double our_psnr = psnr(truth, *ours);
        EXPECT_GT(our_psnr, their_psnr - 0.25);
        std::printf("%s q%d variant %d: %zu bytes, PSNR %.2f dB; libjpeg %zu bytes, %.2f dB\n", p.name,
                    quality, v, stream.size(), our_psnr, model.size(), their_psnr);
      }
    }
  }
}

}  // namespace
}  // namespace zot::test

// Whole pictures encoded through the encoding kernels (MCU conversion, quantisation tables, forward DCT
// with quantisation, statistics, optimal tables, Huffman coding) into baseline streams that libjpeg
// reads: its coefficients are exactly the kernels' blocks, and djpeg's pixels are as close to the
// picture as those of cjpeg's own encoding with the same quantisation tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernelstreams.h"
#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/zigzag.h"
#include "support/files.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "variants.h"

namespace zot {
namespace {

// Encodes synthetic pictures through the kernels and checks the result with libjpeg and its tools.
// For each layout and quality the test first gets a reference PSNR from cjpeg and djpeg, then runs
// encode with two kernel variants. encode turns samples into quantised blocks and walks them
// twice, first to count symbols and then to write codes, since the optimal Huffman tables depend
// on the counts. The coefficients read back must equal the blocks exactly, while the decoded
// pixels only have to come close to the reference's quality.
struct picture {
  int width, height, channels;
  std::vector<uint8_t> samples;  // interleaved, row by row
  // Only the upper side is clamped, so coordinates must not be negative. At width 93, x = 95 reads
  // column 92.
  uint8_t at(int x, int y, int k) const {
    x = std::min(x, width - 1), y = std::min(y, height - 1);  // edges repeat into the padding
    return samples[(static_cast<size_t>(y) * width + x) * channels + k];
  }
};

// Smooth shading, hard edges, fine texture and noise.
picture make_picture(int width, int height, int channels, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same noise on every
  // platform.
  std::mt19937 rng(seed);
  picture p{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < channels; ++k) {
        // The channel number changes frequency and phase, so the channels differ and the chroma
        // blocks carry content.
        double v = 128 + 100 * std::sin(0.05 * x * (k + 1) + 0.03 * y) * std::cos(0.02 * y - 0.04 * x * k);
        if ((x / 11 + y / 7) % 4 == 0) v = 255 - v;
        if ((x + 2 * y) % 9 < 2) v += 30 * std::sin(1.7 * x);
        // Noise from -4 to 4. The cast comes before the subtraction, which in unsigned arithmetic
        // would wrap for remainders below 4.
        v += static_cast<int>(rng() % 9) - 4;
        // The sum can run from about -6 to 262, and converting a double outside the range of
        // uint8_t is undefined, hence the clamp first.
        p.samples[(static_cast<size_t>(y) * width + x) * channels + k] =
            static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return p;
}

// T.81 Tables K.1 and K.2 scaled for a quality as cjpeg -quality does, in zig-zag order.
std::vector<uint8_t> quality_table(bool chroma, int quality) {
  static const int luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const int chroma_base[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                      24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  // Quality 50 gives 100 and leaves the base values alone, 25 gives 200 and doubles them, 90 gives
  // 20. A quality of 0 would divide by zero.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<uint8_t> zigzag(64);
  for (int k = 0; k < 64; ++k) {
    // The base tables are in row order, so the zig-zag position k is mapped to its natural index
    // first.
    const int base = (chroma ? chroma_base : luma)[kernel_zigzag_natural[k]];
    // At quality 90 a base of 16 becomes (16 * 20 + 50) / 100 = 3. The lower bound matters at
    // quality 100, where the scale is 0 and a zero step could not be divided by; the upper one
    // keeps the entry in 8 bits.
    zigzag[k] = static_cast<uint8_t>(std::clamp((base * scale + 50) / 100, 1, 255));
  }
  return zigzag;
}

struct layout {
  const char* name;
  int channels;
  int h, v;  // of the luma component; chroma is 1 x 1
  // Null for gray, which has no colour to convert and takes its own branch in encode.
  const kernel_dispatch_table<mcu_convert_fn>* convert;
  // Must name the same sampling as h and v, or the reference would not be comparable.
  const char* cjpeg_sample;
};

struct encoded {
  std::vector<uint8_t> stream;
  std::vector<std::vector<int16_t>> blocks;  // per component, in its MCU-padded block grid
  // The row stride of each grid, in blocks; a block starts at (row * width + column) * 64.
  std::vector<int> width_in_blocks;
};

// The whole encoding through slot `variant` of every family.
encoded encode(const picture& p, const layout& l, int quality, int variant) {
  const int components = l.channels;
  const int mcu_w = 8 * l.h, mcu_h = 8 * l.v;
  // Rounded up to whole MCUs: 93 x 61 at 4:2:0 gives 6 x 4 MCUs, which cover 96 x 64 pixels.
  const int mcu_columns = (p.width + mcu_w - 1) / mcu_w, mcu_rows = (p.height + mcu_h - 1) / mcu_h;
  std::vector<std::vector<uint8_t>> quant = {quality_table(false, quality), quality_table(true, quality)};
  uint16_t reciprocals[2][64];
  for (int t = 0; t < 2; ++t)
    EXPECT_EQ(quant_table_prepare_table[variant](quant[t].data(), reciprocals[t]), kernel_ok);

  encoded e;
  std::vector<int> hs(components, 1), vs(components, 1);
  hs[0] = l.h, vs[0] = l.v;
  for (int c = 0; c < components; ++c) {
    e.width_in_blocks.push_back(mcu_columns * hs[c]);
    e.blocks.emplace_back(static_cast<size_t>(mcu_columns * hs[c]) * mcu_rows * vs[c] * 64);
  }
  const auto block_at = [&](int c, int row, int column) {
    return e.blocks[c].data() + (static_cast<size_t>(row) * e.width_in_blocks[c] + column) * 64;
  };
  // Samples into level-shifted blocks (the picture padded by repeating its last row and column).
  std::vector<uint8_t> mcu(static_cast<size_t>(mcu_w) * mcu_h * 3);
  // Room for the largest MCU used here, 4:2:0 with four luma and two chroma blocks.
  alignas(16) int16_t converted[6][64];
  for (int mr = 0; mr < mcu_rows; ++mr)
    for (int mc = 0; mc < mcu_columns; ++mc) {
      if (components == 1) {
        // No conversion kernel runs for gray, so the level shift is done here: 0 becomes -128 and
        // 255 becomes 127.
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            block_at(0, mr, mc)[8 * y + x] = static_cast<int16_t>(p.at(8 * mc + x, 8 * mr + y, 0) - 128);
        continue;
      }
      for (int y = 0; y < mcu_h; ++y)
        for (int x = 0; x < mcu_w; ++x)
          for (int k = 0; k < 3; ++k)
            mcu[(static_cast<size_t>(y) * mcu_w + x) * 3 + k] = p.at(mcu_w * mc + x, mcu_h * mr + y, k);
      // The chroma blocks follow the luma blocks: entries 0, 4 and 5 for 4:2:0, 0, 2 and 3 for
      // 4:2:2.
      int16_t* pointers[3] = {converted[0], converted[l.h * l.v], converted[l.h * l.v + 1]};
      EXPECT_EQ((*l.convert)[variant](mcu.data(), 3 * mcu_w, pointers), kernel_ok);
      // Luma blocks are numbered row by row within the MCU, so block 3 of a 4:2:0 MCU lands one
      // row down and one column right.
      for (int b = 0; b < l.h * l.v; ++b)
        std::memcpy(block_at(0, mr * l.v + b / l.h, mc * l.h + b % l.h), converted[b], 128);
      std::memcpy(block_at(1, mr, mc), pointers[1], 128);
      std::memcpy(block_at(2, mr, mc), pointers[2], 128);
    }
  // Transforms and quantises in place; from here on the grids hold the coefficients that are coded
  // and later compared.
  for (int c = 0; c < components; ++c)
    for (size_t b = 0; b < e.blocks[c].size(); b += 64)
      EXPECT_EQ(fdct_quantize_table[variant](e.blocks[c].data() + b, reciprocals[c == 0 ? 0 : 1]), kernel_ok);

  // Statistics and optimal tables (table 0 for luma, 1 for chroma), then the scan in MCU order.
  const auto walk = [&](auto&& visit) {
    // Both passes must visit the blocks in this order, because each DC value is coded as the
    // difference from the component's previous block.
    for (int mr = 0; mr < mcu_rows; ++mr)
      for (int mc = 0; mc < mcu_columns; ++mc)
        for (int c = 0; c < components; ++c)
          for (int by = 0; by < vs[c]; ++by)
            for (int bx = 0; bx < hs[c]; ++bx) visit(c, block_at(c, mr * vs[c] + by, mc * hs[c] + bx));
  };
  // Gray uses one set of tables. In colour, c > 0 sends both chroma components to set 1.
  const int tables = components == 1 ? 1 : 2;
  std::vector<std::vector<int32_t>> dc_counts(tables, std::vector<int32_t>(257)), ac_counts = dc_counts;
  std::vector<int16_t> last_dc(components, 0);
  walk([&](int c, const int16_t* b) {
    EXPECT_EQ(huff_block_statistics_table[variant](b, dc_counts[c > 0].data(), ac_counts[c > 0].data(),
                                                   &last_dc[c]),
              kernel_ok);
  });
  std::vector<test::huffman_spec> dc_specs(tables), ac_specs(tables);
  std::vector<huff_enc_table> dc_tables(tables), ac_tables(tables);
  for (int t = 0; t < tables; ++t)
    for (auto [counts, spec, table] : {std::tuple{&dc_counts[t], &dc_specs[t], &dc_tables[t]},
                                       std::tuple{&ac_counts[t], &ac_specs[t], &ac_tables[t]}}) {
      uint8_t values[256];
      EXPECT_EQ(huff_code_lengths_table[variant](counts->data(), spec->bits, values), kernel_ok);
      // The counts per code length add up to the number of symbols; only that many entries of
      // values belong to the table.
      int n = 0;
      for (uint8_t bits : spec->bits) n += bits;
      spec->values.assign(values, values + n);
      EXPECT_EQ(huff_enc_table_init_table[variant](spec->bits, values, table), kernel_ok);
    }
  // A generous bound: 93 x 61 with 3 components gives 72172 bytes. The capacity is passed as an
  // int32_t, so far larger pictures would not fit this scheme.
  std::vector<uint8_t> entropy(static_cast<size_t>(p.width) * p.height * components * 4 + 4096);
  int32_t position = 0;
  huff_enc_state state;
  huff_enc_state_init_table[variant](&state);
  // The counting pass left the last DC values here. Without the reset the first differences would
  // not be the counted ones and might need a symbol that has no code.
  std::fill(last_dc.begin(), last_dc.end(), 0);
  walk([&](int c, const int16_t* b) {
    EXPECT_EQ(
        huff_encode_block_table[variant](b, entropy.data(), static_cast<int32_t>(entropy.size()), &position,
                                         &last_dc[c], &dc_tables[c > 0], &ac_tables[c > 0], &state, 0),
        kernel_ok);
  });
  // The closing call carries no block, only the flag 1, to finish the bits still held in the
  // state; position is the final length only after it.
  EXPECT_EQ(huff_encode_block_table[variant](nullptr, entropy.data(), static_cast<int32_t>(entropy.size()),
                                             &position, nullptr, nullptr, nullptr, &state, 1),
            kernel_ok);
  entropy.resize(static_cast<size_t>(position));

  std::vector<test::stream_component> frame(components);
  frame[0].h = l.h, frame[0].v = l.v;
  // Component 0 keeps the default selectors, while chroma points to table 1 of each kind.
  for (int c = 1; c < components; ++c) frame[c].quant_table = frame[c].dc_table = frame[c].ac_table = 1;
  // Two tables were prepared in any case; gray drops the second, which no component refers to.
  quant.resize(static_cast<size_t>(tables));
  e.stream = test::baseline_stream(p.width, p.height, frame, quant, dc_specs, ac_specs, entropy);
  return e;
}

// A binary PGM or PPM as djpeg writes it.
std::optional<std::vector<uint8_t>> read_pnm_samples(const std::string& path, size_t expected) {
  const std::vector<uint8_t> file = test::read_file(path);
  int fields = 0;
  // Skips the two magic bytes; the loop then passes width, height and maximum value.
  size_t at = 2;
  while (fields < 3 && at < file.size()) {
    while (at < file.size() && std::isspace(file[at])) ++at;
    while (at < file.size() && std::isdigit(file[at])) ++at;
    ++fields;
  }
  // Exactly one whitespace byte ends the header. Skipping more could swallow samples that happen
  // to have whitespace values. For "P5\n93 61\n255\n" the samples start at 13.
  ++at;
  // Also catches an empty or missing result, since the position is at least 3 by now.
  if (file.size() < at + expected) return std::nullopt;
  return std::vector<uint8_t>(file.begin() + static_cast<long>(at),
                              file.begin() + static_cast<long>(at + expected));
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  // The bytes are promoted to int, so differences keep their sign before squaring. b must be at
  // least as long as a.
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / std::max(sum / a.size(), 1e-9));
}

TEST(BaselineEncode, LibjpegReadsTheKernelsBlocksAndDjpegThePicture) {
  if (!test::tool_available("cjpeg") || !test::tool_available("djpeg"))
    GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg, djpeg) is not installed";
  const layout layouts[] = {
      {"gray", 1, 1, 1, nullptr, "1x1"},
      {"4:4:4", 3, 1, 1, &mcu_rgb_to_ycc_444_table, "1x1"},
      {"4:2:2", 3, 2, 1, &mcu_rgb_to_ycc_422_table, "2x1"},
      {"4:2:0", 3, 2, 2, &mcu_rgb_to_ycc_420_table, "2x2"},
  };
  for (const layout& l : layouts) {
    for (const int quality : {50, 90}) {
      // Neither side is a multiple of 8, so every layout has padded blocks at the right and bottom
      // edges.
      const picture p = make_picture(93, 61, l.channels, 5);
      test::temp_dir dir;
      // cjpeg with the same quantisation tables and optimal Huffman tables, as the reference.
      const std::string source = dir.file(l.channels == 1 ? "picture.pgm" : "picture.ppm");
      const std::string head = (l.channels == 1 ? "P5\n" : "P6\n") + std::to_string(p.width) + " " +
                               std::to_string(p.height) + "\n255\n";
      std::vector<uint8_t> pnm(head.begin(), head.end());
      pnm.insert(pnm.end(), p.samples.begin(), p.samples.end());
      ASSERT_TRUE(test::write_file(source, pnm));
      ASSERT_EQ(test::run_tool({"cjpeg", "-quality", std::to_string(quality), "-optimize", "-dct", "int",
                                "-sample", l.cjpeg_sample, "-outfile", dir.file("reference.jpg"), source}),
                0);
      // The reference and the kernels' stream are decoded with the same float transform, so a PSNR
      // difference comes from the encoding.
      ASSERT_EQ(test::run_tool({"djpeg", "-dct", "float", "-outfile", dir.file("reference.pnm"),
                                dir.file("reference.jpg")}),
                0);
      const auto reference = read_pnm_samples(dir.file("reference.pnm"), p.samples.size());
      ASSERT_TRUE(reference);
      const double reference_psnr = psnr(*reference, p.samples);
      const size_t reference_size = test::read_file(dir.file("reference.jpg")).size();

      // The first slot and the last one this machine can run; with a single runnable variant the
      // same one runs twice.
      for (int v : {0, test::runnable_variants().back()}) {
        const encoded e = encode(p, l, quality, v);
        const auto coefficients = test::read_libjpeg_coefficients(e.stream);
        ASSERT_TRUE(coefficients) << l.name << ": libjpeg refuses the stream";
        for (int c = 0; c < l.channels; ++c) {
          // Compares the whole padded grids, so blocks outside the visible picture must match as
          // well.
          ASSERT_EQ(coefficients->components[c].coefficients, e.blocks[c])
              << l.name << " component " << c << ", variant " << v;
        }
        ASSERT_TRUE(test::write_file(dir.file("ours.jpg"), e.stream));
        ASSERT_EQ(test::run_tool(
                      {"djpeg", "-dct", "float", "-outfile", dir.file("ours.pnm"), dir.file("ours.jpg")}),
                  0);
        const auto ours = read_pnm_samples(dir.file("ours.pnm"), p.samples.size());
        ASSERT_TRUE(ours);
        const double our_psnr = psnr(*ours, p.samples);
        // One-sided: a better PSNR than cjpeg's passes, and up to 0.3 dB less is accepted.
        EXPECT_GT(our_psnr, reference_psnr - 0.3) << l.name << " q" << quality << ", variant " << v;
        // The sizes are printed for comparison only; nothing checks them.
        std::printf("%s q%d variant %d: %zu bytes, PSNR %.2f dB; cjpeg %zu bytes, %.2f dB\n", l.name, quality,
                    v, e.stream.size(), our_psnr, reference_size, reference_psnr);
      }
    }
  }
}

}  // namespace
}  // namespace zot

// Grid tables with simplex interpolation: cell and fraction tables, identity tables, random tables of 1
// to 5 inputs against a model written from the interpolation's definition, table width conversion,
// refusals and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/dlut/dluttetrahedron.h"
#include "core/operation/appendengine.h"
#include "framework/engine/engine.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/samples.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

// The interpolation by its definition: the cell corner and position on every axis, the axes ordered by
// position (largest first), and the simplex corners reached by stepping along them in that order.
template <class T>
std::vector<T> model(const std::vector<T>& in, uint32_t n, uint32_t m, uint32_t g, bool first_major,
                     const std::vector<T>& table) {
  // The sample width picks the arithmetic: 8-bit samples use fixed point in which 16384 stands for
  // 1.0, 16-bit samples use doubles. The results are compared byte for byte, so the rounding here
  // is part of what is tested.
  const bool eight = sizeof(T) == 1;
  const uint32_t max = eight ? 255 : 65535;
  // A stride is the distance in table entries between neighbouring grid points on one axis. With 3
  // inputs, 3 outputs and 33 points the strides are 3267, 99 and 3 when the first channel is
  // major, and 3, 99 and 3267 otherwise.
  std::vector<uint64_t> stride(n);
  for (uint32_t k = 0; k < n; ++k) {
    uint64_t s = m;
    for (uint32_t a = 0; a < n; ++a) {
      if (first_major ? a > k : a < k) s *= g;
    }
    stride[k] = s;
  }
  std::vector<T> out;
  for (std::size_t p = 0; p < in.size(); p += n) {
    std::vector<std::pair<double, uint32_t>> pos;  // (fraction, axis)
    uint64_t base = 0;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t v = in[p + k];
      double x = v * (static_cast<double>(g - 1) / max);
      // The top value would fall on grid point g - 1, which has no upper neighbour. It is placed
      // at the far edge of the last cell instead, with a position of 1, so every corner stepped to
      // below stays inside the table.
      uint32_t cell = v == max ? g - 2 : static_cast<uint32_t>(std::floor(x));
      double f = v == max ? 1.0 : x - std::floor(x);
      if (eight) f = v == max ? 16384 : std::round(f * 16384);
      base += stride[k] * cell;
      pos.push_back({f, k});
    }
    // Axes with equal positions may come in either order, because the corner between them gets a
    // weight of 0.
    std::stable_sort(pos.begin(), pos.end(), [](auto a, auto b) { return a.first > b.first; });
    const double one = eight ? 16384 : 1.0;
    for (uint32_t o = 0; o < m; ++o) {
      // Starting at one half turns the floor or truncation at the end into rounding to nearest.
      double acc = eight ? 8192 : 0.5;
      uint64_t corner = base;
      double previous = one;
      // The n + 1 corners are weighted by the drops between successive positions, which add up to
      // one. Positions 0.75, 0.5 and 0.25 give four weights of 0.25. The corner moves along an
      // axis only after its own term is added, and the last term has no axis left to step along.
      for (uint32_t i = 0; i <= n; ++i) {
        double f = i < n ? pos[i].first : 0.0;
        acc += (previous - f) * table[corner + o];
        if (i < n) corner += stride[pos[i].second];
        previous = f;
      }
      double v = eight ? std::floor(acc / 16384) : std::trunc(acc);
      out.push_back(static_cast<T>(std::min<double>(v, max)));
    }
  }
  return out;
}

template <class T>
void check_random_tables(std::mt19937& rng) {
  const uint32_t max = sizeof(T) == 1 ? 255 : 65535;
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u}) {
    for (uint32_t m : {1u, 3u, 4u}) {
      for (uint32_t g : {2u, 5u, 33u}) {
        // 33 points on 5 axes are 39,135,393 grid points, or over 156 million entries with 4
        // outputs, too many for a unit test.
        if (n == 5 && g == 33) continue;
        for (bool first_major : {true, false}) {
          SCOPED_TRACE(testing::Message() << sizeof(T) * 8 << " bits, " << n << " -> " << m << ", " << g
                                          << " points" << (first_major ? "" : ", last channel major"));
          uint64_t entries = m;
          for (uint32_t k = 0; k < n; ++k) entries *= g;
          std::vector<T> table(entries);
          for (T& e : table) e = static_cast<T>(rng() % (max + 1));
          std::vector<T> in(16 * 3 * n);
          for (T& s : in) s = static_cast<T>(rng() % (max + 1));
          for (uint32_t k = 0; k < n; ++k) in[k] = static_cast<T>(max);            // the top value's far edge
          for (uint32_t k = 0; k < n; ++k) in[n + k] = static_cast<T>(in[2 * n]);  // equal fractions
          CountingManager m_;
          ZOT_Header h(&m_);
          describe(h, 16, 3, sizeof(T) * 8, n, test::colour_of_channels(n));
          // The table has the width of the samples here, so no entry is converted and a mismatch
          // points at the interpolation or the table order.
          ZOT_Engine* e =
              ZOT_DLutTetrahedron(&m_).engine(test::raster_source(&m_, h, test::bytes_of(in)), sizeof(T) * 8,
                                              m, g, first_major, table.data(), test::colour_of_channels(m));
          ASSERT_NE(e, nullptr) << test::status_text(m_);
          EXPECT_EQ(e->header()->samples_per_pixel(), m);
          std::vector<uint8_t> got;
          ASSERT_TRUE(test::pull(e, &got));
          EXPECT_EQ(got, test::bytes_of(model<T>(in, n, m, g, first_major, table)));
          EXPECT_TRUE(m_.finish());
          EXPECT_EQ(m_.memory().outstanding(), 0);
        }
      }
    }
  }
}

TEST(DLutTetrahedron, RandomTablesMatchTheSimplexModel) {
  // The fixed seed makes failures repeatable. One generator runs through both widths, so adding or
  // removing a case changes the data of the cases after it.
  std::mt19937 rng(17);
  check_random_tables<uint8_t>(rng);
  check_random_tables<uint16_t>(rng);
}

TEST(DLutTetrahedron, CellsAndFractionsOfEightBitSamples) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 1, 1, 8, 3, ZOT_ColorType::s_rgb());
  std::vector<uint8_t> table(33 * 33 * 33 * 3);
  ZOT_DLutTetrahedron creator(&m);
  // The engine is appended directly, not through the creator's engine(), so that its exact type is
  // known and cell() and fraction() can be called. Only these lookups are tested, so a table of
  // zeros is enough.
  ZOT_Engine* e = append_engine<ZOT_DLutTetrahedronEngine<uint8_t, uint32_t>>(
      creator, test::raster_source(&m, h, {0, 0, 0}), uint16_t{8}, uint16_t{3}, uint16_t{33}, true,
      static_cast<const void*>(table.data()), ZOT_ColorType::s_rgb());
  auto* engine = dynamic_cast<ZOT_DLutTetrahedronEngine<uint8_t, uint32_t>*>(e);
  ASSERT_NE(engine, nullptr);
  // Each row is value, cell and fraction for 33 points. The position is value * 32 / 255: 128
  // gives 16.0627, so cell 16 and 0.0627 * 16384 = 1028. 255 is the exception, put at the end of
  // cell 31 and not at the start of cell 32.
  const uint32_t cases[][3] = {{0, 0, 0},       {1, 0, 2056},     {8, 1, 64},
                               {128, 16, 1028}, {254, 31, 14328}, {255, 31, 16384}};
  for (auto [value, cell, fraction] : cases) {
    EXPECT_EQ(engine->cell(value), cell) << value;
    EXPECT_EQ(engine->fraction(value), fraction) << value;
  }
  m.finish();
}

// Each grid point holds its own coordinates scaled to the sample range and rounded.
template <class T>
std::vector<T> identity_table(uint32_t g) {
  // The first coordinate changes slowest, so the table must be used with the first channel major.
  // For 33 points, coordinate 1 is 7.97 and is stored as 8, and coordinate 16 is 127.5 and is
  // stored as 128.
  const double max = sizeof(T) == 1 ? 255 : 65535;
  std::vector<T> t;
  for (uint32_t a = 0; a < g; ++a) {
    for (uint32_t b = 0; b < g; ++b) {
      for (uint32_t c = 0; c < g; ++c) {
        for (uint32_t v : {a, b, c}) t.push_back(static_cast<T>(std::floor(v * max / (g - 1) + 0.5)));
      }
    }
  }
  return t;
}

TEST(DLutTetrahedron, IdentityTablesReproduceEveryEightBitPixel) {
  // Two points make a single cell with exact corners, while 33 points have rounded entries that
  // must still round back to the input. With 33 points, value 1 has fraction 2056 and upper entry
  // 8: (8 * 2056 + 8192) / 16384 is 1.5, which floors to 1.
  for (uint32_t g : {2u, 33u}) {
    std::vector<uint8_t> image;
    for (uint32_t v = 0; v < 256; ++v) {
      // Since 7 is odd, v * 7 modulo 256 takes each value once, so all three channels run through
      // all 256 values while the order of their fractions varies.
      for (uint32_t w : {v, 255 - v, (v * 7) & 255}) image.push_back(static_cast<uint8_t>(w));
    }
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 256, 1, 8, 3, ZOT_ColorType::s_rgb());
    std::vector<uint8_t> table = identity_table<uint8_t>(g);
    ZOT_Engine* e = ZOT_DLutTetrahedron(&m).engine(test::raster_source(&m, h, image), 8, 3, g, true,
                                                   table.data(), nullptr);
    std::vector<uint8_t> got;
    ASSERT_TRUE(e != nullptr && test::pull(e, &got));
    EXPECT_EQ(got, image) << g << " points";
    m.finish();
  }
}

TEST(DLutTetrahedron, TableEntriesAreConvertedToTheImageWidth) {
  struct Case {
    uint16_t image_bits, table_bits;
    // With two grid points, the inputs 0 and maximum land exactly on the two entries, so the
    // output is the converted table itself. Widening multiplies by 257, taking 1 to 257 and 255 to
    // 65535. Narrowing takes 257 to 1 but 256 to 0, where rounding or keeping the high byte would
    // give 1.
    std::vector<uint16_t> table, in, out;
  } cases[] = {{16, 8, {1, 255}, {0, 65535}, {257, 65535}}, {8, 16, {257, 256}, {0, 255}, {1, 0}}};
  for (const Case& c : cases) {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 2, 1, c.image_bits, 1, ZOT_ColorType::gray());
    // Tables and images are handed over as plain bytes, with 16-bit values low byte first. The
    // output is put together again in the same order below.
    std::vector<uint8_t> table, in;
    for (uint16_t t : c.table) {
      if (c.table_bits == 8)
        table.push_back(static_cast<uint8_t>(t));
      else
        table.insert(table.end(), {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
    }
    for (uint16_t v : c.in) {
      if (c.image_bits == 8)
        in.push_back(static_cast<uint8_t>(v));
      else
        in.insert(in.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    ZOT_Engine* e = ZOT_DLutTetrahedron(&m).engine(test::raster_source(&m, h, in), c.table_bits, 1, 2, true,
                                                   table.data(), nullptr);
    std::vector<uint8_t> got;
    ASSERT_TRUE(e != nullptr && test::pull(e, &got));
    std::vector<uint16_t> out;
    for (std::size_t i = 0; i < got.size(); i += c.image_bits / 8) {
      out.push_back(c.image_bits == 8 ? got[i] : static_cast<uint16_t>(got[i] | (got[i + 1] << 8)));
    }
    EXPECT_EQ(out, c.out) << c.image_bits;
    m.finish();
  }
}

TEST(DLutTetrahedron, RefusesWhatItCannotInterpolate) {
  struct Case {
    const char* what;
    uint16_t bits, spp, table_bits, out, points;
    bool table;
    const ZOT_ColorType* colour;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"1 grid point", 8, 3, 8, 3, 1, true, nullptr, 0x80800000, "ZOT_DLutEngine::initiate()"},
      {"66 grid points", 8, 3, 8, 3, 66, true, nullptr, 0x80800000, "ZOT_DLutEngine::initiate()"},
      {"no outputs", 8, 3, 8, 0, 2, true, nullptr, 0x80800000, "ZOT_DLutEngine::initiate()"},
      {"17 outputs", 8, 3, 8, 17, 2, true, ZOT_ColorType::unknown(), 0x80800000,
       "ZOT_DLutEngine::initiate()"},
      {"12-bit table", 8, 3, 12, 3, 2, true, nullptr, 0x80800000, "ZOT_DLutEngine::initiate()"},
      {"no table", 8, 3, 8, 3, 2, false, nullptr, 0x80800000, "ZOT_DLutEngine::initiate()"},
      {"4 outputs under s_rgb", 8, 3, 8, 4, 2, true, ZOT_ColorType::s_rgb(), 0x80800000,
       "ZOT_DLutEngine::initiate()"},
      {"a grid beyond 32 bits", 8, 16, 8, 1, 65, true, ZOT_ColorType::gray(), 0x80800000,
       "ZOT_DLutEngine::initiate()"},
      {"17 inputs", 8, 17, 8, 1, 2, true, ZOT_ColorType::gray(), 0x81000000, "ZOT_DLutEngine::initiate()"},
      {"1-bit source", 1, 3, 8, 3, 2, true, nullptr, 0x81000000, "ZOT_DLutTetrahedron::engine()"},
      {"32-bit source", 32, 3, 8, 3, 2, true, nullptr, 0x81000000, "ZOT_DLutTetrahedron::engine()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 2, 1, c.bits, c.spp, c.spp == 3 ? ZOT_ColorType::s_rgb() : ZOT_ColorType::unknown());
    // The buffer is just large enough for 2 points, 3 inputs and 17 outputs of 16 bits. Rows with
    // more points or inputs describe far larger grids, so their refusal has to come before any
    // entry is read.
    std::vector<uint8_t> table(2 * 2 * 2 * 17 * 2);
    ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes()));
    EXPECT_EQ(ZOT_DLutTetrahedron(&m).engine(src, c.table_bits, c.out, c.points, true,
                                             c.table ? table.data() : nullptr, c.colour),
              nullptr);
    EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << test::status_text(m);
    EXPECT_STREQ(m.status().function(), c.text);
    // The request has already failed, so the result of finish() is not looked at. The call is
    // still needed before the balance is read.
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(DLutTetrahedron, EveryAllocationFailureIsReportedAndLeaksNothing) {
  for (uint16_t bits : {8, 16}) {
    test::sweep_allocation_failures([bits](CountingManager& m) {
      ZOT_Header h(&m);
      describe(h, 3, 2, bits, 4, ZOT_ColorType::cmyk());
      // The table holds 8-bit entries in both rounds, so the 16-bit round also covers allocation
      // failures while entries are being widened.
      std::vector<uint8_t> table(5 * 5 * 5 * 5 * 3, 200);
      ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2, 9));
      ZOT_Engine* e =
          ZOT_DLutTetrahedron(&m).engine(src, 8, 3, 5, true, table.data(), ZOT_ColorType::s_rgb());
      std::vector<uint8_t> got;
      if (e != nullptr) test::pull(e, &got);
      bool finished = m.finish();
      if (finished) {
        // 3 x 2 pixels of 3 outputs are 18 samples, so 18 or 36 bytes. The result of the pull is
        // not tested above, so an allocation failure that went unreported would show here as a
        // short output.
        EXPECT_EQ(got.size(), 18u * bits / 8);
      }
      return finished;
    });
  }
}

}  // namespace
}  // namespace zot

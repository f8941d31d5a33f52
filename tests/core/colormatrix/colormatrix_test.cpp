// Colour matrices: the worked values, every instance of both engines against an independent model of
// the arithmetic, the identity short-cut, refusals and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/colormatrix/colormatrix.h"
#include "core/colormatrix/colormatrix3x3_kernels.h"
#include "core/colormatrix/colormatrix8xnbits.h"
#include "framework/engine/engine.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/samples.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

struct Run {
  ZOT_Engine* engine = nullptr;
  std::vector<uint8_t> out;
};

bool fill(ZOT_Matrix<double>* m, uint32_t rows, uint32_t columns, const std::vector<double>& values) {
  if (!m->resize(rows, columns)) return false;
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) m->set(i, j, values[i * columns + j]);
  }
  return true;
}

// Independent model: truncated 12-bit coefficients and offsets, offsets folded with floor(a b / 4096),
// integer sums rounded by + 2048 >> 12; or plain double sums rounded half up; both clamped.
template <class T>
std::vector<T> model(const std::vector<T>& in, uint32_t n, const std::vector<double>& m, uint32_t rows,
                     const std::vector<double>& pre, const std::vector<double>& post, bool fixed) {
  std::vector<T> out;
  const double max = std::is_floating_point_v<T> ? 0.0 : static_cast<double>(std::numeric_limits<T>::max());
  auto fx = [](double x) { return static_cast<int64_t>(std::trunc(x * 4096.0)); };
  auto floordiv = [](int64_t a) { return a >= 0 ? a / 4096 : -((-a + 4095) / 4096); };
  for (std::size_t p = 0; p + n <= in.size(); p += n) {
    for (uint32_t i = 0; i < rows; ++i) {
      if (fixed) {
        int64_t off = 0;
        for (uint32_t j = 0; j < n; ++j) off += floordiv((pre.empty() ? 0 : fx(pre[j])) * fx(m[i * n + j]));
        int64_t acc = off + (post.empty() ? 0 : fx(post[i]));
        for (uint32_t j = 0; j < n; ++j) acc += static_cast<int64_t>(in[p + j]) * fx(m[i * n + j]);
        out.push_back(static_cast<T>(acc < 0 ? 0 : acc <= max * 4096 ? (acc + 2048) >> 12 : max));
      } else {
        double off = 0.0;
        for (uint32_t j = 0; j < n; ++j) off += (pre.empty() ? 0.0 : pre[j]) * m[i * n + j];
        double x = (post.empty() ? 0.0 : post[i]) + off;
        for (uint32_t j = 0; j < n; ++j) x += static_cast<double>(in[p + j]) * m[i * n + j];
        if constexpr (std::is_floating_point_v<T>) {
          out.push_back(static_cast<T>(x));
        } else {
          out.push_back(static_cast<T>(x < 0 ? 0 : x > max ? max : std::trunc(x + 0.5)));
        }
      }
    }
  }
  return out;
}

template <class T>
void check_instance(uint16_t bits, const ZOT_DataType* type, bool fixed, std::mt19937& rng) {
  std::uniform_real_distribution<double> coefficient(-1.5, 1.5), offset(-300.0, 300.0);
  const uint32_t width = 11, height = 2;
  for (auto [rows, columns] : {std::pair{3u, 3u}, {1u, 3u}, {3u, 1u}, {4u, 3u}, {3u, 4u}, {2u, 2u}}) {
    for (bool general : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits " << type->name() << (fixed ? " fixed " : " double ")
                                      << rows << "x" << columns << (general ? " general" : ""));
      std::vector<double> mv(rows * columns), pre(columns), post(rows);
      for (double& v : mv) v = coefficient(rng);
      for (double& v : pre) v = offset(rng);
      for (double& v : post) v = offset(rng);
      if (std::is_same_v<T, uint16_t>) {
        for (double& v : pre) v *= 200;
        for (double& v : post) v *= 200;
      }
      std::vector<T> in(width * height * columns);
      for (T& s : in) {
        if constexpr (std::is_floating_point_v<T>) {
          s = static_cast<T>(coefficient(rng) * 1000);
        } else {
          s = static_cast<T>(rng() & std::numeric_limits<T>::max());
        }
      }
      CountingManager m;
      {
        ZOT_Header h(&m);
        describe(h, width, height, bits, columns, ZOT_ColorType::unknown(), type);
        ZOT_Matrix<double> matrix(&m);
        ASSERT_TRUE(fill(&matrix, rows, columns, mv));
        ZOT_Vector<double> pv(&m), qv(&m);
        pv.assign(pre.begin(), pre.end());
        qv.assign(post.begin(), post.end());
        ZOT_Engine* src = test::raster_source(&m, h, test::bytes_of(in));
        ZOT_Engine* e = general ? ZOT_ColorMatrix8xNbits(&m).engine(src, matrix, &pv, &qv, nullptr, fixed)
                                : ZOT_ColorMatrix(&m).engine(src, matrix, &pv, &qv, nullptr, fixed);
        ASSERT_NE(e, nullptr) << test::status_text(m);
        EXPECT_EQ(e->header()->samples_per_pixel(), rows);
        EXPECT_EQ(e->header()->bits_per_sample(), bits);
        std::vector<uint8_t> got;
        ASSERT_TRUE(test::pull(e, &got));
        bool use_fixed = fixed && !std::is_floating_point_v<T>;
        EXPECT_EQ(test::samples_of<T>(got), model<T>(in, columns, mv, rows, pre, post, use_fixed));
        EXPECT_TRUE(m.finish());
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(ColorMatrix, EveryInstanceOfBothEnginesMatchesTheModel) {
  std::mt19937 rng(13);
  for (bool fixed : {false, true}) {
    check_instance<uint8_t>(8, ZOT_DataType::u_integer, fixed, rng);
    check_instance<uint16_t>(16, ZOT_DataType::u_integer, fixed, rng);
    check_instance<float>(32, ZOT_DataType::floating, fixed, rng);
    check_instance<double>(64, ZOT_DataType::floating, fixed, rng);
  }
}

// 8-bit samples through fixed-point 3 x 3 matrices whose sums need more than 32 bits, or come close to
// it: the engine's 32-bit form is only taken where it gives the model's samples.
TEST(ColorMatrix, ThreeByThreeSumsNearAndBeyond32BitsMatchTheModel) {
  std::mt19937 rng(29);
  // Three coefficients of 685 on full samples reach 2^31 in 12-bit fixed point; the model's offsets and
  // coefficients stay where 12-bit fixed point holds them.
  const double limits[] = {0.5, 400.0, 680.0, 690.0, 2000.0, 100000.0};
  for (const double limit : limits) {
    SCOPED_TRACE(testing::Message() << "coefficients up to " << limit);
    const double offsets = std::min(limit * 255, 500000.0);
    std::uniform_real_distribution<double> coefficient(-limit, limit), offset(-offsets, offsets);
    std::vector<double> mv(9), post(3);
    for (double& v : mv) v = coefficient(rng);
    for (double& v : post) v = offset(rng);
    // Every sample value in every channel, and the extremes together.
    std::vector<uint8_t> in;
    for (uint32_t v = 0; v < 256; ++v) in.insert(in.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
    in.insert(in.end(), {255, 255, 255, 0, 0, 0, 255, 0, 255});
    const uint32_t width = static_cast<uint32_t>(in.size() / 3);
    CountingManager m;
    {
      ZOT_Header h(&m);
      describe(h, width, 1, 8, 3, ZOT_ColorType::unknown(), ZOT_DataType::u_integer);
      ZOT_Matrix<double> matrix(&m);
      ASSERT_TRUE(fill(&matrix, 3, 3, mv));
      ZOT_Vector<double> qv(&m);
      qv.assign(post.begin(), post.end());
      ZOT_Engine* e =
          ZOT_ColorMatrix(&m).engine(test::raster_source(&m, h, in), matrix, nullptr, &qv, nullptr, true);
      ASSERT_NE(e, nullptr) << test::status_text(m);
      std::vector<uint8_t> got;
      ASSERT_TRUE(test::pull(e, &got));
      EXPECT_EQ(got, model<uint8_t>(in, 3, mv, 3, {}, post, true));
      EXPECT_TRUE(m.finish());
    }
  }
}

// The 3 x 3 kernel's vector form against its scalar twin: 16-bit coefficients of every size, offsets
// that push sums past both clamps, lines around the sixteen-pixel rounds, every alignment.
TEST(ColorMatrix, ThreeByThreeVectorKernelGivesTheScalarBytes) {
  const ZOT_Matrix3x3Kernel vector = matrix_3x3_narrow_sse41();
  if (vector == nullptr) GTEST_SKIP() << "no SSE4.1 on this processor";
  std::mt19937 rng(31);
  std::uniform_int_distribution<int32_t> coefficient(-32768, 32767), offset(-4000000, 4000000), byte(0, 255);
  for (int round = 0; round < 40; ++round) {
    int32_t c[9], o[3];
    for (int32_t& v : c) v = round % 4 == 0 ? coefficient(rng) / 64 : coefficient(rng);
    for (int32_t& v : o) v = offset(rng);
    for (const uint32_t width : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 1000u}) {
      for (uint32_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", width " << width << ", shift " << shift);
        std::vector<uint8_t> in(3 * width + 3);
        for (auto& b : in) b = static_cast<uint8_t>(byte(rng));
        std::vector<uint8_t> fast(3 * width + 3, 0x5C), twin(3 * width + 3, 0x5C);
        vector(in.data() + shift, fast.data() + 3 - shift, width, c, o);
        matrix_3x3_narrow_scalar(in.data() + shift, twin.data() + 3 - shift, width, c, o);
        ASSERT_EQ(fast, twin);
      }
    }
  }
}

struct Worked {
  const char* what;
  uint32_t rows, columns;
  std::vector<double> matrix, pre, post;
  bool fixed;
  std::vector<uint8_t> in, out;
};

TEST(ColorMatrix, WorkedValues) {
  const Worked cases[] = {
      {"identity with post (10, 0, 0) clamps",
       3,
       3,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {},
       {10, 0, 0},
       true,
       {250, 0, 0},
       {255, 0, 0}},
      {"0.7 in fixed point is 2867: 5 gives 3", 1, 1, {0.7}, {}, {}, true, {5}, {3}},
      {"0.7 in double: 3.5 rounds to 4", 1, 1, {0.7}, {}, {}, false, {5}, {4}},
      {"a negative result is 0", 1, 1, {-1.0}, {}, {}, true, {9}, {0}},
      {"a result that is not a number is 0", 1, 1, {std::nan("")}, {}, {}, false, {9}, {0}},
      {"red to YCbCr",
       3,
       3,
       {0.298992944, 0.587015974, 0.113991082, -0.16873191, -0.331273123, 0.500005033, 0.500005033,
        -0.418698983, -0.08130605},
       {},
       {0, 128, 128},
       true,
       {255, 0, 0},
       {76, 85, 255}},
      {"YCbCr mid grey to RGB",
       3,
       3,
       {1, 0, 1.402, 1, -0.3441, -0.7141, 1, 1.772, 0},
       {0, -128, -128},
       {},
       true,
       {128, 128, 128},
       {128, 128, 128}},
      {"empty offset vectors are no offsets", 3, 1, {1, 0, 0}, {}, {}, true, {77}, {77, 0, 0}},
  };
  for (const Worked& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    {
      ZOT_Header h(&m);
      describe(h, 1, 1, 8, c.columns, c.columns == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::s_rgb());
      ZOT_Matrix<double> matrix(&m);
      ASSERT_TRUE(fill(&matrix, c.rows, c.columns, c.matrix));
      ZOT_Vector<double> pre(&m), post(&m);
      pre.assign(c.pre.begin(), c.pre.end());
      post.assign(c.post.begin(), c.post.end());
      const ZOT_ColorType* colour = c.rows == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::unknown();
      ZOT_Engine* e =
          ZOT_ColorMatrix(&m).engine(test::raster_source(&m, h, c.in), matrix, &pre, &post, colour, c.fixed);
      std::vector<uint8_t> got;
      ASSERT_TRUE(e != nullptr && test::pull(e, &got)) << test::status_text(m);
      EXPECT_EQ(got, c.out);
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(ColorMatrix, FloatSamplesKeepNegativeResultsAndIgnoreFixedPoint) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 2, 1, 32, 1, ZOT_ColorType::gray(), ZOT_DataType::floating);
  ZOT_Matrix<double> matrix(&m);
  ASSERT_TRUE(fill(&matrix, 1, 1, {-0.7}));
  ZOT_Engine* e = ZOT_ColorMatrix(&m).engine(test::raster_source(&m, h, test::bytes_of<float>({5.0f, -2.0f})),
                                             matrix, nullptr, nullptr, nullptr, true);
  std::vector<uint8_t> got;
  ASSERT_TRUE(e != nullptr && test::pull(e, &got));
  EXPECT_EQ(test::samples_of<float>(got),
            (std::vector<float>{static_cast<float>(-3.5), static_cast<float>(1.4)}));
  m.finish();
}

TEST(ColorMatrix, IdentityWithoutOffsetsOrColourChangeIsTheSourceItself) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 2, 1, 8, 3, ZOT_ColorType::s_rgb());
  ZOT_Matrix<double> identity(&m), near(&m);
  ASSERT_TRUE(fill(&identity, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
  ASSERT_TRUE(fill(&near, 3, 3, {1, 0, 0, 0, 1 + 1e-15, 0, 0, 0, 1}));
  ZOT_Vector<double> empty(&m);
  ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(6));
  EXPECT_EQ(ZOT_ColorMatrix(&m).engine(src, identity, nullptr, nullptr, nullptr, true), src);
  EXPECT_EQ(ZOT_ColorMatrix(&m).engine(src, identity, &empty, &empty, ZOT_ColorType::s_rgb(), true), src);
  ZOT_Engine* e = ZOT_ColorMatrix(&m).engine(src, identity, nullptr, nullptr, ZOT_ColorType::ycbcr(), true);
  ASSERT_NE(e, src);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->header()->color_type(), ZOT_ColorType::ycbcr());
  ZOT_Engine* near_src = test::raster_source(&m, h, std::vector<uint8_t>(6));
  ZOT_Engine* n = ZOT_ColorMatrix(&m).engine(near_src, near, nullptr, nullptr, nullptr, true);
  EXPECT_NE(n, near_src);
  EXPECT_NE(n, nullptr);
  EXPECT_TRUE(m.ok());
  m.finish();
}

TEST(ColorMatrix, RefusesWhatItCannotMap) {
  struct Case {
    const char* what;
    uint16_t bits, spp;
    const ZOT_DataType* type;
    uint32_t rows, columns;
    uint32_t pre, post;
    const ZOT_ColorType* colour;
    bool fixed;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"columns are not the channels", 8, 3, ZOT_DataType::u_integer, 3, 2, 0, 0, nullptr, true, 0x80800000,
       "ZOT_ColorMatrix::engine()"},
      {"1 x 3 keeping s_rgb", 8, 3, ZOT_DataType::u_integer, 1, 3, 0, 0, nullptr, true, 0x80800000,
       "ZOT_ColorMatrixEngine::initiate()"},
      {"pre-offsets of length 2", 8, 3, ZOT_DataType::u_integer, 3, 3, 2, 0, nullptr, true, 0x80800000,
       "ZOT_ColorMatrixEngine::initiate()"},
      {"post-offsets of length 2", 8, 3, ZOT_DataType::u_integer, 3, 3, 0, 2, nullptr, false, 0x80800000,
       "ZOT_ColorMatrixEngine::initiate()"},
      {"32-bit unsigned samples", 32, 3, ZOT_DataType::u_integer, 3, 3, 0, 0, nullptr, true, 0x81000000,
       "ZOT_ColorMatrixEngine::initiate()"},
      {"4-bit samples", 4, 3, ZOT_DataType::u_integer, 2, 3, 0, 0, ZOT_ColorType::unknown(), false,
       0x81000000, "ZOT_ColorMatrixEngine::initiate()"},
      {"signed samples", 8, 3, ZOT_DataType::s_integer, 3, 3, 0, 0, ZOT_ColorType::ycbcr(), false, 0x81000000,
       "ZOT_ColorMatrix3x3_8xNbits::engine()"},
      {"signed samples, fixed", 8, 1, ZOT_DataType::s_integer, 1, 1, 0, 0, nullptr, true, 0x81000000,
       "ZOT_ColorMatrix8xNbits::engine()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    {
      ZOT_Header h(&m);
      describe(h, 2, 2, c.bits, c.spp, c.spp == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::s_rgb(), c.type);
      ZOT_Matrix<double> matrix(&m);
      ASSERT_TRUE(fill(&matrix, c.rows, c.columns, std::vector<double>(c.rows * c.columns, 0.5)));
      ZOT_Vector<double> pre(&m, c.pre, 1.0), post(&m, c.post, 1.0);
      ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2));
      EXPECT_EQ(ZOT_ColorMatrix(&m).engine(src, matrix, &pre, &post, c.colour, c.fixed), nullptr);
      EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << test::status_text(m);
      EXPECT_STREQ(m.status().function(), c.text);
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(ColorMatrix, EveryAllocationFailureIsReportedAndLeaksNothing) {
  for (uint32_t rows : {3u, 2u}) {
    for (bool fixed : {false, true}) {
      test::sweep_allocation_failures([rows, fixed](CountingManager& m) {
        ZOT_Header h(&m);
        describe(h, 4, 3, 8, 3, ZOT_ColorType::s_rgb());
        ZOT_Matrix<double> matrix(&m);
        fill(&matrix, rows, 3, std::vector<double>(rows * 3, 0.25));
        ZOT_Vector<double> pre(&m, 3, 1.0), post(&m, rows, 2.0);
        ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(36, 40));
        ZOT_Engine* e = ZOT_ColorMatrix(&m).engine(src, matrix, &pre, &post, ZOT_ColorType::unknown(), fixed);
        std::vector<uint8_t> got;
        if (e != nullptr) test::pull(e, &got);
        bool finished = m.finish();
        if (finished) {
          EXPECT_EQ(got, std::vector<uint8_t>(uint64_t{12} * rows, 33));
        }
        return finished;
      });
    }
  }
}

}  // namespace
}  // namespace zot

// Point converters: the worked values of the integer and double rules and of the XYZ and L*a*b*
// converters, and the converters the factory makes for each colour type.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/colorspace/pointconverter.h"
#include "core/colorspace/pointconverterfactory.h"
#include "core/colorspace/xyzconverter.h"
#include "support/countingmanager.h"

namespace zot {
namespace {

using test::CountingManager;

// Feeds single colours through point converters and compares the results with values worked out by
// hand. The integer tests call run() directly and want exact samples, while the double tests go
// through check(), which adds a tolerance. The last test takes its converters from the factory
// instead, checks which colour types it serves, and sends white from XYZ to each served type and
// back. Those converters are released by hand before the manager's memory count is read.
template <class C, class T>
std::vector<T> run(const std::vector<T>& in) {
  CountingManager m;
  C converter(&m);
  std::vector<T> out(converter.out_channels());
  // The converter works on a copy, so the caller's const input stays untouched.
  std::vector<T> copy = in;
  converter.convert(copy.data(), out.data());
  return out;
}

struct IntCase {
  const char* what;
  std::vector<uint16_t> in, out;
};

TEST(PointConverter, IntegerRules) {
  using V = std::vector<uint8_t>;
  // The extra parentheses keep the commas of the template arguments and braces from splitting the
  // macro's arguments. T is spelled out because it cannot be deduced from a braced list.
  EXPECT_EQ((run<Rgb2cmykINT<uint8_t>, uint8_t>({255, 0, 0})), (V{0, 255, 255, 0}));
  EXPECT_EQ((run<Rgb2cmykINT<uint8_t>, uint8_t>({0, 0, 0})), (V{0, 0, 0, 255}));
  // The complements are 245, 235 and 225; the smallest becomes K and is taken off the others,
  // leaving 20, 10, 0 and 225. The next line adds it back: 255 - (20 + 225) = 10.
  EXPECT_EQ((run<Rgb2cmykINT<uint8_t>, uint8_t>({10, 20, 30})), (V{20, 10, 0, 225}));
  EXPECT_EQ((run<Cmyk2rgbINT<uint8_t>, uint8_t>({20, 10, 0, 225})), (V{10, 20, 30}));
  // C + K is 300, more than 255, so red stops at 0 instead of wrapping; the other two are 255 -
  // 200 = 55.
  EXPECT_EQ((run<Cmyk2rgbINT<uint8_t>, uint8_t>({100, 0, 0, 200})), (V{0, 55, 55}));
  EXPECT_EQ((run<Cmyk2rgbINT<uint8_t>, uint8_t>({255, 255, 255, 255})), (V{0, 0, 0})) << "no overflow";
  using W = std::vector<uint16_t>;
  EXPECT_EQ((run<Rgb2cmyINT<uint16_t>, uint16_t>({0, 65535, 1})), (W{65535, 0, 65534}));
  EXPECT_EQ((run<Gray2grayrevINT<uint16_t>, uint16_t>({0})), (W{65535}));
  EXPECT_EQ((run<Gray2grayrevINT<uint16_t>, uint16_t>({65535})), (W{0}));
  // The sum 70000 does not fit 16 bits either, so it has to be formed in a wider type before it is
  // limited to 65535.
  EXPECT_EQ((run<Cmyk2rgbINT<uint16_t>, uint16_t>({60000, 0, 1000, 10000})), (W{0, 55535, 54535}));
  // Lightness 127.5 rounds up; 128/255 lies above one half, so the way back is not exact.
  EXPECT_EQ((run<Rgb2hslINT<uint8_t>, uint8_t>({255, 0, 0})), (V{0, 255, 128}));
  // 128/255 is 0.50196, which puts the smallest component at 2 x 0.50196 - 1 = 0.0039, or 1 of
  // 255.
  EXPECT_EQ((run<Hsl2rgbINT<uint8_t>, uint8_t>({0, 255, 128})), (V{255, 1, 1}));
  EXPECT_EQ((run<Hsl2rgbINT<uint16_t>, uint16_t>({0, 65535, 65535})), (W{65535, 65535, 65535}));
}

// tolerance is an absolute bound shared by all components of the case; 0 asks for exact equality.
struct DecCase {
  const char* what;
  std::vector<double> in, out;
  double tolerance;
};

// The sizes are asserted first, because the loop indexes c.out by the length of the result.
template <class C>
void check(const DecCase& c) {
  std::vector<double> got = run<C, double>(c.in);
  ASSERT_EQ(got.size(), c.out.size()) << c.what;
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], c.out[k], c.tolerance) << c.what << " [" << k << "]";
}

TEST(PointConverter, DoubleRules) {
  check<Rgb2hslDEC>({"gray has no hue or saturation", {0.4, 0.4, 0.4}, {0, 0, 0.4}, 0});
  check<Rgb2hslDEC>({"blue is 240 degrees", {0, 0, 1}, {2.0 / 3.0, 1, 0.5}, 1e-15});
  // 0.999 x 360 = 359.64 rounds to 360, which has to act as hue 0.
  check<Hsl2rgbDEC>({"hue 0.999 rounds to 360 and wraps to red", {0.999, 1, 0.5}, {1, 0, 0}, 0});
  check<Rgb2cmykDEC>({"black", {0, 0, 0}, {0, 0, 0, 1}, 0});
  check<Rgb2cmykDEC>({"white", {1, 1, 1}, {0, 0, 0, 0}, 0});
  // K is added, not multiplied in: 1 - (0.25 + 0.5) = 0.25, and yellow plus black reaches 1,
  // giving 0.
  check<Cmyk2rgbDEC>({"black added back", {0.25, 0, 0.5, 0.5}, {0.25, 0.5, 0}, 0});
  check<Rgb2ycbcrDEC>({"white", {1, 1, 1}, {1, 0.5, 0.5}, 1e-8});
  check<Ycbcr2srgbDEC>({"mid grey", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0});
  check<Rgb2grayDEC>({"white", {1, 1, 1}, {1}, 1e-8});
  check<Gray2rgbDEC>({"copy", {0.3}, {0.3, 0.3, 0.3}, 0});
  // 1 - 1.5 = -0.5 must come through, so out-of-range input is kept here.
  check<Rgb2cmyDEC>({"not clamped", {1.5, 0, 0.25}, {-0.5, 1, 0.75}, 0});
}

TEST(XyzConverter, WorkedValues) {
  check<Srgb2xyz>({"sRGB white is the white of the matrix", {1, 1, 1}, {0.9643, 1, 0.8251}, 1e-12});
  check<Xyz2cielab>({"that white is L* 100", {0.9643, 1, 0.8251}, {100, 0, 0}, 1e-9});
  check<Xyz2srgb>({"and sRGB white again", {0.9643, 1, 0.8251}, {1, 1, 1}, 1e-9});
  check<Srgb2xyz>({"the linear segment up to its break",
                   {0.0392768, 0, 0},
                   {0.4361 * 0.0392768 / 12.92, 0.2225 * 0.0392768 / 12.92, 0.0139 * 0.0392768 / 12.92},
                   1e-15});
  // The two inputs differ only in the seventh decimal and lie on either side of the break. Below
  // it a value is divided by 12.92, above it this power applies; the factors 0.4361, 0.2225 and
  // 0.0139 are the red column of the matrix.
  const double above = std::pow((0.0392769 + 0.055) / 1.055, 2.4);
  check<Srgb2xyz>({"the power segment just above it",
                   {0.0392769, 0, 0},
                   {0.4361 * above, 0.2225 * above, 0.0139 * above},
                   1e-15});
  // With Y alone only green stays positive: 0.001 x 1.916061004 = 0.0019, small enough for the
  // linear factor 12.92.
  check<Xyz2srgb>({"negative red and blue are clamped before encoding",
                   {0, 0.001, 0},
                   {0, 12.92 * 0.001 * 1.916061004, 0},
                   1e-12});
  // Y for L* 50 is ((50 + 16) / 116) cubed, about 0.184; X and Z are the white's values scaled by
  // it.
  const double y = std::pow(66.0 / 116.0, 3);
  check<Lstar2xyz>({"L* 50", {0.5}, {0.9643 * y, y, 0.8251 * y}, 1e-12});
  check<Xyz2lstar>({"and back", {0.9643 * y, y, 0.8251 * y}, {0.5}, 1e-12});
  // The sample type matters because the neutral codes are different fractions at each depth:
  // 128/255 is 0.50196, but 32768/65535 is 0.500008.
  check<Itulab2xyz<uint8_t>>(
      {"8-bit ITU white (255, 128, 96)", {1, 128 / 255.0, 96 / 255.0}, {0.9643, 1, 0.8251}, 1e-9});
  check<Itulab2xyz<uint16_t>>({"16-bit ITU white (65535, 32768, 24576)",
                               {1, 32768 / 65535.0, 24576 / 65535.0},
                               {0.9643, 1, 0.8251},
                               1e-9});
  check<Icclab2xyz>({"ICC white (255, 128, 128)", {1, 128 / 255.0, 128 / 255.0}, {0.9643, 1, 0.8251}, 1e-9});
  check<Xyz2icclab>({"and back", {0.9643, 1, 0.8251}, {1, 128 / 255.0, 128 / 255.0}, 1e-9});
  check<Xyz2itulab<uint8_t>>(
      {"8-bit ITU codes of white", {0.9643, 1, 0.8251}, {1, 128 / 255.0, 96 / 255.0}, 1e-9});
  check<Cielab2xyz>({"L* 0 is black", {0, 0, 0}, {0, 0, 0}, 1e-15});
  check<Adobergb2xyz>({"Adobe white", {1, 1, 1}, {0.9642, 1.0, 0.825}, 1e-12});
  check<Xyz2adobergb>({"Adobe white back", {0.9642, 1.0, 0.825}, {1, 1, 1}, 2e-6});
  check<Grayrev2xyz>({"inverted gray 0 is white", {0}, {0.9643, 1, 0.8251}, 1e-12});
  check<Xyz2grayrev>({"white is inverted gray 0", {0.9643, 1, 0.8251}, {0}, 1e-8});
  check<Cmyk2xyz>({"no ink is white", {0, 0, 0, 0}, {0.9643, 1, 0.8251}, 1e-12});
  check<Xyz2cmyk>({"black is K only", {0, 0, 0}, {0, 0, 0, 1}, 0});
}

TEST(XyzConverter, FactoryServesTheElevenTypesBesideXyz) {
  CountingManager m;
  {
    ZOT_CsPointConverterFactory<uint8_t> factory(&m);
    int count = 0;
    const ZOT_ColorType* const* all = ZOT_ColorType::all(&count);
    for (int i = 0; i < count; ++i) {
      const ZOT_ColorType* c = all[i];
      // xyz needs no converter to itself, and a type without channels has no samples to convert;
      // for both the factory must return null.
      const bool served = c != ZOT_ColorType::xyz() && c->channels() != 0;
      for (bool to : {true, false}) {
        ZOT_CsPointConverter<double>* p = to ? factory.to_xyz(c) : factory.from_xyz(c);
        EXPECT_EQ(p != nullptr, served) << c->name();
        if (p == nullptr) continue;
        // The colour type's channel count belongs on the input side going to XYZ and on the output
        // side coming from it; the other side is 3.
        EXPECT_EQ(to ? p->in_channels() : p->out_channels(), c->channels()) << c->name();
        EXPECT_EQ(to ? p->out_channels() : p->in_channels(), 3) << c->name();
        // Every colour type's white goes to the XYZ white and back (the Adobe RGB matrices, given to
        // four and six decimals, are inverses to about 1e-4).
        if (to) {
          ZOT_CsPointConverter<double>* back = factory.from_xyz(c);
          // code has room for four samples, the most a served type needs (cmyk).
          double xyz[3] = {0.9643, 1, 0.8251}, code[4], again[3];
          back->convert(xyz, code);
          p->convert(code, again);
          // Only Y is compared after the round trip.
          EXPECT_NEAR(again[1], 1.0, 1e-4) << c->name();
          back->release();
        }
        // The caller has to release what the factory returns, or the count after the block would
        // not be 0.
        p->release();
      }
    }
    EXPECT_TRUE(m.ok());
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot

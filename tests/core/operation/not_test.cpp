// Inversion of raw lines against the complement of every byte, and of run-length lines against the
// inverted pixels of the same page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/operation/not.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;
using test::Runs;

// An empty `why` means the inversion succeeded. When it is set, `bytes` may hold part of the
// output or nothing, so the random pages check `why` first.
struct Inverted {
  std::vector<uint8_t> bytes;
  std::string why;
};

Inverted invert(ZOT_Manager* m, ZOT_Engine* source) {
  Inverted r;
  ZOT_Engine* e = ZOT_Not(m).engine(source);
  // The order matters: an engine that could not be made is null, and the short circuit keeps it
  // from being pulled. The manager's status is asked last, so an error recorded during the pull
  // counts too.
  if (e == nullptr || !test::pull(e, &r.bytes) || !m->ok()) r.why = test::status_text(*m);
  return r;
}

Inverted invert_raw(const Raster& src, const ZOT_DataType* type = ZOT_DataType::u_integer) {
  CountingManager m;
  Inverted r;
  {
    ZOT_Header h(&m);
    test::describe(h, src, type);
    r = invert(&m, test::raster_source(&m, h, src.bytes));
    m.finish();
  }
  // The header is gone by now because its block has closed, so memory still counted belongs to
  // something that was not released. This text replaces an earlier one.
  if (m.memory().outstanding() != 0) r.why = "memory left after the request";
  return r;
}

TEST(Not, ComplementsEverySampleInItsBitWidth) {
  Raster bytes8(4, 1, 8, 1);
  bytes8.bytes = {0, 1, 254, 255};
  EXPECT_EQ(invert_raw(bytes8).bytes, (std::vector<uint8_t>{255, 254, 1, 0}));
  Raster bytes16(1, 1, 16, 1);
  bytes16.set(0, 0, 0, 0x1234);
  Inverted r16 = invert_raw(bytes16);
  ASSERT_EQ(r16.bytes.size(), 2u);
  uint16_t v;
  // The two bytes are read back as one number in the machine's own byte order: 0xFFFF - 0x1234 =
  // 0xEDCB.
  std::memcpy(&v, r16.bytes.data(), 2);
  EXPECT_EQ(v, 0xEDCB);
  // Whole bytes are inverted: the six bits after pixel 9 of a 10-pixel line come out inverted too.
  Raster bilevel(10, 1, 1, 1);
  bilevel.bytes = {0xA5, 0xC0};
  EXPECT_EQ(invert_raw(bilevel).bytes, (std::vector<uint8_t>{0x5A, 0x3F}));
  uint32_t seed = 1;
  for (uint16_t bits : {1, 8, 16}) {
    for (uint16_t samples : {1, 3}) {
      Raster src(29, 6, bits, samples);
      src.randomise(seed++);
      std::vector<uint8_t> want = src.bytes;
      for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
      Inverted r = invert_raw(src);
      ASSERT_TRUE(r.why.empty()) << r.why;
      EXPECT_TRUE(r.bytes == want) << bits << " bits x " << samples;
    }
  }
}

TEST(Not, PaletteSignedAndFourBitImagesAreRefused) {
  Raster signed8(4, 2, 8, 1), four(4, 2, 4, 1);
  EXPECT_NE(invert_raw(signed8, ZOT_DataType::s_integer).why.find("0x81000000 ZOT_OpNotEngine::initiate()"),
            std::string::npos);
  EXPECT_NE(invert_raw(four).why.find("0x81000000 ZOT_OpNotEngine::initiate()"), std::string::npos);
  CountingManager m;
  {
    ZOT_Header h(&m);
    test::describe(h, 4, 2, 8, 1, ZOT_ColorType::s_rgb());
    ZOT_Header::ZOT_Palette palette(&m);
    palette.bits(8);
    palette.channels(3);
    palette.count(2);
    const uint8_t colours[6] = {0, 0, 0, 255, 255, 255};
    ASSERT_TRUE(palette.value(colours, 6));
    ASSERT_TRUE(h.palette(palette));
    // A header that was already invalid could be refused for the wrong reason, so its validity is
    // settled before the engine sees it.
    ASSERT_TRUE(h.is_valid());
    Inverted r = invert(&m, test::raster_source(&m, h, std::vector<uint8_t>(8)));
    EXPECT_NE(r.why.find("0x81000000 ZOT_OpNotEngine::initiate()"), std::string::npos) << r.why;
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// The list length is the page height. `why` is overwritten on each call, so one string can serve
// several calls, and an empty one afterwards means that the result holds the inverted lines.
std::vector<Runs> invert_runs(const std::vector<Runs>& lines, uint32_t width, uint32_t unit,
                              std::string* why) {
  CountingManager m;
  std::vector<Runs> got;
  {
    ZOT_Engine* source =
        test::run_source(&m, width, static_cast<uint32_t>(lines.size()), test::run_bytes(lines), unit);
    Inverted r = invert(&m, source);
    *why = r.why;
    if (why->empty() && !test::parse_runs(r.bytes, &got)) *why = "not run-length lines";
    m.finish();
  }
  if (m.memory().outstanding() != 0) *why = "memory left after the request";
  return got;
}

TEST(NotQVRLE, ComplementsTheRunList) {
  std::string why;
  // Run ends are inclusive. In a line of 10 pixels the runs 0-2 and 5-6 leave the gaps 3-4 and
  // 7-9; a full line turns into an empty one and the reverse, and a run on the last pixel alone
  // leaves 0-8.
  EXPECT_EQ(invert_runs({{{0, 2}, {5, 6}}, {{0, 9}}, {}, {{9, 9}}}, 10, 8, &why),
            (std::vector<Runs>{{{3, 4}, {7, 9}}, {}, {{0, 9}}, {{0, 8}}}));
  EXPECT_TRUE(why.empty()) << why;
  Raster page(61, 17, 1, 1);
  page.randomise(9, false);
  for (uint32_t unit : {8u, 256u}) {
    std::vector<Runs> got = invert_runs(test::runs_of(page), 61, unit, &why);
    ASSERT_TRUE(why.empty()) << why;
    Raster pixels;
    ASSERT_TRUE(test::raster_of(got, 61, &pixels));
    std::vector<uint8_t> want = page.bytes;
    // A row of 61 pixels leaves three bits over in its last byte, and flipping whole bytes turns
    // them too. Runs cannot describe those bits, hence the comparison with the result of clean().
    for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
    Raster inverted = page;
    inverted.bytes = want;
    EXPECT_TRUE(pixels.bytes == inverted.clean().bytes);
  }
}

}  // namespace
}  // namespace zot

// The JPEG decode engine over streams made by libjpeg, cjpeg, tiffcp and dcmtk: rows against libjpeg's
// within the decoders' tolerance whichever path of the library decodes them, tables borrowed from a
// tables-only stream that outlive their holders, refusals with their status words, reduced sizes,
// luminance only, truncated and damaged streams, allocation failures, and two threads at once.
#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>

#include "core/jpeg/decodejpegengine.h"
#include "core/jpeg/jpegregiststatus.h"
#include "engine_run.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/engine/enginecreator.h"
#include "lib/qvjpeg/context.h"
#include "support/allocationsweep.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_sample_compare.h"
#include "support/memorystorage.h"
#include "support/pipeline.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"

namespace zot::test {
namespace {

// Puts whole JPEG streams through table info, stream information, option and decode engine, and
// holds the pulled rows against libjpeg's decoding of the same bytes. Most tests call run_engine,
// which makes its own manager and returns how far the request got (loaded, built, pulled) with its
// status word and the function that reported it. Tests that choose when holders end, or that look
// at the manager themselves, use a CountingManager directly. zot_jpeg_users() counts the contexts
// attached to the library and outstanding the allocations not given back; both must be 0 once a
// request has ended.
constexpr uint32_t kUnsupported = 0x81000000;
constexpr uint32_t kInvalidArgument = 0x80800000;

// Error words have the top bit set, so 0x81000000 is negative in the signed status. The cast lets
// it compare equal to the unsigned constants and print as the hex word they show.
uint32_t code(const engine_run& r) {
  return static_cast<uint32_t>(r.status);
}

// The number of sampling pairs is also the number of components of the picture: {{1, 1}} gives a
// gray stream, four pairs a four-component one.
byte_vector encoded(int width, int height, const std::vector<std::pair<int, int>>& sampling, uint64_t seed,
                    int restart_mcus = 0) {
  libjpeg_encoding enc;
  enc.sampling = sampling;
  enc.quality = 85;
  enc.restart_mcus = restart_mcus;
  return libjpeg_encode(test_picture(width, height, static_cast<int>(sampling.size()), seed), enc);
}

// No page colour is passed, so the expected colour follows from the component count alone: one is
// gray, three YCbCr, four CMYK.
TEST(DecodeJPEGEngine, DecodesEverySamplingTheEngineTakesLikeLibjpeg) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sampling;
    int width, height, restart;
    const ZOT_ColorType* colour;
  };
  // No size is a multiple of its MCU in either direction, so every case has partial blocks at the
  // right and lower edges. 101x75 at 2x2 has MCUs of 16x16, hence 7 by 5 of them covering 112x80,
  // and its restart interval of 4 falls inside a row of 7.
  const std::vector<Case> cases = {
      {"gray", {{1, 1}}, 67, 45, 0, ZOT_ColorType::gray()},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, 61, 37, 5, ZOT_ColorType::ycbcr()},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, 75, 33, 0, ZOT_ColorType::ycbcr()},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, 101, 75, 4, ZOT_ColorType::ycbcr()},
      {"411", {{4, 1}, {1, 1}, {1, 1}}, 70, 19, 0, ZOT_ColorType::ycbcr()},
      {"121111", {{1, 2}, {1, 1}, {1, 1}}, 41, 53, 0, ZOT_ColorType::ycbcr()},
      {"421111", {{4, 2}, {1, 1}, {1, 1}}, 77, 35, 0, ZOT_ColorType::ycbcr()},
      {"241111", {{2, 4}, {1, 1}, {1, 1}}, 35, 77, 0, ZOT_ColorType::ycbcr()},
      {"141111", {{1, 4}, {1, 1}, {1, 1}}, 29, 70, 0, ZOT_ColorType::ycbcr()},
      {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 45, 31, 7, ZOT_ColorType::cmyk()},
      {"222121", {{2, 2}, {2, 1}, {2, 1}}, 50, 41, 0, ZOT_ColorType::ycbcr()},
      {"221212", {{2, 2}, {1, 2}, {1, 2}}, 43, 50, 0, ZOT_ColorType::ycbcr()},
      {"412121", {{4, 1}, {2, 1}, {2, 1}}, 83, 27, 0, ZOT_ColorType::ycbcr()},
      {"141212", {{1, 4}, {1, 2}, {1, 2}}, 27, 83, 0, ZOT_ColorType::ycbcr()},
      {"22111122", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 55, 47, 0, ZOT_ColorType::cmyk()},
      {"one row, one column", {{2, 2}, {1, 1}, {1, 1}}, 1, 1, 0, ZOT_ColorType::ycbcr()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const byte_vector stream = encoded(k.width, k.height, k.sampling, 11, k.restart);
    ASSERT_FALSE(stream.empty());
    const auto oracle = libjpeg_decode(stream);
    ASSERT_TRUE(oracle);
    const engine_run r = run_engine(stream);
    // image() trusts width, height and samples to match the rows, so a run that stopped early must
    // not reach the comparison.
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.status, 0) << r.where;
    EXPECT_EQ(r.colour, k.colour);
    EXPECT_EQ(r.bits, 8);
    EXPECT_TRUE(within_decoder_tolerance(r.image(), *oracle));
    EXPECT_EQ(r.outstanding, 0);
  }
}

// tiffcp's pages keep their tables in JPEGTables and code every strip as an abbreviated stream of its own
// height: YCbCr 2x2 ("jpeg"), RGB 1x1 ("jpeg:r") and gray.
TEST(DecodeJPEGEngine, DecodesTiffcpStripsWithTheirPageTables) {
  if (!have_libtiff_tools()) GTEST_SKIP() << "libtiff tools missing";
  struct Case {
    const char* compression;
    int components;
    const ZOT_ColorType* page_colour;
  };
  const std::vector<Case> cases = {
      {"jpeg", 3, ZOT_ColorType::ycbcr()},
      {"jpeg:r", 3, ZOT_ColorType::s_rgb()},
      {"jpeg", 1, ZOT_ColorType::gray()},
  };
  temp_dir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.compression) + " " + std::to_string(k.components));
    const auto page = tiffcp_jpeg_page(dir.path(), test_picture(93, 70, k.components, 3), 32, k.compression);
    ASSERT_TRUE(page);
    // 70 rows in strips of 32 make 32 + 32 + 6, hence three strips, the last one short.
    ASSERT_EQ(page->strips.size(), 3u);
    for (size_t s = 0; s < page->strips.size(); ++s) {
      // The 1 is the full-size denominator, given only to reach the tables argument. libjpeg gets
      // the same tables beside the strip as the engine does.
      const auto oracle = libjpeg_decode(page->strips[s], 1, &page->tables);
      ASSERT_TRUE(oracle);
      engine_options options;
      options.tables = &page->tables;
      // With the page colour left unknown, three components without a colour marker are taken as
      // YCbCr, which would be wrong for the "jpeg:r" page.
      options.colour = k.page_colour;
      const engine_run r = run_engine(page->strips[s], options);
      ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
      EXPECT_EQ(r.colour, k.page_colour);
      // The height comes from the strip's own frame header, so the last strip reports its 6 rows
      // and not the page's 32.
      EXPECT_EQ(r.height, s < 2 ? 32u : 6u);
      EXPECT_TRUE(within_decoder_tolerance(r.image(), *oracle)) << "strip " << s;
      EXPECT_EQ(r.outstanding, 0);
    }
  }
}

// The tables context belongs to the table info; the stream's context borrows its records. Both holders
// go before the first row is decoded; the engine's share keeps the stream's context, and that context's
// share keeps the tables. The library stays attached until the engine ends.
TEST(DecodeJPEGEngine, BorrowedTablesLiveUntilTheEngineEnds) {
  const byte_vector stream = encoded(64, 48, {{2, 2}, {1, 1}, {1, 1}}, 5);
  const split_stream split = split_tables(stream);
  const auto oracle = libjpeg_decode(stream);
  ASSERT_TRUE(oracle);
  // The counts below are absolute, so a context left attached by an earlier test would spoil them;
  // stop here if there is one.
  ASSERT_EQ(zot_jpeg_users(), 0);
  CountingManager m;
  auto input = std::make_unique<MemoryInput>(&m, split.abbreviated);
  ZOT_Engine* engine = nullptr;
  {
    // These holders are made with construct() and not on the stack, so that each can be released
    // at a chosen point before the rows are pulled.
    auto* tables = construct<ZOT_JPEGTableInfo>(&m);
    ASSERT_NE(tables, nullptr);
    {
      // The storage of the tables-only bytes ends with this block. From then on the tables can
      // come only from the context that load() made.
      MemoryInput table_input(&m, split.tables);
      ASSERT_TRUE(tables->load(table_input.get()));
    }
    auto* option = construct<ZOT_DecodeJPEGOption>(&m, tables, 0, 256);
    auto* info = construct<ZOT_JPEGInfo>(&m);
    ASSERT_TRUE(info->load(input->get(), ZOT_ColorType::ycbcr(), option->tables(), 0));
    // Released once load() has taken the tables through the option, and before the engine exists.
    // The count must stay at 2, since the stream's context still borrows from the tables context.
    tables->release();
    EXPECT_EQ(zot_jpeg_users(), 2) << "the table context and the stream context";
    ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
    engine = ZOT_EngineCreator(&m).connect_engine(
        create<ZOT_DecodeJPEGEngine>(&m, input->get(), info, proxy, option->scale(), false), nullptr, proxy);
    option->release();
    info->release();
    // The wrapper around the input goes as well, so pulling the rows cannot depend on it.
    input.reset();
  }
  // Checked only after the holders have been released: a failing ASSERT leaves the test at once
  // and would leave them behind.
  ASSERT_NE(engine, nullptr) << status_text(m);
  // Table info, option and stream information have gone, yet both contexts still count. Only the
  // engine's share is left to keep them.
  EXPECT_EQ(zot_jpeg_users(), 2);
  std::vector<uint8_t> rows;
  ASSERT_TRUE(pull(engine, &rows)) << status_text(m);
  jpeg_samples ours{64, 48, 3, rows};
  EXPECT_TRUE(within_decoder_tolerance(ours, *oracle));
  m.finish();
  // Read after finish(), because the contexts may stay attached until the request has ended.
  EXPECT_EQ(zot_jpeg_users(), 0);
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// The reporting function tells which stage refuses. get_jpeginfo() fails the load, so no engine is
// made; initiate() is the engine's own check before any decoding; execute() of the stream
// information is reached only by what passed both.
TEST(DecodeJPEGEngine, RefusesWhatItCannotDecodeWithItsStatusWords) {
  temp_dir dir;
  const byte_vector baseline = encoded(40, 24, {{2, 2}, {1, 1}, {1, 1}}, 2);
  const auto progressive_222121 =
      cjpeg_stream(dir.path(), test_picture(40, 24, 3, 2), {"-progressive", "-sample", "2x2,2x1,2x1"});
  ASSERT_TRUE(progressive_222121) << "cjpeg missing";
  byte_vector not_jpeg = baseline;
  // The second byte of the start marker FF D8 becomes D9, so the stream opens with an end of
  // image.
  not_jpeg[1] = 0xD9;
  struct Case {
    const char* name;
    byte_vector stream;
    int32_t scale;
    bool luminance_only;
    bool loads;
    uint32_t status;
    const char* where;
  };
  // Scale counts in 256ths of full size. 0 and 512 lie outside the range and fail in the engine's
  // initiate(). 20 lies inside it and fails later: a block of 8 would shrink to 8 * 20 / 256 =
  // 0.625 samples, whereas 128, 64 and 32 give 4, 2 and 1. The two SOF1 cases part in the same
  // way, 12 bits at initiate() and 8 bits in execute().
  const std::vector<Case> cases = {
      {"12-bit extended frame (SOF1)", with_frame(baseline, 0xC1, 12), 256, false, true, kUnsupported,
       "ZOT_DecodeJPEGEngine::initiate()"},
      {"8-bit extended frame (SOF1)", with_frame(baseline, 0xC1, 0), 256, false, true, kUnsupported,
       "ZOT_JPEGInfoInternal::execute()"},
      {"arithmetic coding (SOF9)", with_frame(baseline, 0xC9, 0), 256, false, true, kUnsupported,
       "ZOT_JPEGInfoInternal::execute()"},
      {"two components", encoded(16, 16, {{1, 1}, {1, 1}}, 1), 256, false, false, 0x80200000,
       "ZOT_JPEGInfoInternal::get_jpeginfo()"},
      {"progressive 2x2,2x1,2x1", *progressive_222121, 256, false, true, kUnsupported,
       "ZOT_DecodeJPEGEngine::initiate()"},
      {"luminance of CMYK", encoded(16, 16, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 1), 256, true, true,
       kUnsupported, "ZOT_DecodeJPEGEngine::initiate()"},
      {"reduced 2x2,2x1,2x1", encoded(40, 24, {{2, 2}, {2, 1}, {2, 1}}, 1), 128, false, true, kUnsupported,
       "ZOT_DecodeJPEGEngine::initiate()"},
      {"scale 0", baseline, 0, false, true, kInvalidArgument, "ZOT_DecodeJPEGEngine::initiate()"},
      {"scale above full size", baseline, 512, false, true, kInvalidArgument,
       "ZOT_DecodeJPEGEngine::initiate()"},
      {"scale of no transform size", baseline, 20, false, true, kInvalidArgument,
       "ZOT_JPEGInfoInternal::execute()"},
      {"no start of image", not_jpeg, 256, false, false, 0x80400000, "ZOT_JPEGInfoInternal::get_jpeginfo()"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(k.stream.empty());
    engine_options options;
    options.scale = k.scale;
    options.luminance_only = k.luminance_only;
    const engine_run r = run_engine(k.stream, options);
    // Loading is checked apart from pulling: a stream can have a readable header and still be
    // refused by the engine.
    EXPECT_EQ(r.loaded, k.loads);
    EXPECT_FALSE(r.pulled);
    EXPECT_EQ(code(r), k.status) << std::hex << code(r);
    EXPECT_EQ(r.where, k.where);
    EXPECT_EQ(r.outstanding, 0);
    // A refused request has to detach as well, or the library would stay attached for the rest of
    // the process.
    EXPECT_EQ(zot_jpeg_users(), 0);
  }
}

// The sequential sampling that progressive frames may not use decodes; a reduced size is the stream's
// divided and rounded half up, with luminance equal to libjpeg's reduced decoding.
TEST(DecodeJPEGEngine, DecodesAtReducedSizes) {
  const byte_vector stream = encoded(101, 75, {{2, 2}, {1, 1}, {1, 1}}, 8);
  struct Case {
    int32_t scale;
    int denominator;
    uint32_t width, height;
  };
  // Worked sizes for 101x75: halves are 50.5 and 37.5, giving 51x38; quarters 25.25 and 18.75,
  // giving 25x19; eighths 12.625 and 9.375, giving 13x9.
  for (const Case& k : std::vector<Case>{{128, 2, 51, 38}, {64, 4, 25, 19}, {32, 8, 13, 9}}) {
    SCOPED_TRACE(k.scale);
    engine_options options;
    options.scale = k.scale;
    const engine_run r = run_engine(stream, options);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.width, k.width);
    EXPECT_EQ(r.height, k.height);
    const auto oracle = libjpeg_decode(stream, k.denominator);
    ASSERT_TRUE(oracle);
    const jpeg_samples ours = r.image();
    int worst = 0;
    // The loop runs over our size, not the oracle's. libjpeg rounds reduced sizes up, so a quarter
    // of 101 is 26 there and 25 here, and an eighth of 75 is 10 there and 9 here; the smaller
    // picture lies inside both.
    for (int y = 0; y < ours.height; ++y) {
      for (int x = 0; x < ours.width; ++x)
        worst = std::max(worst, std::abs(ours.at(x, y)[0] - oracle->at(x, y)[0]));
    }
    // Only the first component is compared, and exactly. Chroma at reduced sizes is not checked
    // here.
    EXPECT_EQ(worst, 0) << "luminance";
  }
}

// Luminance only is decoded on the library's generic path and the full image, at full size, on the
// processor's kernels: both are held to libjpeg's luminance.
TEST(DecodeJPEGEngine, DeliversTheLuminanceOfYCbCrAlone) {
  const byte_vector stream = encoded(75, 50, {{2, 2}, {1, 1}, {1, 1}}, 4, 3);
  const auto oracle = libjpeg_decode(stream);
  ASSERT_TRUE(oracle);
  jpeg_samples y{oracle->width, oracle->height, 1, {}};
  // The oracle's samples are interleaved YCbCr, so luminance stands at 0, 3, 6 and so on. This
  // holds only while libjpeg_decode leaves the colours unconverted.
  for (size_t i = 0; i < oracle->samples.size(); i += 3) y.samples.push_back(oracle->samples[i]);
  engine_options options;
  options.luminance_only = true;
  const engine_run luma = run_engine(stream, options);
  ASSERT_TRUE(luma.pulled) << std::hex << luma.status << " " << luma.where;
  // The header has to change with the rows: one sample of gray, though the stream itself has three
  // components.
  EXPECT_EQ(luma.samples, 1);
  EXPECT_EQ(luma.colour, ZOT_ColorType::gray());
  EXPECT_TRUE(within_decoder_tolerance(luma.image(), y));
}

// A stream cut inside its entropy-coded data still delivers every row, with the warning.
TEST(DecodeJPEGEngine, ATruncatedStreamDeliversEveryRowWithAWarning) {
  const byte_vector stream = encoded(80, 64, {{2, 2}, {1, 1}, {1, 1}}, 6);
  const byte_vector cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 2 / 3));
  CountingManager m;
  engine_run r;
  run_engine(m, cut, {}, &r);
  EXPECT_TRUE(r.built);
  // The row bytes are counted here, 80 * 64 * 3 = 15360, and pulled is not asked, because pulled
  // also depends on the manager's ok().
  EXPECT_EQ(r.rows.size(), 80u * 64 * 3);
  // A warning word has the top bit clear, unlike the 0x80... errors, so as a signed status it is
  // positive. It is read before finish(), as run_engine does.
  EXPECT_EQ(static_cast<uint32_t>(m.status().code()), 0x40400000u);
  EXPECT_STREQ(m.status().function(), "ZOT_DecodeJPEGEngine::execute()");
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(DecodeJPEGEngine, DamagedStreamsEndWithAStatusAndNeverCrash) {
  const byte_vector stream = encoded(48, 40, {{2, 2}, {1, 1}, {1, 1}}, 9, 2);
  int pulled = 0, refused = 0;
  for (const damaged_stream& d : damaged_copies(stream, 21, 30)) {
    SCOPED_TRACE(d.what);
    const engine_run r = run_engine(d.bytes);
    EXPECT_EQ(r.outstanding, 0);
    if (r.pulled) {
      ++pulled;
      // Damage may have changed the size in the header, so the rows are held against the size the
      // engine reported. The product starts in 64 bits because 65535 * 65535 * 3 does not fit in
      // 32.
      EXPECT_EQ(r.rows.size(), uint64_t{r.width} * r.height * r.samples);
    } else {
      ++refused;
      EXPECT_LT(r.status, 0) << "a failure is reported";
    }
  }
  // Both outcomes have to occur, otherwise the checks of one branch would never have run and the
  // test would pass without them.
  EXPECT_GT(pulled, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(zot_jpeg_users(), 0);
}

TEST(DecodeJPEGEngine, EveryFailedAllocationFailsCleanly) {
  const byte_vector stream = encoded(40, 33, {{2, 2}, {1, 1}, {1, 1}}, 3, 2);
  const split_stream split = split_tables(stream);
  engine_options options;
  // Splitting off the tables brings the table info and its context into the sweep, so their
  // allocations are made to fail too.
  options.tables = &split.tables;
  options.colour = ZOT_ColorType::ycbcr();
  sweep_allocation_failures([&](CountingManager& m) {
    // A fresh result for each round, so nothing from an earlier failure is carried over.
    engine_run r;
    const bool done = run_engine(m, split.abbreviated, options, &r);
    const bool finished = m.finish();
    // Counted after finish() on both the failing and the succeeding rounds: wherever an allocation
    // fails, what had attached must have detached.
    EXPECT_EQ(zot_jpeg_users(), 0);
    return done && finished;
  });
}

// Each request decodes on its own thread with its own manager; only the library's attach and detach
// share state. Both contexts use the one range-limit table, which stays while either is attached.
TEST(DecodeJPEGEngine, TwoThreadsDecodeAtOnce) {
  const byte_vector stream = encoded(640, 480, {{2, 2}, {1, 1}, {1, 1}}, 12, 0);
  // The same stream decoded with no other request running gives the rows both threads must
  // reproduce byte for byte.
  const engine_run alone = run_engine(stream);
  ASSERT_TRUE(alone.pulled);
  // Both attach, the users are counted, then both decode: the counting must come before either ends.
  std::barrier attached(3);
  // Three parties each: the two decoding threads and the main thread, which counts the users
  // between the two barriers.
  std::barrier counted(3);
  // Each thread writes only the entry of its own index, and the main thread reads them after the
  // joins, so no lock is needed.
  std::vector<uint8_t> rows[2];
  const int32_t* range_limit[2] = {};
  auto decode = [&](int k) {
    CountingManager m;
    MemoryInput input(&m, stream);
    ZOT_Engine* engine = nullptr;
    {
      ZOT_JPEGInfo info(&m);
      const jdl_context* c = nullptr;
      if (info.load(input.get(), ZOT_ColorType::ycbcr(), nullptr, 0)) {
        ZOT_DstBufferProxy* proxy = m.create_dst_buffer_proxy();
        engine = ZOT_EngineCreator(&m).connect_engine(
            create<ZOT_DecodeJPEGEngine>(&m, input.get(), &info, proxy, 256, false), nullptr, proxy);
        // The context, to find which range-limit table it decodes with.
        c = info.internal().object->context();
      }
      // Both barriers are passed even when the load failed or no engine was made. A thread that
      // left early would keep the other two waiting for ever; for the same reason there is no
      // ASSERT in this lambda.
      attached.arrive_and_wait();
      counted.arrive_and_wait();
      if (engine != nullptr) {
        pull(engine, &rows[k]);
        // The engine may already have ended with its last row, but info is still in scope and
        // keeps the context, so c is valid here.
        range_limit[k] = c->range_limit;
      }
    }
    m.finish();
  };
  std::thread a(decode, 0), b(decode, 1);
  attached.arrive_and_wait();
  EXPECT_EQ(zot_jpeg_users(), 2);
  counted.arrive_and_wait();
  a.join();
  b.join();
  EXPECT_EQ(zot_jpeg_users(), 0);
  EXPECT_EQ(rows[0], alone.rows);
  EXPECT_EQ(rows[1], alone.rows);
  // Without this, two failed threads would both leave a null pointer and the equality below would
  // hold for nothing.
  EXPECT_NE(range_limit[0], nullptr);
  // The addresses are compared, not the contents: one table is shared, not two equal ones.
  EXPECT_EQ(range_limit[0], range_limit[1]);
}

// Stream kinds whose decoders are being added to the library: the engine hands them over unchanged, so
// these pass as soon as the library decodes them, and are skipped while it refuses them at start.
TEST(DecodeJPEGEngine, DecodesProgressiveStreamsLikeLibjpeg) {
  temp_dir dir;
  const jpeg_samples picture = test_picture(90, 61, 3, 14);
  // The second set names no sampling and so uses cjpeg's default, with a restart interval of one
  // MCU row.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-progressive", "-sample", "2x2"}, {"-progressive", "-restart", "1"}}) {
    const auto stream = cjpeg_stream(dir.path(), picture, options);
    if (!stream) GTEST_SKIP() << "cjpeg missing";
    const engine_run r = run_engine(*stream);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    const auto oracle = libjpeg_decode(*stream);
    ASSERT_TRUE(oracle);
    EXPECT_TRUE(within_decoder_tolerance(r.image(), *oracle));
  }
}

TEST(DecodeJPEGEngine, DecodesComponentScansLikeLibjpeg) {
  libjpeg_encoding enc;
  enc.sampling = {{2, 2}, {1, 1}, {1, 1}};
  // With each component in a scan of its own, no row is complete until the last scan has been
  // reached, unlike the interleaved streams above.
  enc.component_scans = true;
  enc.optimize = true;
  const byte_vector stream = libjpeg_encode(test_picture(70, 45, 3, 15), enc);
  const engine_run r = run_engine(stream);
  ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
  const auto oracle = libjpeg_decode(stream);
  ASSERT_TRUE(oracle);
  EXPECT_TRUE(within_decoder_tolerance(r.image(), *oracle));
}

TEST(DecodeJPEGEngine, DecodesLosslessStreamsExactly) {
  temp_dir dir;
  for (int components : {1, 3}) {
    const jpeg_samples picture = test_picture(53, 37, components, 16);
    for (const char* predictor : {"1", "6"}) {
      SCOPED_TRACE(std::to_string(components) + " components, predictor " + predictor);
      const auto stream = dcmtk_stream(dir.path(), picture, {"+el", "+sv", predictor});
      if (!stream) GTEST_SKIP() << "dcmtk missing";
      const engine_run r = run_engine(*stream);
      ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
      EXPECT_EQ(r.bits, 8);
      // No oracle is needed: lossless coding must give back the source picture itself, byte for
      // byte. Predictor 1 uses only the left neighbour, 6 combines the left, upper and upper-left
      // ones.
      EXPECT_EQ(r.rows, picture.samples);
    }
  }
}

// A lossless stream decodes at full size only.
TEST(DecodeJPEGEngine, RefusesALosslessStreamAtAReducedSize) {
  temp_dir dir;
  const auto stream = dcmtk_stream(dir.path(), test_picture(20, 20, 1, 1), {"+el", "+sv", "1"});
  if (!stream) GTEST_SKIP() << "dcmtk missing";
  engine_options options;
  options.scale = 128;
  const engine_run r = run_engine(*stream, options);
  // The header is readable, so the load succeeds and the refusal is left to the engine.
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(code(r), kUnsupported);
  EXPECT_EQ(r.where, "ZOT_DecodeJPEGEngine::initiate()");
}

}  // namespace
}  // namespace zot::test

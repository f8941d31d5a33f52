// The TIFF reader's own behaviour beside the pixels: extra samples handed out, run-length output of fax
// pages, the pages each strip access route takes, the page test's warnings and refusals, chroma
// up-sampling confirmed by libtiff, damaged and truncated files, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tiff/readtiff.h"
#include "core/tiff/tiffinfo.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/fileinputstorage.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tiffpage.h"
#include "support/tool.h"
#include "support/ycbcr_page.h"

namespace zot {
namespace {

using test::CountingManager;
using test::TiffBytes;

// A page opened for a test: the file storage and its information.
struct OpenPage {
  explicit OpenPage(ZOT_Manager& m, const std::string& path, uint32_t page = 0) : info(&m) {
    file = ZOT_FileInputStorage::create(&m, path.c_str());
    loaded = file != nullptr && info.load(file, page);
  }
  ~OpenPage() {
    if (file != nullptr) file->release();
  }
  ZOT_FileInputStorage* file = nullptr;
  ZOT_TIFFInfo info;
  bool loaded = false;
};

// Rewrites StripByteCounts[index] of a little-endian file's first page as 0 (an unknown length).
void zero_count(std::vector<uint8_t>& bytes, std::size_t index) {
  const std::size_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
  const uint32_t n = bytes[ifd] | bytes[ifd + 1] << 8;
  for (uint32_t i = 0; i < n; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if ((bytes[at] | bytes[at + 1] << 8) != 279) continue;
    const uint32_t size = (bytes[at + 2] | bytes[at + 3] << 8) == 3 ? 2 : 4;
    const uint32_t count = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24;
    const std::size_t values =
        count * size <= 4 ? at + 8
                          : bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 | bytes[at + 11] << 24;
    for (uint32_t k = 0; k < size; ++k) bytes[values + index * size + k] = 0;
  }
}

class ReadTIFFRoutes : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::tool_available("tiffcp") || !test::tool_available("tiff2rgba"))
      GTEST_SKIP() << "libtiff tools missing";
  }
  // A page made by tiffcp from test rows of the spec; its path.
  std::string tiffcp_page(const std::string& name, const test::tiff_page_spec& spec,
                          std::vector<std::string> args) {
    const std::string source = dir_.file(name + "-source.tif"), out = dir_.file(name + ".tif");
    EXPECT_TRUE(test::write_file_bytes(
        source, test::write_tiff_page(spec, test::cut_into_strips(spec, test::test_rows(spec, 11)))));
    args.insert(args.begin(), "tiffcp");
    args.insert(args.end(), {source, out});
    EXPECT_EQ(test::run_tool(args), 0);
    return out;
  }
  test::temp_dir dir_;
};

// The colour image holds the colour channels in the reader's form (CIELab a* and b* offset by half their
// range); the extra sample, handed out as it is stored, is never shifted with them.
TEST_F(ReadTIFFRoutes, ExtraSamplesAreDroppedOrHandedOutAsOneChannelImages) {
  const struct {
    const char* name;
    uint16_t photometric, bits;
    const char* coding;
    const ZOT_ColorType* colour;
  } kinds[] = {{"rgba", 2, 8, "lzw", ZOT_ColorType::s_rgb()},
               {"lab-alpha", 8, 8, "lzw", ZOT_ColorType::icc_lab()},
               {"lab-alpha-16", 8, 16, "zip", ZOT_ColorType::icc_lab()}};
  for (const auto& kind : kinds) {
    for (const bool planar : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (planar ? " planar" : " chunky"));
      test::tiff_page_spec spec{.width = 29,
                                .height = 21,
                                .bits = kind.bits,
                                .samples = 4,
                                .photometric = kind.photometric,
                                .planar = static_cast<uint16_t>(planar ? 2 : 1),
                                .extra_samples = 1,
                                .rows_per_strip = 6};
      const std::string path = tiffcp_page(std::string(kind.name) + (planar ? "-planar" : ""), spec,
                                           {"-c", kind.coding, "-r", "6"});
      const auto oracle = test::libtiff_samples(dir_.path(), path, 0);
      ASSERT_TRUE(oracle.has_value());
      const std::vector<uint8_t> colour = test::reader_form(*oracle, kind.photometric, 3);
      const std::size_t sample_bytes = kind.bits / 8;
      std::vector<uint8_t> alpha;
      for (std::size_t at = 3 * sample_bytes; at < oracle->bytes.size(); at += 4 * sample_bytes)
        alpha.insert(alpha.end(), oracle->bytes.begin() + at, oracle->bytes.begin() + at + sample_bytes);

      CountingManager m;
      // A failed assertion ends this page's check only, so that every page is reported.
      [&] {
        OpenPage page(m, path);
        ASSERT_TRUE(page.loaded) << test::status_text(m);
        ZOT_Vector<ZOT_Engine*> extras(&m);
        ZOT_Engine* image = ZOT_ReadTIFF(&m).engine(page.file, &page.info, &extras, false);
        ASSERT_NE(image, nullptr) << test::status_text(m);
        ASSERT_EQ(extras.size(), 1u);
        EXPECT_EQ(image->header()->samples_per_pixel(), 3);
        EXPECT_EQ(image->header()->color_type(), kind.colour);
        EXPECT_EQ(extras[0]->header()->samples_per_pixel(), 1);
        EXPECT_EQ(extras[0]->header()->color_type(), ZOT_ColorType::unknown());
        std::vector<uint8_t> got_colour, got_alpha;
        // Pulled one after the other: the branch keeps what the slower reader still needs.
        ASSERT_TRUE(test::pull(image, &got_colour));
        ASSERT_TRUE(test::pull(extras[0], &got_alpha));
        EXPECT_TRUE(got_colour == colour) << "colour channels differ from libtiff's";
        EXPECT_TRUE(got_alpha == alpha) << "extra sample differs from libtiff's";
      }();
      EXPECT_TRUE(m.ok()) << test::status_text(m);
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST_F(ReadTIFFRoutes, FaxPagesAskedForRunLengthLinesGiveTheSamePixels) {
  for (const char* coding : {"g3:1d", "g3:2d", "g4"}) {
    SCOPED_TRACE(coding);
    test::tiff_page_spec spec{.width = 301, .height = 77, .bits = 1, .photometric = 0, .rows_per_strip = 20};
    const std::string path = tiffcp_page("fax", spec, {"-c", coding, "-r", "20"});
    for (const bool several_strips_per_engine : {true, false}) {
      // The combined stream decodes all strips in one engine; a one-sample page marked planar (which reads
      // the same) is read strip by strip, each strip its own engine, and the run-length strips are joined.
      std::string file = path;
      if (!several_strips_per_engine) {
        auto bytes = test::read_file_bytes(path).value();
        ASSERT_TRUE(test::set_field_value(bytes, 284, 0, 2));
        file = dir_.file("fax-planar.tif");
        ASSERT_TRUE(test::write_file_bytes(file, bytes));
      }
      const auto oracle = test::libtiff_samples(dir_.path(), path, 0);
      ASSERT_TRUE(oracle.has_value());
      CountingManager m;
      {
        OpenPage page(m, file);
        ASSERT_TRUE(page.loaded);
        ZOT_Engine* runs = ZOT_ReadTIFF(&m).engine(page.file, &page.info, true);
        ASSERT_NE(runs, nullptr) << test::status_text(m);
        EXPECT_EQ(runs->header()->encode_type(), ZOT_EncodeType::qv_rle());
        EXPECT_EQ(runs->header()->height(), spec.height);
        std::vector<uint8_t> stream;
        ASSERT_TRUE(test::pull(runs, &stream));
        std::vector<test::Runs> lines;
        ASSERT_TRUE(test::parse_runs(stream, &lines));
        ASSERT_EQ(lines.size(), spec.height);
        test::Raster pixels;
        ASSERT_TRUE(test::raster_of(lines, spec.width, &pixels));
        EXPECT_EQ(pixels.bytes, oracle->bytes);
      }
      EXPECT_TRUE(m.ok()) << test::status_text(m);
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

// The chroma of every pixel pair (or 2 x 2 block, or 4 pixels) is one value, so the subsampled page and
// the full page hold the same image: libtiff must render both alike, and the reader must deliver the full
// page's samples from the subsampled one.
TEST_F(ReadTIFFRoutes, SubsampledYCbCrPagesEqualTheirFullResolutionTwinInLibtiffAndInTheReader) {
  struct Sampling {
    uint16_t h, v;
  };
  for (const Sampling s : {Sampling{2, 1}, Sampling{2, 2}, Sampling{4, 1}}) {
    for (const uint32_t height : {24u, 23u}) {
      SCOPED_TRACE(std::to_string(s.h) + "x" + std::to_string(s.v) + " height " + std::to_string(height));
      // The subsampled page and its full-resolution twin (1 x 1 units are the full samples).
      const test::YCbCrPage page = test::ycbcr_test_page(36, height, s.h, s.v, 8);
      test::YCbCrPage full_page = page;
      full_page.h = full_page.v = 1;
      TiffBytes sub, twin;
      test::add_ycbcr_page(sub, page);
      test::add_ycbcr_page(twin, full_page);
      const std::string sub_path = dir_.file("sub.tif"), twin_path = dir_.file("twin.tif");
      ASSERT_TRUE(test::write_file_bytes(sub_path, sub.bytes()));
      ASSERT_TRUE(test::write_file_bytes(twin_path, twin.bytes()));
      const auto sub_rgb = test::libtiff_rgb(dir_.path(), sub_path, 0);
      const auto twin_rgb = test::libtiff_rgb(dir_.path(), twin_path, 0);
      ASSERT_TRUE(sub_rgb && twin_rgb);
      ASSERT_EQ(sub_rgb->bytes, twin_rgb->bytes) << "libtiff does not see the twins as one image";
      const test::PageRead r = test::read_tiff_page(sub_path, 0, false);
      ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
      EXPECT_EQ(r.colour, "ycbcr");
      EXPECT_EQ(r.raw, page.full);
    }
  }
}

// Up-sampled strips are read through storages over their strip engines, whose writers the relation
// holds too; a read that stops anywhere, or an allocation that fails anywhere, must end every object
// once and give all memory back.
TEST_F(ReadTIFFRoutes, SubsampledPagesEndCleanlyWhereverTheReadStops) {
  struct Sampling {
    uint16_t h, v;
  };
  for (const Sampling s : {Sampling{2, 1}, Sampling{2, 2}, Sampling{4, 1}}) {
    for (const uint32_t rows_per_strip : {0u, 8u}) {
      SCOPED_TRACE(std::to_string(s.h) + "x" + std::to_string(s.v) + " strips of " +
                   std::to_string(rows_per_strip) + " rows");
      const test::YCbCrPage ycbcr = test::ycbcr_test_page(36, 24, s.h, s.v, rows_per_strip);
      TiffBytes t;
      test::add_ycbcr_page(t, ycbcr);
      const std::string path = dir_.file("ycbcr.tif");
      ASSERT_TRUE(test::write_file_bytes(path, t.bytes()));
      const uint32_t line = 36 * 3;
      for (const uint32_t lines : {0u, 1u, 13u, 24u}) {
        SCOPED_TRACE(std::to_string(lines) + " lines read");
        CountingManager m;
        {
          OpenPage page(m, path);
          ZOT_Engine* e = page.loaded ? ZOT_ReadTIFF(&m).engine(page.file, &page.info, false) : nullptr;
          ASSERT_NE(e, nullptr) << test::status_text(m);
          ZOT_SrcBuffer* reader = e->src_buffer();
          ASSERT_NE(reader, nullptr);
          std::vector<uint8_t> got;
          for (uint32_t y = 0; y < lines; ++y) {
            uint32_t length = 0;
            const uint8_t* p = reader->get(&length);
            ASSERT_TRUE(p != nullptr && length == line);
            got.insert(got.end(), p, p + length);
            reader->release_unit();
          }
          reader->release();
          EXPECT_TRUE(std::equal(got.begin(), got.end(), ycbcr.full.begin()));
        }
        EXPECT_TRUE(m.finish()) << test::status_text(m);
        EXPECT_EQ(m.memory().outstanding(), 0);
      }
      test::sweep_allocation_failures([&](CountingManager& m) {
        bool ok = false;
        {
          OpenPage page(m, path);
          ZOT_Engine* e = page.loaded ? ZOT_ReadTIFF(&m).engine(page.file, &page.info, false) : nullptr;
          std::vector<uint8_t> out;
          ok = e != nullptr && test::pull(e, &out) && m.ok() && out == ycbcr.full;
        }
        return m.finish() && ok;
      });
    }
  }
}

// A page whose middle StripByteCounts entry is 0 (unknown): its strip is read up to the next strip, in the
// joined stream of the uncompressed, LZW and PackBits pages and in its own window on the Deflate page, and
// the page equals libtiff's decoding of the page with the count intact.
TEST_F(ReadTIFFRoutes, AStripOfUnknownLengthIsReadUpToTheNextStrip) {
  for (const char* coding : {"none", "lzw", "packbits", "zip"}) {
    SCOPED_TRACE(coding);
    test::tiff_page_spec spec{
        .width = 41, .height = 30, .bits = 8, .samples = 3, .photometric = 2, .rows_per_strip = 10};
    const std::string path = tiffcp_page(coding, spec, {"-c", coding, "-r", "10"});
    auto bytes = test::read_file_bytes(path).value();
    const auto layout = test::read_strip_layout(bytes).value();
    ASSERT_EQ(layout.counts.size(), 3u);
    zero_count(bytes, 1);
    const std::string zero = dir_.file("zero.tif");
    ASSERT_TRUE(test::write_file_bytes(zero, bytes));
    const auto oracle = test::libtiff_samples(dir_.path(), path, 0);
    ASSERT_TRUE(oracle.has_value());
    const test::PageRead r = test::read_tiff_page(zero, 0, false);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.raw, oracle->bytes);
  }
}

// Pages of one-row strips (JPEG: eight-row strips) read whole at two heights, the second with four times the
// strips: fax and LZW pages with one byte count 0 or without StripByteCounts, which join into one stream,
// and Deflate, planar LZW and JPEG pages, whose strips are each decoded on their own. Each equals libtiff's
// decoding of the page with its counts intact (JPEG within 40 dB PSNR), and the most memory the read holds
// at once grows by no more than the tables of the strips' offsets and counts the read keeps (128 bytes a
// strip in all): a strip's decoder must not be built before its rows are pulled, nor outlive them.
TEST_F(ReadTIFFRoutes, PagesOfManyStripsEqualLibtiffInMemoryThatDoesNotGrowWithTheirStrips) {
  enum class Counts { intact, one_zero, absent };
  struct Case {
    const char* name;
    test::tiff_page_spec spec;
    std::vector<std::string> args;
    Counts counts;
    bool lossy = false;
  };
  const test::tiff_page_spec fax{.width = 64, .bits = 1, .photometric = 0};
  const test::tiff_page_spec rgb{.width = 64, .bits = 8, .samples = 3, .photometric = 2};
  const std::vector<Case> cases = {
      {"g3 2-d, one count 0", fax, {"-c", "g3:2d", "-r", "1"}, Counts::one_zero},
      {"g3 2-d, no StripByteCounts", fax, {"-c", "g3:2d", "-r", "1"}, Counts::absent},
      {"g4, one count 0", fax, {"-c", "g4", "-r", "1"}, Counts::one_zero},
      {"g4, no StripByteCounts", fax, {"-c", "g4", "-r", "1"}, Counts::absent},
      {"lzw rgb, one count 0", rgb, {"-c", "lzw", "-r", "1"}, Counts::one_zero},
      {"lzw rgb, no StripByteCounts", rgb, {"-c", "lzw", "-r", "1"}, Counts::absent},
      {"packbits rgb, no StripByteCounts", rgb, {"-c", "packbits", "-r", "1"}, Counts::absent},
      {"deflate rgb", rgb, {"-c", "zip", "-r", "1"}, Counts::intact},
      {"deflate rgb, one count 0", rgb, {"-c", "zip", "-r", "1"}, Counts::one_zero},
      {"planar rgb lzw", rgb, {"-c", "lzw", "-r", "1", "-p", "separate"}, Counts::intact},
      {"planar rgb deflate", rgb, {"-c", "zip:2", "-r", "1", "-p", "separate"}, Counts::intact},
      {"planar rgb none, one count 0", rgb, {"-c", "none", "-r", "1", "-p", "separate"}, Counts::one_zero},
      {"jpeg rgb", rgb, {"-c", "jpeg:r", "-r", "8"}, Counts::intact, true},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t peak[2] = {0, 0}, strips[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      test::tiff_page_spec spec = c.spec;
      spec.height = k == 0 ? 256 : 1024;
      const std::string path = tiffcp_page("many", spec, c.args);
      auto bytes = test::read_file_bytes(path).value();
      const auto layout = test::read_strip_layout(bytes).value();
      strips[k] = layout.counts.size();
      if (c.counts == Counts::one_zero) {
        ASSERT_TRUE(test::set_field_value(bytes, 279, layout.counts.size() / 2, 0));
      } else if (c.counts == Counts::absent) {
        ASSERT_TRUE(test::drop_field(bytes, 279));
      }
      const std::string damaged = dir_.file("many-counts.tif");
      ASSERT_TRUE(test::write_file_bytes(damaged, bytes));
      const auto oracle = test::libtiff_samples(dir_.path(), path, 0);
      ASSERT_TRUE(oracle.has_value());
      CountingManager m;
      {
        OpenPage page(m, damaged);
        ASSERT_TRUE(page.loaded);
        ZOT_Engine* e = ZOT_ReadTIFF(&m).engine(page.file, &page.info, false);
        ASSERT_NE(e, nullptr) << test::status_text(m);
        std::vector<uint8_t> out;
        ASSERT_TRUE(test::pull(e, &out)) << test::status_text(m);
        const uint16_t channels = test::colour_channels(spec.photometric, spec.samples);
        const std::vector<uint8_t> theirs = test::reader_form(*oracle, spec.photometric, channels);
        if (c.lossy) {
          test::Samples ours = *oracle;
          ours.bytes = out;
          EXPECT_GE(test::psnr(ours, *oracle), 40.0);
        } else {
          EXPECT_TRUE(out == theirs) << "lines differ from libtiff's";
        }
        ++compared;
      }
      peak[k] = m.memory().peak_bytes();
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
    ASSERT_GT(strips[1], strips[0]);
    EXPECT_LE(peak[1], peak[0] + 128 * (strips[1] - strips[0]))
        << "peak bytes " << peak[0] << " for " << strips[0] << " strips, " << peak[1] << " for " << strips[1];
  }
  EXPECT_EQ(compared, static_cast<int>(2 * cases.size()));
}

TEST_F(ReadTIFFRoutes, PageTestWarnsForOneSamplePlanarPagesAndSubIFDs) {
  test::tiff_page_spec spec{.width = 20, .height = 10, .bits = 8, .photometric = 1};
  std::vector<uint8_t> rows = test::test_rows(spec, 3);
  TiffBytes t;
  const uint32_t at = t.data(rows);
  t.ifd();
  t.entry(256, 4, {20}).entry(257, 4, {10}).entry(258, 3, {8}).entry(259, 3, {1}).entry(262, 3, {1});
  t.entry(273, 4, {at}).entry(277, 3, {1}).entry(278, 4, {10}).entry(279, 4, {rows.size()});
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(284, 3, {2}).entry(296, 3, {2});
  const std::string path = dir_.file("planar1.tif");
  ASSERT_TRUE(test::write_file_bytes(path, t.bytes()));
  const test::PageRead r = test::read_tiff_page(path, 0, false);
  ASSERT_TRUE(r.pulled);
  EXPECT_EQ(r.raw, rows);
  EXPECT_EQ(static_cast<uint32_t>(r.status), 0x40200000u);
  EXPECT_EQ(r.where, "ZOT_ReadTIFF::check_src_condition()- plane-order but samples-per-pixel == 1.");

  // The same page with a child image: the page itself is read.
  auto with_child = [&](uint32_t child_at) {
    TiffBytes d;
    const uint32_t at2 = d.data(rows);
    for (int k = 0; k < 2; ++k) {
      d.ifd();
      d.entry(256, 4, {20}).entry(257, 4, {10}).entry(258, 3, {8}).entry(259, 3, {1}).entry(262, 3, {1});
      d.entry(273, 4, {at2}).entry(277, 3, {1}).entry(278, 4, {10}).entry(279, 4, {rows.size()});
      d.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
      if (k == 0) d.raw_entry(330, 13, 1, child_at);
    }
    d.next(0, 0);
    return d;
  };
  TiffBytes probe = with_child(0);
  probe.bytes();
  const std::string child_path = dir_.file("child.tif");
  ASSERT_TRUE(test::write_file_bytes(child_path, with_child(probe.ifd_offset(1)).bytes()));
  const test::PageRead child = test::read_tiff_page(child_path, 0, false);
  ASSERT_TRUE(child.loaded);
  EXPECT_TRUE(child.pulled) << std::hex << child.status << " " << child.where;
  EXPECT_EQ(child.raw, rows);
  EXPECT_EQ(static_cast<uint32_t>(child.status), 0x41000000u);
  EXPECT_EQ(
      child.where,
      "ZOT_ReadTIFF::check_src_condition() - SubIFD(child images) is not supported. In this cace, you can "
      "get only primary image.");
}

TEST_F(ReadTIFFRoutes, PagesTheReaderDoesNotTakeAreRefusedAsUnsupported) {
  struct Case {
    const char* name;
    uint16_t bits, compression, photometric, predictor;
    uint16_t t4;
    uint32_t status;
    const char* where;
  };
  const std::vector<Case> cases = {
      {"2-bit", 2, 1, 1, 1, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"12-bit (samples no raster holds)", 12, 1, 1, 1, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"colour JBIG", 8, 10, 1, 1, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"photometric 7", 8, 1, 7, 1, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"predictor on uncompressed data", 8, 1, 1, 2, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"predictor on 4-bit LZW", 4, 5, 1, 2, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"floating-point predictor", 8, 8, 1, 3, 0, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
      {"T.4 uncompressed mode", 1, 3, 0, 1, 2, 0x81000000, "ZOT_ReadTIFFFX::engine()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBytes t;
    const uint32_t at = t.data(std::vector<uint8_t>(400, 0x55));
    t.ifd();
    t.entry(256, 4, {16}).entry(257, 4, {16}).entry(258, 3, {c.bits}).entry(259, 3, {c.compression});
    t.entry(262, 3, {c.photometric}).entry(273, 4, {at}).entry(277, 3, {1}).entry(278, 4, {16});
    t.entry(279, 4, {400}).entry(282, 5, {72, 1}).entry(283, 5, {72, 1});
    if (c.t4 != 0) t.entry(292, 4, {c.t4});
    if (c.predictor != 1) t.entry(317, 3, {c.predictor});
    const std::string path = dir_.file("refused.tif");
    ASSERT_TRUE(test::write_file_bytes(path, t.bytes()));
    const test::PageRead r = test::read_tiff_page(path, 0, false);
    ASSERT_TRUE(r.loaded) << std::hex << r.status << " " << r.where;
    EXPECT_FALSE(r.built);
    EXPECT_EQ(static_cast<uint32_t>(r.status), c.status) << r.where;
    EXPECT_EQ(r.where, c.where);
  }
}

TEST_F(ReadTIFFRoutes, DamagedAndTruncatedPagesEndWithAStatusAndNeverCrash) {
  // Pages made by tiffcp in several codings, then cut at several lengths or with strips overwritten:
  // every read must end (with an error or a warning, or the page) without a fault or a leak.
  const std::vector<std::vector<std::string>> codings = {
      {"-c", "none"}, {"-c", "lzw:2"}, {"-c", "zip:2"}, {"-c", "packbits"}, {"-c", "g4"}, {"-c", "g3:2d"}};
  for (const auto& coding : codings) {
    const bool bilevel = coding[1][0] == 'g';
    test::tiff_page_spec spec{.width = 57,
                              .height = 40,
                              .bits = static_cast<uint16_t>(bilevel ? 1 : 8),
                              .samples = static_cast<uint16_t>(bilevel ? 1 : 3),
                              .photometric = static_cast<uint16_t>(bilevel ? 0 : 2),
                              .rows_per_strip = 9};
    std::vector<std::string> args = coding;
    args.insert(args.end(), {"-r", "9"});
    const std::string path = tiffcp_page("damaged", spec, args);
    const std::vector<uint8_t> whole = test::read_file_bytes(path).value();
    const auto layout = test::read_strip_layout(whole).value();
    std::vector<std::vector<uint8_t>> variants;
    for (const uint64_t keep : {uint64_t{layout.offsets[0]} + 3, uint64_t{layout.offsets[2]} + 1,
                                uint64_t{layout.offsets.back()} + layout.counts.back() / 2}) {
      variants.emplace_back(whole.begin(), whole.begin() + std::min<uint64_t>(keep, whole.size()));
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      std::vector<uint8_t> v = whole;
      for (std::size_t s = 0; s < layout.offsets.size(); ++s) {
        for (uint32_t k = 0; k < layout.counts[s]; k += 5 + seed)
          v[layout.offsets[s] + k] ^= static_cast<uint8_t>(seed * 37);
      }
      variants.push_back(v);
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE(coding[1] + " variant " + std::to_string(i));
      const std::string file = dir_.file("variant.tif");
      ASSERT_TRUE(test::write_file_bytes(file, variants[i]));
      CountingManager m;
      {
        OpenPage page(m, file);
        if (page.loaded) {
          ZOT_Engine* e = ZOT_ReadTIFF(&m).engine(page.file, &page.info, false);
          if (e != nullptr) {
            const uint64_t size = e->header()->line_bytes() * e->header()->height();
            std::vector<uint8_t> out;
            test::pull(e, &out);
            EXPECT_LE(out.size(), size);
          }
        }
      }
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST_F(ReadTIFFRoutes, EveryAllocationFailureOfAReadFailsCleanly) {
  struct Case {
    const char* name;
    test::tiff_page_spec spec;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"lzw-rgb",
       {.width = 30, .height = 20, .bits = 8, .samples = 3, .photometric = 2},
       {"-c", "lzw:2", "-r", "7"}},
      {"zip-planar",
       {.width = 30, .height = 20, .bits = 8, .samples = 3, .photometric = 2},
       {"-c", "zip:2", "-r", "7", "-p", "separate"}},
      {"g4", {.width = 90, .height = 30, .bits = 1, .photometric = 0}, {"-c", "g4", "-r", "10"}},
      {"packbits-16",
       {.width = 20, .height = 12, .bits = 16, .photometric = 1},
       {"-c", "packbits", "-B", "-r", "5"}},
      {"lab-alpha",
       {.width = 20, .height = 12, .bits = 8, .samples = 4, .photometric = 8, .extra_samples = 1},
       {"-c", "none", "-r", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tiffcp_page(c.name, c.spec, c.args);
    test::sweep_allocation_failures([&](CountingManager& m) {
      bool ok = false;
      {
        OpenPage page(m, path);
        ZOT_Vector<ZOT_Engine*> extras(&m);
        ZOT_Engine* e =
            page.loaded ? ZOT_ReadTIFF(&m).engine(page.file, &page.info, &extras, false) : nullptr;
        std::vector<uint8_t> out;
        ok = e != nullptr && test::pull(e, &out) && m.ok();
      }
      m.finish();
      return ok;
    });
  }
}

}  // namespace
}  // namespace zot

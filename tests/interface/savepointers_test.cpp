// A save carries everything a page's fields lead to. Fields that hold places in the file (strips, a JPEG
// stream, old-style JPEG tables, free space) and fields that point at further directories (SubIFDs and
// their chains, Exif, GPS, Interoperability, IFD-typed fields, to any depth) must lead in the copy to the
// same bytes and the same directories as in the source. The oracle is a directory walker of the tests'
// own that knows nothing of how the library sorts fields; libtiff's decode of each page is the second.
// A row may allow the save to refuse: then the file is left as it was and nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tiff/tiffpagecheck.h"
#include "framework/io/fileinputstorage.h"
#include "session.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/files.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/linked_tiff.h"
#include "support/temp_dir.h"
#include "support/tiff_walker.h"
#include "support/tool.h"

namespace zot::test {
namespace {

using namespace std::string_view_literals;

constexpr uint16_t kShort = 3, kLong = 4, kUndefined = 7, kSRational = 10, kIfd = 13;
constexpr uint16_t kSubIFDs = 330, kExif = 34665, kGps = 34853, kInterop = 40965;
constexpr uint16_t kKodakIFD = 33424, kKdcIFD = 65024, kCameraProfiles = 50933;
// A private field of type IFD numbered below SubIFDs, so that a save meets it first.
constexpr uint16_t kPrivateIfd = 329;
// An offset past the end of every fixture.
constexpr uint64_t kPastTheEnd = 10000000;
// A private field of type 99, which no TIFF version defines.
constexpr uint16_t kUnknownTypeTag = 65000, kUnknownType = 99;

LinkedDirectory plain_page(TiffBytes& t, uint8_t seed) {
  return gray_image(t, 16, 8, 4, seed);
}

// A reduced-resolution image as a SubIFD holds it.
LinkedDirectory reduced_image(TiffBytes& t, uint8_t seed) {
  return gray_image(t, 8, 4, 2, seed).set(254, kLong, {1});
}

std::vector<uint64_t> text_values(std::string_view s) {
  return {s.begin(), s.end()};
}

LinkedDirectory interoperability_directory() {
  LinkedDirectory d;
  d.ascii(1, "R98").set(2, kUndefined, text_values("0100"));
  return d;
}

LinkedDirectory exif_directory() {
  LinkedDirectory d;
  d.set(33434, 5, {1, 125}).set(36864, kUndefined, text_values("0230"));
  d.set(37510, kUndefined, text_values("ASCII\0\0\0a comment"sv));
  return d;
}

LinkedDirectory gps_directory() {
  LinkedDirectory d;
  d.set(0, 1, {2, 2, 0, 0}).ascii(1, "N").set(2, 5, {52, 1, 30, 1, 1234, 100});
  return d;
}

// Free space of 32 bytes that nothing else uses, marked by FreeOffsets and FreeByteCounts.
LinkedDirectory& with_free_space(TiffBytes& t, LinkedDirectory& d) {
  const uint32_t at = t.data(std::vector<uint8_t>(32, 0xEE));
  return d.set(288, kLong, {at}).set(289, kLong, {32});
}

// A chain of `depth` reduced images, each the SubIFD of the one before.
std::vector<LinkedDirectory> nested_images(TiffBytes& t, int depth) {
  LinkedDirectory d = reduced_image(t, static_cast<uint8_t>(depth * 17));
  if (depth > 1) d.point(kSubIFDs, {nested_images(t, depth - 1)});
  return {d};
}

// A private field of every type TIFF 6.0 defines, once inline and once stored apart; IFD-typed (13)
// fields point at a small private directory.
LinkedDirectory& with_every_field_type(LinkedDirectory& d) {
  const std::map<uint16_t, std::vector<uint64_t>> one = {{1, {200}},
                                                         {3, {60000}},
                                                         {4, {4000000000}},
                                                         {5, {1, 3}},
                                                         {6, {0xFE}},
                                                         {7, {9}},
                                                         {8, {0xFFFE}},
                                                         {9, {0xFFFFFFF0}},
                                                         {10, {0xFFFFFFFF, 3}},
                                                         {11, {0x3FC00000}},
                                                         {12, {0x3FF8000000000000}}};
  for (const auto& [type, values] : one) {
    std::vector<uint64_t> more;
    for (int i = 0; i < 5; ++i)
      for (uint64_t v : values) more.push_back(v - static_cast<uint64_t>(i));
    d.set(static_cast<uint16_t>(65100 + 2 * type), type, values);
    d.set(static_cast<uint16_t>(65101 + 2 * type), type, more);
  }
  d.ascii(65104, "ab").ascii(65105, "longer text");
  LinkedDirectory own;
  own.set(65300, 3, {1, 2, 3}).ascii(65301, "private");
  return d.point(65126, {{own}}, kIfd);
}

// A private directory of three fields, as cameras write behind KodakIFD or KDC_IFD.
LinkedDirectory kodak_directory() {
  LinkedDirectory d;
  d.set(1, kShort, {3}).ascii(2, "KODAK DC4800 ZOOM").set(3, kLong, {20000, 30000});
  return d;
}

// A DNG camera profile as ExtraCameraProfiles points at it: "IIRC" or "MMCR", the offset of its directory
// from the profile's first byte, and a directory of a colour matrix, an illuminant, a profile name and,
// with `hue_values`, a hue/saturation map of as many FLOATs, whose values stored apart lie at offsets
// from the profile's first byte.
std::vector<uint8_t> camera_profile(bool big_endian, const std::string& name, uint32_t hue_values = 0) {
  std::vector<uint8_t> p(2, big_endian ? 'M' : 'I');
  const auto put = [&p, big_endian](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      p.push_back(static_cast<uint8_t>(v >> (8 * (big_endian ? bytes - 1 - i : i))));
  };
  put(0x4352, 2);
  put(8, 4);
  const uint32_t entries = hue_values != 0 ? 4 : 3;
  const uint32_t matrix_at = 8 + 2 + entries * 12 + 4, name_at = matrix_at + 9 * 8;
  const uint32_t map_at = (name_at + static_cast<uint32_t>(name.size()) + 2) & ~1u;
  put(entries, 2);
  put(50721, 2), put(kSRational, 2), put(9, 4), put(matrix_at, 4);     // ColorMatrix1
  put(50778, 2), put(kShort, 2), put(1, 4), put(21, 2), put(0, 2);     // CalibrationIlluminant1: D65
  put(50936, 2), put(2, 2), put(name.size() + 1, 4), put(name_at, 4);  // ProfileName
  if (hue_values != 0) put(50938, 2), put(11, 2), put(hue_values, 4), put(map_at, 4);  // HueSatMapData1
  put(0, 4);
  for (int i = 0; i < 9; ++i) put(static_cast<uint32_t>(i % 4 == 0 ? 10000 : -1000 * i), 4), put(10000, 4);
  for (const char c : name) p.push_back(static_cast<uint8_t>(c));
  p.push_back(0);
  p.resize(map_at);
  for (uint32_t i = 0; i < hue_values; ++i) put(0x3F800000u + i * 977u, 4);
  return p;
}

// A page whose SubIFDs lead to a chain of two reduced images, which a private IFD-typed field numbered
// below SubIFDs names too, so that a save meets the chain's first image through it first.
byte_vector chain_met_twice(bool big_endian) {
  const auto file = [big_endian](uint64_t sub_ifd) {
    TiffBytes t(big_endian);
    LinkedDirectory page = plain_page(t, 1);
    page.point(kPrivateIfd, {{reduced_image(t, 2), reduced_image(t, 3)}}, kIfd)
        .set(kSubIFDs, kLong, {sub_ifd});
    return linked_file(t, {page});
  };
  const TiffWalk laid_out = walk_tiff(file(0));
  for (const WalkedDirectory& d : laid_out.directories)
    if (d.path == "page 0 > tag " + std::to_string(kPrivateIfd)) return file(d.offset);
  return {};
}

// Where a JPEG stream placed by JPEGInterchangeFormat and its length sits.
enum class PreviewOn { uncompressed_page, jpeg_page, sub_ifd };

// A page whose directory (or whose one SubIFD) carries a small JPEG stream by cjpeg through
// JPEGInterchangeFormat and its length.
std::optional<byte_vector> jpeg_preview(const temp_dir& dir, bool big_endian, PreviewOn on) {
  const auto preview = cjpeg_stream(dir.path(), test_picture(8, 8, 1, 3), {});
  if (!preview) return std::nullopt;
  TiffBytes t(big_endian);
  LinkedDirectory page;
  if (on == PreviewOn::jpeg_page) {
    const auto coded = tiffcp_jpeg_page(dir.path(), test_picture(16, 16, 1, 4), 8, "jpeg");
    if (!coded) return std::nullopt;
    std::vector<uint64_t> offsets, counts;
    for (const byte_vector& strip : coded->strips) {
      offsets.push_back(t.data(strip));
      counts.push_back(strip.size());
    }
    page.set(256, kLong, {16}).set(257, kLong, {16}).set(258, 3, {8}).set(259, 3, {7}).set(262, 3, {1});
    page.set(273, kLong, offsets).set(277, 3, {1}).set(278, kLong, {8}).set(279, kLong, counts);
    page.set(347, kUndefined, std::vector<uint64_t>(coded->tables.begin(), coded->tables.end()));
  } else {
    page = plain_page(t, 1);
  }
  const uint32_t at = t.data(*preview);
  if (on == PreviewOn::sub_ifd) {
    page.point(kSubIFDs, {{reduced_image(t, 2).set(513, kLong, {at}).set(514, kLong, {preview->size()})}});
  } else {
    page.set(513, kLong, {at}).set(514, kLong, {preview->size()});
  }
  return linked_file(t, {page});
}

// An old-style JPEG page (Compression 6) in the form of separate tables: JPEGQTables, JPEGDCTables and
// JPEGACTables place the quantisation and Huffman tables of a baseline gray stream by cjpeg, its one strip
// is the stream's entropy-coded data; there is no JPEGInterchangeFormat.
std::optional<byte_vector> old_jpeg_of_tables(const temp_dir& dir, bool big_endian) {
  const auto stream = cjpeg_stream(dir.path(), test_picture(16, 16, 1, 5), {});
  if (!stream) return std::nullopt;
  const byte_vector& s = *stream;
  const std::size_t dqt = find_marker(s, 0xDB), sos = find_marker(s, 0xDA);
  if (dqt == std::string::npos || sos == std::string::npos || s[dqt + 4] != 0) return std::nullopt;
  TiffBytes t(big_endian);
  auto part = [&s](std::size_t from, std::size_t to) {
    return byte_vector(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const uint32_t q = t.data(part(dqt + 5, dqt + 69));
  std::map<int, uint32_t> huffman;  // by class: 0 DC, 1 AC
  for (const jpeg_marker& m : jpeg_markers(s)) {
    if (m.at > sos) break;
    if (m.code != 0xC4) continue;
    for (std::size_t at = m.at + 4; at < m.at + segment_size(s, m.at);) {
      std::size_t values = 0;
      for (int i = 1; i <= 16; ++i) values += s[at + i];
      huffman[s[at] >> 4] = t.data(part(at + 1, at + 17 + values));
      at += 17 + values;
    }
  }
  if (huffman.size() != 2) return std::nullopt;
  const byte_vector strip = part(sos + segment_size(s, sos), s.size());
  LinkedDirectory page;
  page.set(256, kLong, {16}).set(257, kLong, {16}).set(258, 3, {8}).set(259, 3, {6}).set(262, 3, {1});
  page.set(273, kLong, {t.data(strip)})
      .set(277, 3, {1})
      .set(278, kLong, {16})
      .set(279, kLong, {strip.size()});
  page.set(512, 3, {1}).set(519, kLong, {q}).set(520, kLong, {huffman[0]}).set(521, kLong, {huffman[1]});
  return linked_file(t, {page});
}

// `n` bytes at `to` of a pattern that no shift of itself matches, quick to make in any size (8 bytes a
// step).
void fill_pattern(uint8_t* to, std::size_t n, uint32_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(to + i, &x, std::min<std::size_t>(8, n - i));
  }
}

byte_vector long_pattern(std::size_t n, uint32_t seed) {
  byte_vector v(n);
  fill_pattern(v.data(), n, seed);
  return v;
}

// The file `lay_out` makes for blocks of many MiB that lie from `at` on, followed by those blocks of
// `sizes` bytes (each made even), each a pattern of its own made in place: files of many MiB made in one
// buffer, without a number per byte in a directory's description. `lay_out` must make a file of one size
// whatever `at` is.
byte_vector with_blocks(const std::function<byte_vector(uint32_t at)>& lay_out,
                        const std::vector<std::size_t>& sizes) {
  const std::size_t laid = lay_out(0).size(), head = laid + (laid & 1);
  std::size_t size = head;
  for (const std::size_t bytes : sizes) size += bytes + (bytes & 1);
  byte_vector file = lay_out(static_cast<uint32_t>(head));
  file.resize(size);
  std::size_t at = head;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    fill_pattern(file.data() + at, sizes[k], static_cast<uint32_t>(k + 1));
    at += sizes[k] + (sizes[k] & 1);
  }
  return file;
}

// Values of many MiB, `values` (field and bytes): `page` with them as fields of type 7 stored after all
// else.
using LargeValues = std::vector<std::pair<uint16_t, std::size_t>>;
byte_vector with_large_values(const TiffBytes& t, const LinkedDirectory& page, const LargeValues& values) {
  std::vector<std::size_t> sizes;
  for (const auto& [tag, bytes] : values) sizes.push_back(bytes);
  return with_blocks(
      [&t, &page, &values](uint32_t at) {
        LinkedDirectory p = page;
        for (const auto& [tag, bytes] : values) {
          p.raw(tag, kUndefined, static_cast<uint32_t>(bytes), at);
          at += static_cast<uint32_t>(bytes + (bytes & 1));
        }
        return linked_file(t, {p});
      },
      sizes);
}

// 100,000 SHORT values (200 KB): more than a save holds in memory, in an order-sensitive type.
std::vector<uint64_t> many_shorts() {
  std::vector<uint64_t> v(100000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i * 40503) & 0xFFFF;
  return v;
}

// A directory of `entries` private SHORT fields (numbers from 1000 on), one of them stored apart and
// one of them many_shorts.
LinkedDirectory long_directory(std::size_t entries) {
  LinkedDirectory d;
  for (std::size_t i = 0; i < entries; ++i) d.set(static_cast<uint16_t>(1000 + i), 3, {i});
  return d.set(1000, 3, {1, 2, 3, 4, 5}).set(1001, 3, many_shorts());
}

// A reduced image of `strips` one-row strips of `width` bytes, whose StripOffsets lead to `offsets`.
LinkedDirectory strips_at(const std::vector<uint64_t>& offsets, uint32_t width) {
  LinkedDirectory d;
  d.set(254, kLong, {1}).set(256, kLong, {width}).set(257, kLong, {offsets.size()}).set(258, 3, {8});
  d.set(259, 3, {1}).set(262, 3, {1}).set(273, kLong, offsets).set(277, 3, {1}).set(278, kLong, {1});
  return d.set(279, kLong, std::vector<uint64_t>(offsets.size(), width));
}

// A page with `images` SubIFDs of 1,000 one-row strips each: every strip at one shared block, or (with
// `step` 1) each one byte further into a longer block, so that no strip holds another's bytes.
std::vector<LinkedDirectory> shared_strip_images(TiffBytes& t, int images, uint64_t step) {
  constexpr uint32_t kWidth = 2048, kStrips = 1000;
  const uint32_t at = t.data(long_pattern(kWidth + step * kStrips, 11));
  std::vector<std::vector<LinkedDirectory>> chains;
  for (int i = 0; i < images; ++i) {
    std::vector<uint64_t> offsets;
    for (uint32_t k = 0; k < kStrips; ++k) offsets.push_back(at + step * k);
    chains.push_back({strips_at(offsets, kWidth)});
  }
  return {plain_page(t, 1).point(kSubIFDs, chains)};
}

// Frames of 16 rows each by cjpeg, the strips of a new-style JPEG page that declares one strip
// (RowsPerStrip = ImageLength) but stores one strip per frame.
std::optional<byte_vector> stacked_jpeg_page(const temp_dir& dir, bool big_endian, int frames) {
  TiffBytes t(big_endian);
  std::vector<uint64_t> offsets, counts;
  for (int k = 0; k < frames; ++k) {
    const auto frame = cjpeg_stream(dir.path(), test_picture(16, 16, 1, static_cast<uint64_t>(20 + k)), {});
    if (!frame) return std::nullopt;
    offsets.push_back(t.data(*frame));
    counts.push_back(frame->size());
  }
  const uint64_t height = 16 * static_cast<uint64_t>(frames);
  LinkedDirectory page;
  page.set(256, kLong, {16}).set(257, kLong, {height}).set(258, 3, {8}).set(259, 3, {7}).set(262, 3, {1});
  page.set(273, kLong, offsets).set(277, 3, {1}).set(278, kLong, {height}).set(279, kLong, counts);
  return linked_file(t, {page});
}

// The frames page 0's strips lead to, each decoded by djpeg, stacked top to bottom; none when one of
// them does not decode.
std::optional<jpeg_samples> stacked_frames(const temp_dir& dir, const byte_vector& file) {
  const TiffWalk walk = walk_tiff(file);
  if (walk.pages.empty()) return std::nullopt;
  jpeg_samples stacked;
  for (const WalkedBlock& b : walk.directories[walk.pages[0]].blocks) {
    if (b.tag != 273) continue;
    const auto frame = djpeg_samples(dir.path(), b.bytes, {});
    if (!frame || (stacked.height != 0 && frame->width != stacked.width)) return std::nullopt;
    stacked.width = frame->width;
    stacked.components = frame->components;
    stacked.height += frame->height;
    stacked.samples.insert(stacked.samples.end(), frame->samples.begin(), frame->samples.end());
  }
  return stacked;
}

// The copy of a page that stacks its strips' frames decodes, strip by strip with djpeg, to the whole
// page as the source does.
void decodes_to_the_stacked_frames(const temp_dir& dir, const byte_vector& source, const byte_vector& copy) {
  const auto want = stacked_frames(dir, source), got = stacked_frames(dir, copy);
  ASSERT_TRUE(want.has_value()) << "djpeg decodes every frame of the source";
  ASSERT_EQ(want->height, static_cast<int>(walk_tiff(source).directories[0].find(257)->numbers()[0]));
  ASSERT_TRUE(got.has_value()) << "djpeg decodes every strip of the copy";
  EXPECT_EQ(got->width, want->width);
  EXPECT_EQ(got->height, want->height) << "the copy keeps every stored strip";
  EXPECT_TRUE(got->samples == want->samples) << "djpeg decodes the copy otherwise";
}

struct Row {
  std::string name;
  std::function<std::optional<byte_vector>(const temp_dir&)> make;
  bool may_refuse = false;
  // Rows of one group must end the same way at each rotation: refused, or carried with or without the
  // field of an unknown type.
  std::string group;
  // The code the save must refuse with; ZOTIF_OK where it must carry the file (or may refuse, above).
  ZOTIFResult refusal = ZOTIF_OK;
  // The fixture places something outside the file on purpose.
  bool damaged = false;
  // Of a pointer to directories, the copy keeps those that can be read and leaves out the others.
  bool readable_children_kept = false;
  // A further oracle on a carried copy of the source; its failures are the test's.
  std::function<void(const temp_dir&, const byte_vector& source, const byte_vector& copy)> also = nullptr;
  // libtiff decodes the source's pages and the copy's; left out where the pages are those other rows
  // decode and what the row adds is what no decoder reads (values of many MiB).
  bool decoded = true;
  // Rotation 0 saves under a new name, 90 in place; a row whose every save costs seconds saves in place
  // alone.
  std::vector<uint32_t> rotations = {0, 90};
  // Fields the copy leaves out wherever they are (with a warning), and must not have.
  std::vector<uint16_t> left_out = {};
};

// A row of a file in byte order `big_endian` that `make` makes.
Row made(std::string name, bool big_endian, std::function<std::optional<byte_vector>(const temp_dir&)> make) {
  Row row;
  row.name = std::move(name) + (big_endian ? ", big-endian" : ", little-endian");
  row.make = std::move(make);
  return row;
}

// A row of a file built from data blocks and pages alone.
template <typename Build>
Row built(std::string name, bool big_endian, Build build, bool may_refuse = false, std::string group = "") {
  return {std::move(name) + (big_endian ? ", big-endian" : ", little-endian"),
          [big_endian, build](const temp_dir&) -> std::optional<byte_vector> {
            TiffBytes t(big_endian);
            std::vector<LinkedDirectory> pages = build(t);
            return linked_file(t, pages);
          },
          may_refuse, std::move(group)};
}

// A row whose fixture holds data the file does not have, which the save must refuse with 9.
template <typename Build>
Row refused(std::string name, Build build) {
  Row row = built(std::move(name), false, build);
  row.refusal = ZOTIF_DAMAGED_DATA;
  row.damaged = true;
  return row;
}

// Pointers the save carries as it carries the known child directories, and a chain met twice; pointers
// of a page typed SHORT; SubIFDs of a readable and an unreadable entry; data past the end of the file.
void add_pointer_rows(std::vector<Row>& r) {
  for (const bool be : {false, true}) {
    const std::string order = be ? ", big-endian" : ", little-endian";
    for (const uint16_t tag : {kKodakIFD, kKdcIFD}) {
      r.push_back(built(
          (tag == kKodakIFD ? "KodakIFD" : "KDC_IFD") + std::string(" leading to a directory of 3 fields"),
          be,
          [tag](TiffBytes& t) { return std::vector{plain_page(t, 1).point(tag, {{kodak_directory()}})}; }));
    }
    r.push_back(built("ExtraCameraProfiles leading to two camera profiles", be, [be](TiffBytes& t) {
      const uint32_t first = t.data(camera_profile(be, "Neutral"));
      const uint32_t second = t.data(camera_profile(be, "Vivid colours"));
      return std::vector{plain_page(t, 1).set(kCameraProfiles, kLong, {first, second})};
    }));
    r.push_back({"a SubIFD chain met first through an IFD-typed field below SubIFDs" + order,
                 [be](const temp_dir&) -> std::optional<byte_vector> { return chain_met_twice(be); }, false,
                 ""});
    r.push_back(built("Exif pointer typed SHORT", be, [](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kExif, {{exif_directory()}}, kShort)};
    }));
    r.push_back(built("SubIFDs typed SHORT", be, [](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}}, kShort)};
    }));
    r.push_back(built("JPEG preview (513/514) typed SHORT", be, [](TiffBytes& t) {
      const std::vector<uint8_t> preview = {0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3, 4, 5, 6};
      const uint32_t at = t.data(preview);
      return std::vector{plain_page(t, 1).set(513, kShort, {at}).set(514, kShort, {preview.size()})};
    }));
    Row kept =
        built("SubIFDs of a reduced image and an entry past the end of the file", be, [](TiffBytes& t) {
          return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}}, kLong, {kPastTheEnd})};
        });
    kept.damaged = kept.readable_children_kept = true;
    r.push_back(kept);
  }
  Row zero = built("SubIFDs of a reduced image and an entry 0", false, [](TiffBytes& t) {
    return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}}, kLong, {0})};
  });
  zero.readable_children_kept = true;
  r.push_back(zero);
  // A reduced image of two strips, the second at `offset` with `count` bytes.
  const auto second_strip = [](TiffBytes& t, std::optional<uint64_t> offset, uint64_t count) {
    LinkedDirectory child = reduced_image(t, 2);
    if (offset) child.fields[273].values[1] = *offset;
    child.fields[279].values[1] = count;
    return std::vector{plain_page(t, 1).point(kSubIFDs, {{child}})};
  };
  r.push_back(refused("SubIFD strip running past the end of the file",
                      [&](TiffBytes& t) { return second_strip(t, std::nullopt, 0x100000); }));
  r.push_back(refused("SubIFD strip wholly past the end of the file",
                      [&](TiffBytes& t) { return second_strip(t, kPastTheEnd, 16); }));
  const auto preview = [](TiffBytes& t, std::optional<uint64_t> offset, uint64_t count) {
    const uint32_t at = t.data({0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3, 4, 5, 6});
    return std::vector{plain_page(t, 1).set(513, kLong, {offset.value_or(at)}).set(514, kLong, {count})};
  };
  r.push_back(refused("JPEG preview (513/514) running past the end of the file",
                      [&](TiffBytes& t) { return preview(t, std::nullopt, 0x100000); }));
  r.push_back(refused("JPEG preview (513/514) wholly past the end of the file",
                      [&](TiffBytes& t) { return preview(t, kPastTheEnd, 10); }));
}

// Values and directories as large as the file holds them, however far past what a reader loads; a
// new-style JPEG page storing more strips than it declares; blocks that many places lead to, copied once,
// or refused when the copy would outgrow its bound or the blocks run past the end of the file.
void add_limit_rows(std::vector<Row>& r) {
  // Of many MiB: one byte order, no decoder.
  const auto large = [](std::string name, bool big_endian, LargeValues values) {
    Row row = made(std::move(name), big_endian, [big_endian, values](const temp_dir&) {
      TiffBytes t(big_endian);
      return std::optional<byte_vector>(with_large_values(t, plain_page(t, 1), values));
    });
    row.decoded = false;
    return row;
  };
  r.push_back(large("ImageSourceData (37724) of 65 MiB", false, {{37724, (std::size_t{65} << 20) + 3}}));
  r.push_back(large("XMP (700) of 2 MiB and Photoshop (34377) of 63 MiB", true,
                    {{700, std::size_t{2} << 20}, {34377, std::size_t{63} << 20}}));
  // The page's reader holds at most 64 MiB of values stored apart: Photoshop data that leaves 4 bytes of
  // it leaves the pointers to two camera profiles after it (8 bytes stored apart) unread. Every read of
  // the page holds those 64 MiB, so this row saves in place alone.
  Row filled =
      made("Photoshop (34377) leaving 4 bytes of a reader's 64 MiB, then ExtraCameraProfiles", false,
           [](const temp_dir&) -> std::optional<byte_vector> {
             TiffBytes t(false);
             LinkedDirectory page = plain_page(t, 1);
             const uint32_t first = t.data(camera_profile(false, "Neutral"));
             page.set(kCameraProfiles, kLong, {first, t.data(camera_profile(false, "Vivid colours"))});
             // What the reader holds before Photoshop's: the values the page's fields store apart.
             std::size_t held = 0;
             const TiffWalk walk = walk_tiff(linked_file(t, {page}));
             for (const WalkedEntry& e : walk.directories.at(0).entries)
               if (e.tag < 34377 && e.value.size() > 4) held += e.value.size();
             return with_large_values(t, page, {{34377, (std::size_t{64} << 20) - held - 4}});
           });
  filled.decoded = false;
  filled.rotations = {90};
  r.push_back(filled);
  for (const bool be : {false, true}) {
    const std::string order = be ? ", big-endian" : ", little-endian";
    r.push_back(built("Exif directory of 1,100 entries", be, [](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kExif, {{long_directory(1100)}})};
    }));
    r.push_back(built(
        "private directory (type IFD) of 1,025 entries, 200 KB of SHORTs on the page", be, [](TiffBytes& t) {
          return std::vector{
              plain_page(t, 1).set(65021, 3, many_shorts()).point(65010, {{long_directory(1025)}}, kIfd)};
        }));
    // Values larger than a save holds, behind the pointers it follows of its own.
    r.push_back(built("KodakIFD leading to a directory of 200 KB of SHORTs", be, [](TiffBytes& t) {
      return std::vector{
          plain_page(t, 1).point(kKodakIFD, {{kodak_directory().set(4, kShort, many_shorts())}})};
    }));
    r.push_back(built("ExtraCameraProfiles leading to a profile of a 200 KB hue map", be, [be](TiffBytes& t) {
      const uint32_t at = t.data(camera_profile(be, "Neutral", 50000));
      return std::vector{plain_page(t, 1).set(kCameraProfiles, kLong, {at})};
    }));
    Row stacked = made("JPEG (7) page declaring one strip but storing three", be,
                       [be](const temp_dir& d) { return stacked_jpeg_page(d, be, 3); });
    stacked.also = decodes_to_the_stacked_frames;
    r.push_back(stacked);
    r.push_back(built("4 SubIFDs of 1,000 strips sharing one block", be,
                      [](TiffBytes& t) { return shared_strip_images(t, 4, 0); }));
  }
  // Two fields of lengths (StripByteCounts and TileByteCounts) of 33 MiB each, read from one block: more
  // than a save reads whole for one page (a file of many such fields must not make it hold many times
  // its size), while a copy of both stays within the bound on the copy's size. It reads neither and
  // refuses.
  Row lengths = made("a SubIFD whose two fields of lengths hold 66 MiB in one block of 33 MiB", false,
                     [](const temp_dir&) -> std::optional<byte_vector> {
                       constexpr uint32_t kCount = (33u << 20) / 4;
                       TiffBytes t(false);
                       const LinkedDirectory page = plain_page(t, 1);
                       return with_blocks(
                           [&t, &page](uint32_t block) {
                             // A reduced image of no data of its own, as far as its fields say.
                             LinkedDirectory image;
                             image.set(254, kLong, {1}).set(256, kLong, {8}).set(257, kLong, {8});
                             image.raw(279, kLong, kCount, block).raw(325, kLong, kCount, block);
                             LinkedDirectory p = page;
                             return linked_file(t, {p.point(kSubIFDs, {{image}})});
                           },
                           {std::size_t{kCount} * 4});
                     });
  lengths.refusal = ZOTIF_DAMAGED_DATA;
  lengths.decoded = false;
  r.push_back(lengths);
  // 2,000 strips of 2 KB, none of them holding another's bytes: a copy of 4 MB from a file of 30 KB.
  Row spread = built("2 SubIFDs of 1,000 strips each one byte further into one block", false,
                     [](TiffBytes& t) { return shared_strip_images(t, 2, 1); });
  spread.refusal = ZOTIF_DAMAGED_DATA;
  r.push_back(spread);
  // 1,000 strips at one place, each running 2 GB past the end of the file (a copy of each as far as the
  // file goes would make 10 MB of a file of 10 KB): refused as data past the end before anything is
  // copied.
  r.push_back(
      refused("4 SubIFDs of 250 strips at one place running past the end of the file", [](TiffBytes& t) {
        const uint32_t at = t.data(long_pattern(2048, 5));
        std::vector<std::vector<LinkedDirectory>> chains;
        for (int i = 0; i < 4; ++i) {
          LinkedDirectory image = strips_at(std::vector<uint64_t>(250, at), 2048);
          chains.push_back({image.set(279, kLong, std::vector<uint64_t>(250, 0x7FFFFFFF))});
        }
        return std::vector{plain_page(t, 1).point(kSubIFDs, chains)};
      }));
}

// A fax document of `pages` bilevel uncompressed pages of 1728 x 2200 in one-row strips, as some writers
// lay it out: the rows with marks in strips of their own, every blank row's strip at one block of 216
// zero bytes that all pages share.
std::vector<LinkedDirectory> fax_pages(TiffBytes& t, int pages) {
  constexpr uint32_t kWidth = 1728, kHeight = 2200, kRowBytes = kWidth / 8;
  const uint32_t blank = t.data(std::vector<uint8_t>(kRowBytes, 0));
  std::vector<LinkedDirectory> out;
  for (int p = 0; p < pages; ++p) {
    std::vector<uint64_t> offsets;
    for (uint32_t row = 0; row < kHeight; ++row) {
      // Lines of text: 8 rows of every 200.
      const bool marked = (row / 8) % 25 == static_cast<uint32_t>(p) % 25;
      offsets.push_back(marked ? t.data(long_pattern(kRowBytes, row * 31 + static_cast<uint32_t>(p)))
                               : blank);
    }
    LinkedDirectory page;
    page.set(256, kLong, {kWidth}).set(257, kLong, {kHeight}).set(258, kShort, {1}).set(259, kShort, {1});
    page.set(262, kShort, {0}).set(273, kLong, offsets).set(277, kShort, {1}).set(278, kLong, {1});
    page.set(279, kLong, std::vector<uint64_t>(kHeight, kRowBytes));
    out.push_back(page.set(282, 5, {204, 1}).set(283, 5, {196, 1}).set(296, kShort, {2}));
  }
  return out;
}

// Blocks that several places lead to, within a page and across pages, which the copy holds once: the
// copy of each stays near its source's size, where a block written once per place would outgrow the
// bound of twice the source and 1 MiB.
void add_shared_block_rows(std::vector<Row>& r) {
  constexpr uint16_t kIccProfile = 34675;
  // The copy holds each shared block once: it is no larger than its source but for padding to even
  // offsets.
  const auto near_its_source = [](const temp_dir&, const byte_vector& source, const byte_vector& copy) {
    EXPECT_LE(copy.size(), source.size() + source.size() / 100) << "the copy writes a shared block again";
  };
  for (const bool be : {false, true}) {
    for (const int pages : {3, 10}) {
      Row fax = built(std::to_string(pages) + " fax pages whose blank rows share one strip", be,
                      [pages](TiffBytes& t) { return fax_pages(t, pages); });
      fax.also = near_its_source;
      r.push_back(fax);
    }
    Row icc = built("30 pages sharing one ICC profile of 300 KB", be, [](TiffBytes& t) {
      constexpr uint32_t kProfileBytes = 300000;
      const uint32_t profile = t.data(long_pattern(kProfileBytes, 3));
      std::vector<LinkedDirectory> pages;
      for (int p = 0; p < 30; ++p)
        pages.push_back(gray_image(t, 64, 64, 16, static_cast<uint8_t>(p))
                            .raw(kIccProfile, kUndefined, kProfileBytes, profile));
      return pages;
    });
    icc.also = near_its_source;
    r.push_back(icc);
  }
}

// A pointer of no values, kept as the value it is, and child directories left with nothing the save can
// carry, which it refuses rather than write a directory of no entries.
void add_emptied_child_rows(std::vector<Row>& r) {
  for (const bool be : {false, true}) {
    r.push_back(built("Exif holding only an Interoperability pointer of count 0", be, [](TiffBytes& t) {
      LinkedDirectory exif;
      return std::vector{plain_page(t, 1).point(kExif, {{exif.raw(kInterop, kLong, 0, 0)}})};
    }));
    r.push_back(built("GPS holding only an Interoperability pointer of count 0", be, [](TiffBytes& t) {
      LinkedDirectory gps;
      return std::vector{plain_page(t, 1).point(kGps, {{gps.raw(kInterop, kLong, 0, 0)}})};
    }));
    r.push_back(built("Exif pointer of count 0 on the page", be,
                      [](TiffBytes& t) { return std::vector{plain_page(t, 1).raw(kExif, kLong, 0, 0)}; }));
    Row past = built("Exif whose one value lies past the end of the file", be, [](TiffBytes& t) {
      LinkedDirectory exif;
      return std::vector{plain_page(t, 1).point(kExif, {{exif.raw(37510, kUndefined, 100, kPastTheEnd)}})};
    });
    past.refusal = ZOTIF_DAMAGED_DATA;
    past.damaged = true;
    r.push_back(past);
    Row freed = built("SubIFD holding only FreeOffsets and FreeByteCounts", be, [](TiffBytes& t) {
      LinkedDirectory child;
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{with_free_space(t, child)}})};
    });
    freed.refusal = ZOTIF_DAMAGED_DATA;
    r.push_back(freed);
  }
}

// Pointers to a directory the source holds with 0 entries, which libtiff refuses to read: the copy
// leaves such a directory out as one that cannot be read (the pointer too, where it leads to nothing
// else; a chain ends before it) and carries the rest of the page.
void add_empty_child_rows(std::vector<Row>& r) {
  const LinkedDirectory empty;
  for (const bool be : {false, true}) {
    struct Pointing {
      const char* name;
      uint16_t tag;
    };
    for (const Pointing& p : {Pointing{"Exif", kExif}, Pointing{"GPS", kGps}, Pointing{"SubIFDs", kSubIFDs},
                              Pointing{"Interoperability (in an Exif directory)", kInterop}}) {
      Row row =
          built(std::string(p.name) + " pointer to a directory of 0 entries", be, [p, empty](TiffBytes& t) {
            LinkedDirectory page = plain_page(t, 1);
            if (p.tag == kInterop)
              return std::vector{page.point(kExif, {{exif_directory().point(kInterop, {{empty}})}})};
            return std::vector{page.point(p.tag, {{empty}})};
          });
      row.damaged = true;
      row.left_out = {p.tag};
      r.push_back(row);
    }
    Row kept = built("SubIFDs of a reduced image and a directory of 0 entries", be, [empty](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}, {empty}})};
    });
    Row chain = built("SubIFD chained to a directory of 0 entries", be, [empty](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2), empty}})};
    });
    for (Row* row : {&kept, &chain}) {
      row->damaged = row->readable_children_kept = true;
      r.push_back(*row);
    }
  }
}

// `file` with the entry of `tag` in its first directory given type `type` and count `count`, and its
// value field `value` (a number in the file's byte order) where given.
byte_vector retyped(byte_vector file, uint16_t tag, uint16_t type, uint32_t count,
                    std::optional<uint32_t> value = std::nullopt) {
  const TiffWalk walk = walk_tiff(file);
  const WalkedDirectory& d = walk.directories.at(0);
  const auto put = [&file, &walk](uint64_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      file.at(at + static_cast<uint64_t>(i)) =
          static_cast<uint8_t>(v >> (8 * (walk.big_endian ? bytes - 1 - i : i)));
  };
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (d.entries[i].tag != tag) continue;
    const uint64_t at = d.offset + 2 + 12 * i;
    put(at + 2, type, 2);
    put(at + 4, count, 4);
    if (value) put(at + 8, *value, 4);
  }
  return file;
}

// An Exif pointer of a type that holds no offsets: the copy leaves it out with a warning, whatever the
// type, and keeps the rest of the page.
void add_mistyped_pointer_rows(std::vector<Row>& r) {
  struct Typed {
    const char* name;
    uint16_t type;
    uint32_t count;
  };
  for (const Typed& typed : {Typed{"BYTE, the offset's 4 bytes", 1, 4}, Typed{"RATIONAL offset / 1", 5, 1},
                             Typed{"FLOAT", 11, 1}, Typed{"ASCII of 4 bytes", 2, 4}}) {
    for (const bool be : {false, true}) {
      Row row =
          made(std::string("Exif pointer typed ") + typed.name, be,
               [be, typed](const temp_dir&) -> std::optional<byte_vector> {
                 TiffBytes t(be);
                 // Room for a rational stored apart; the Exif directory beyond the first 256 bytes, so
                 // that more than one of its offset's bytes is not 0.
                 const uint32_t fraction = t.data(std::vector<uint8_t>(8, 0));
                 t.data(std::vector<uint8_t>(256, 0));
                 byte_vector file = linked_file(t, {plain_page(t, 1).point(kExif, {{exif_directory()}})});
                 if (typed.type != 5) return retyped(file, kExif, typed.type, typed.count);
                 const TiffWalk walk = walk_tiff(file);
                 const std::size_t exif = walk.directories.at(0).children.at(kExif).at(0).directories.at(0);
                 file = retyped(file, kExif, 5, 1, fraction);
                 for (int i = 0; i < 4; ++i) {
                   const int shift = 8 * (be ? 3 - i : i);
                   file.at(fraction + static_cast<uint32_t>(i)) =
                       static_cast<uint8_t>(walk.directories[exif].offset >> shift);
                   file.at(fraction + 4 + static_cast<uint32_t>(i)) = static_cast<uint8_t>(1u >> shift);
                 }
                 return file;
               });
      row.left_out = {kExif};
      // The walker takes each of the bytes for an offset and finds directories outside the file there.
      row.damaged = typed.type == 1;
      r.push_back(row);
    }
  }
}

std::vector<Row> rows() {
  std::vector<Row> r;
  for (const bool be : {false, true}) {
    const std::string order = be ? ", big-endian" : ", little-endian";
    r.push_back({"JPEG preview (513/514) on an uncompressed page" + order,
                 [be](const temp_dir& d) { return jpeg_preview(d, be, PreviewOn::uncompressed_page); }, false,
                 ""});
    r.push_back({"JPEG preview (513/514) on a JPEG (7) page" + order,
                 [be](const temp_dir& d) { return jpeg_preview(d, be, PreviewOn::jpeg_page); }, false, ""});
    r.push_back({"old-style JPEG tables (519-521) without 513" + order,
                 [be](const temp_dir& d) { return old_jpeg_of_tables(d, be); }, true, ""});
    r.push_back(built("FreeOffsets in a SubIFD", be, [](TiffBytes& t) {
      LinkedDirectory child = reduced_image(t, 2);
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{with_free_space(t, child)}})};
    }));
    r.push_back(built("FreeOffsets in the Exif directory", be, [](TiffBytes& t) {
      LinkedDirectory exif = exif_directory();
      return std::vector{plain_page(t, 1).point(kExif, {{with_free_space(t, exif)}})};
    }));
    r.push_back(built("SubIFD chained to a second reduced image", be, [](TiffBytes& t) {
      return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2), reduced_image(t, 3)}})};
    }));
    r.push_back(built(
        "SubIFD without StripByteCounts", be,
        [](TiffBytes& t) {
          return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2).without(279)}})};
        },
        true));
    for (const int depth : {3, 4}) {
      r.push_back(built(
          "SubIFDs nested " + std::to_string(depth) + " deep", be,
          [depth](TiffBytes& t) {
            return std::vector{plain_page(t, 1).point(kSubIFDs, {nested_images(t, depth)})};
          },
          true));
    }
    r.push_back(built(
        "field of an unknown type in the page's directory", be,
        [](TiffBytes& t) {
          return std::vector{plain_page(t, 1).raw(kUnknownTypeTag, kUnknownType, 1, 0x01020304)};
        },
        true, "unknown type"));
    r.push_back(built(
        "field of an unknown type in a SubIFD", be,
        [](TiffBytes& t) {
          return std::vector{plain_page(t, 1).point(
              kSubIFDs, {{reduced_image(t, 2).raw(kUnknownTypeTag, kUnknownType, 1, 0x01020304)}})};
        },
        true, "unknown type"));
    // Forms that a save carries already.
    r.push_back(built("FreeOffsets in the page's directory", be, [](TiffBytes& t) {
      LinkedDirectory page = plain_page(t, 1);
      return std::vector{with_free_space(t, page)};
    }));
    r.push_back({"JPEG stream (513/514) in a SubIFD" + order,
                 [be](const temp_dir& d) { return jpeg_preview(d, be, PreviewOn::sub_ifd); }, false, ""});
    r.push_back(built("Exif, GPS and Interoperability directories", be, [](TiffBytes& t) {
      LinkedDirectory exif = exif_directory().point(kInterop, {{interoperability_directory()}});
      return std::vector{plain_page(t, 1).point(kExif, {{exif}}).point(kGps, {{gps_directory()}})};
    }));
    r.push_back(built("every field type", be, [](TiffBytes& t) {
      LinkedDirectory page = plain_page(t, 1);
      return std::vector{with_every_field_type(page)};
    }));
    r.push_back(built("two SubIFDs of type IFD", be, [](TiffBytes& t) {
      return std::vector{
          plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}, {reduced_image(t, 3)}}, kIfd)};
    }));
  }
  for (const uint16_t bits : {1, 8}) {
    r.push_back(built("FillOrder 2 on a page of " + std::to_string(bits) + "-bit samples", false,
                      [bits](TiffBytes& t) {
                        LinkedDirectory page = plain_page(t, 1);
                        if (bits == 1) page.set(256, kLong, {128}).set(258, 3, {1}).set(262, 3, {0});
                        return std::vector{page.set(266, 3, {2})};
                      }));
  }
  r.push_back(built("two pages: a SubIFD on the first, Exif on the second", false, [](TiffBytes& t) {
    return std::vector{plain_page(t, 1).point(kSubIFDs, {{reduced_image(t, 2)}}),
                       plain_page(t, 3).point(kExif, {{exif_directory()}})};
  }));
  add_pointer_rows(r);
  add_limit_rows(r);
  add_shared_block_rows(r);
  add_emptied_child_rows(r);
  add_empty_child_rows(r);
  add_mistyped_pointer_rows(r);
  return r;
}

// The mean absolute difference of two decodes; 255 when their sizes differ.
double mean_difference(const byte_vector& a, const byte_vector& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

bool has_field(const TiffWalk& walk, uint16_t tag) {
  for (const WalkedDirectory& d : walk.directories)
    if (d.find(tag) != nullptr) return true;
  return false;
}

// What a sample file holds; each test case below changes one thing of it.
struct SampleFile {
  bool big_endian = false;
  bool padded = false;  // a block before the others, so that every offset moves
  std::size_t chain = 2;
  uint8_t preview_first = 0xFF;
  uint64_t exposure = 125;
  bool interoperability = true;
  bool free_space_in_use = false;
  bool extra_field = false;
  bool orientation = false;
};

byte_vector sample_file(const SampleFile& f) {
  TiffBytes t(f.big_endian);
  if (f.padded) t.data(std::vector<uint8_t>(10, 0));
  std::vector<uint8_t> preview = {f.preview_first, 0xD8, 0xFF, 0xD9, 1, 2, 3, 4, 5, 6};
  LinkedDirectory page = plain_page(t, 1);
  page.set(513, kLong, {t.data(preview)}).set(514, kLong, {preview.size()});
  std::vector<LinkedDirectory> chain;
  for (std::size_t i = 0; i < f.chain; ++i) chain.push_back(reduced_image(t, static_cast<uint8_t>(i + 2)));
  // FreeOffsets over the first data block, which is in use.
  if (f.free_space_in_use) chain[0].set(288, kLong, {8}).set(289, kLong, {4});
  LinkedDirectory exif = exif_directory().set(33434, 5, {1, f.exposure});
  if (f.interoperability) exif.point(kInterop, {{interoperability_directory()}});
  page.point(kSubIFDs, {chain}).point(kExif, {{exif}});
  if (f.extra_field) page.set(700, kUndefined, {1, 2, 3});
  if (f.orientation) page.set(274, 3, {6});
  return linked_file(t, {page});
}

// The comparison is the table's oracle: it must see no difference where there is none (another byte
// order, every block elsewhere) and name each kind of loss.
TEST(SavePointers, TheWalkerNamesWhatACopyLostOrChanged) {
  const TiffWalk source = walk_tiff(sample_file({}));
  ASSERT_TRUE(source.is_tiff);
  ASSERT_EQ(source.pages.size(), 1u);
  EXPECT_EQ(source.directories.size(), 5u) << "page, two SubIFDs, Exif, Interoperability";
  EXPECT_EQ(file_faults(source), std::vector<std::string>{});

  struct Case {
    const char* name;
    SampleFile copy;
    std::vector<std::string> differences;
    CopyAllowances allowed = {};
  };
  SampleFile moved;
  moved.big_endian = true;
  moved.padded = true;
  SampleFile cut, preview, exposure, no_interop, extra, turned;
  cut.chain = 1;
  preview.preview_first = 0xFE;
  exposure.exposure = 250;
  no_interop.interoperability = false;
  extra.extra_field = true;
  turned.orientation = true;
  const std::vector<Case> cases = {
      {"the other byte order, every block moved", moved, {}},
      {"a chain cut short", cut, {"page 0 > SubIFDs[0] #1 is missing in the copy"}},
      {"a byte of the JPEG stream",
       preview,
       {"page 0: JPEGInterchangeFormat[0]: the copy's 10 bytes differ from the source's 10 (first at byte "
        "0)"}},
      {"a value in the Exif directory",
       exposure,
       {"page 0 > Exif: tag 33434 is 00 00 00 01 00 00 00 7d (8 bytes) in "
        "the source, 00 00 00 01 00 00 00 fa (8 bytes) in the copy"}},
      {"the Interoperability directory",
       no_interop,
       {"page 0 > Exif: Interoperability is missing in the copy"}},
      {"a field added", extra, {"page 0: tag 700 (type 7, 01 02 03 (3 bytes)) is in the copy only"}},
      {"Orientation of a turned copy", turned, {}, {true, false, {}}},
      {"Orientation of a copy not turned", turned, {"page 0: Orientation (type 3, 6) is in the copy only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TiffWalk copy = walk_tiff(sample_file(c.copy));
    EXPECT_EQ(compare_copy(source, copy, c.allowed), c.differences);
  }
  // A child whose next link names itself: the walk ends there and says so.
  TiffBytes looped;
  LinkedDirectory child = reduced_image(looped, 2);
  byte_vector loop = linked_file(looped, {plain_page(looped, 1).point(kSubIFDs, {{child}})});
  const TiffWalk once = walk_tiff(loop);
  ASSERT_EQ(once.directories.size(), 2u);
  const uint64_t child_at = once.directories[1].offset;
  const std::size_t next_at = child_at + 2 + 12 * once.directories[1].entries.size();
  for (int i = 0; i < 4; ++i) loop[next_at + i] = static_cast<uint8_t>(child_at >> (8 * i));
  const TiffWalk looping = walk_tiff(loop);
  ASSERT_EQ(looping.directories.size(), 2u);
  EXPECT_EQ(looping.directories[0].children.at(kSubIFDs).at(0).loops_to, "page 0 > SubIFDs[0]");
  EXPECT_EQ(compare_copy(looping, looping, {}), std::vector<std::string>{});
  EXPECT_EQ(
      compare_copy(looping, once, {}),
      std::vector<std::string>{"a chain that loops back to 'page 0 > SubIFDs[0]' in the source loops back "
                               "to '' in the copy"});

  SampleFile freed;
  freed.free_space_in_use = true;
  const std::vector<std::string> faults = file_faults(walk_tiff(sample_file(freed)));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(
      faults[0].rfind("page 0 > SubIFDs[0] FreeOffsets[0] (bytes 8-12) marks page 0 StripOffsets[0]", 0), 0u)
      << faults[0];
}

// libtiff_directories.py kept running: one start of Python for the whole table.
RunningTool libtiff_directories() {
  return RunningTool({python(), ZOT_FIXTURE_SCRIPTS "/libtiff_directories.py", "--serve"});
}

// What libtiff's own functions fail to read of the file at `path` (whose walk is `walk`), as `libtiff`
// (libtiff_directories) lists it: its pages, and every child directory, Exif-like ones as Exif, GPS as
// GPS, SubIFDs and their chains as images. One line for each failure, its kind of directory and
// libtiff's message.
std::multiset<std::string> libtiff_failures(RunningTool& libtiff, const std::string& path,
                                            const TiffWalk& walk) {
  std::string request = path;
  std::size_t children = 0;
  for (const WalkedDirectory& d : walk.directories) {
    for (const auto& [tag, chains] : d.children) {
      const char* kind = tag == kGps ? "gps:" : tag == kSubIFDs ? "image:" : "exif:";
      for (const WalkedChain& chain : chains) {
        for (const std::size_t child : chain.directories) {
          request += "\t" + (kind + std::to_string(walk.directories[child].offset));
          ++children;
        }
      }
    }
  }
  const auto lines = libtiff.ask(request);
  if (!lines || (lines->size() == 1 && (*lines)[0] == "failed")) return {"libtiff_directories.py failed"};
  std::multiset<std::string> failures;
  for (const std::string& line : *lines) {
    if (line.rfind("pages ", 0) == 0) {
      if (line != "pages " + std::to_string(walk.pages.size())) failures.insert(line);
    } else if (line.size() < 3 || line.compare(line.size() - 3, 3, " ok") != 0) {
      // Without the offset, which differs between a file and its copy.
      failures.insert(line.substr(0, line.find(':')) + line.substr(line.find(' ')));
    }
  }
  if (lines->size() != children + 1)
    failures.insert("libtiff_directories.py listed " + std::to_string(lines->size()));
  return failures;
}

TEST(SavePointers, ASaveCarriesWhatEveryFieldLeadsTo) {
  for (const char* tool : {"tiffcp", "cjpeg"}) {
    if (!tool_available(tool)) FAIL() << tool << " missing (scripts/install provides it)";
  }
  temp_dir dir;
  RunningTool libtiff = libtiff_directories();
  const std::vector<Row> table = rows();
  ASSERT_FALSE(table.empty());
  std::map<std::string, std::map<uint32_t, std::vector<std::string>>> group_outcomes;
  int checked = 0, decodes_compared = 0, saves = 0;

  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const auto made = row.make(dir);
    ASSERT_TRUE(made.has_value()) << "the fixture could not be made";
    const byte_vector& file = *made;
    const TiffWalk source = walk_tiff(file);
    ASSERT_TRUE(source.is_tiff);
    ASSERT_FALSE(source.pages.empty());
    if (row.damaged) {
      ASSERT_NE(file_faults(source), std::vector<std::string>{}) << "the fixture places something outside";
    } else {
      ASSERT_EQ(file_faults(source), std::vector<std::string>{}) << "the fixture itself is sound";
    }

    // libtiff's decode of every page it reads without an error.
    std::vector<std::optional<Samples>> decoded;
    if (row.decoded) {
      const std::string source_path = dir.file("source.tif");
      ASSERT_TRUE(write_file_bytes(source_path, file));
      for (std::size_t p = 0; p < source.pages.size(); ++p)
        decoded.push_back(
            libtiff_samples(dir.path(), source_path, static_cast<uint32_t>(p), "decoded-source"));
    }

    const std::string unsaved_path = dir.file("unsaved.tif");
    ASSERT_TRUE(write_file_bytes(unsaved_path, file));
    const std::multiset<std::string> source_failures = libtiff_failures(libtiff, unsaved_path, source);

    for (const uint32_t rotation : row.rotations) {
      SCOPED_TRACE("rotation " + std::to_string(rotation));
      // Rotation 0 saves under a new name, rotation 90 in place.
      const SavedFile saved = save_file(file, rotation);
      std::string outcome;
      if (row.refusal != ZOTIF_OK) {
        EXPECT_EQ(saved.result, row.refusal) << "the save must refuse";
      }
      if (saved.result != ZOTIF_OK) {
        outcome = "refused";
        EXPECT_TRUE(row.may_refuse || row.refusal == saved.result)
            << "the save refused with " << saved.result;
        EXPECT_TRUE(saved.source_kept) << "a refused save leaves the file as it was";
        EXPECT_EQ(saved.folder, std::vector<std::string>{"page.tif"}) << "and nothing behind";
        ++checked;
      } else {
        if (rotation == 0) {
          EXPECT_TRUE(saved.source_kept) << "Save As leaves the source as it was";
        }
        const std::vector<std::string> names = rotation == 0
                                                   ? std::vector<std::string>{"copy.tif", "page.tif"}
                                                   : std::vector<std::string>{"page.tif"};
        EXPECT_EQ(saved.folder, names) << "no temporary is left behind";
        ASSERT_TRUE(saved.copy.has_value());
        const TiffWalk copy = walk_tiff(*saved.copy);
        ASSERT_EQ(copy.pages.size(), source.pages.size()) << "the copy has the source's pages";
        CopyAllowances allowed;
        allowed.turned = rotation != 0;
        allowed.fill_order_reversed = true;
        allowed.unreadable_children_dropped = row.readable_children_kept;
        allowed.offsets_widened = true;
        if (!row.group.empty()) allowed.may_drop = {kUnknownTypeTag};
        allowed.may_drop.insert(allowed.may_drop.end(), row.left_out.begin(), row.left_out.end());
        for (const std::string& difference : compare_copy(source, copy, allowed)) ADD_FAILURE() << difference;
        for (const uint16_t tag : row.left_out) EXPECT_FALSE(has_field(copy, tag)) << "tag " << tag;
        for (const std::string& fault : file_faults(copy)) ADD_FAILURE() << "the copy: " << fault;
        EXPECT_LE(saved.copy->size(), 2 * file.size() + (std::size_t{1} << 20))
            << "the copy outgrows twice its source and 1 MiB";
        if (row.also) row.also(dir, file, *saved.copy);
        outcome = has_field(copy, kUnknownTypeTag) ? "carried with the field" : "carried without it";
        if (rotation == 0) {
          // libtiff reads every directory of the copy it reads in the source.
          const std::string copy_path = dir.file("copy.tif");
          ASSERT_TRUE(write_file_bytes(copy_path, *saved.copy));
          std::multiset<std::string> failures = libtiff_failures(libtiff, copy_path, copy);
          for (const std::string& f : source_failures) {
            if (failures.count(f) != 0) failures.erase(failures.find(f));
          }
          EXPECT_EQ(failures, std::multiset<std::string>{})
              << "libtiff reads the source's but not the copy's";
        }
        for (std::size_t p = 0; rotation == 0 && p < decoded.size(); ++p) {
          if (!decoded[p]) continue;
          SCOPED_TRACE("page " + std::to_string(p));
          const std::string copy_path = dir.file("copy.tif");
          ASSERT_TRUE(write_file_bytes(copy_path, *saved.copy));
          const auto again = libtiff_samples(dir.path(), copy_path, static_cast<uint32_t>(p), "decoded-copy");
          ASSERT_TRUE(again.has_value()) << "libtiff reads the source's page but not the copy's";
          EXPECT_EQ(again->width, decoded[p]->width);
          EXPECT_EQ(again->height, decoded[p]->height);
          EXPECT_EQ(mean_difference(again->bytes, decoded[p]->bytes), 0.0)
              << "libtiff decodes the copy otherwise";
          ++decodes_compared;
        }
        ++checked;
      }
      if (!row.group.empty()) group_outcomes[row.group][rotation].push_back(row.name + ": " + outcome);
    }
  }
  for (const auto& [group, by_rotation] : group_outcomes) {
    for (const auto& [rotation, outcomes] : by_rotation) {
      for (const std::string& o : outcomes) {
        EXPECT_EQ(o.substr(o.find(": ")), outcomes[0].substr(outcomes[0].find(": ")))
            << "rows of '" << group << "' end alike at rotation " << rotation << ": " << o << " / "
            << outcomes[0];
      }
    }
  }
  for (const Row& row : table) saves += static_cast<int>(row.rotations.size());
  EXPECT_EQ(checked, saves);
  EXPECT_GT(decodes_compared, 0) << "libtiff read none of the sources";
}

// The directory of `walk` at `path`; none when the walk has no such directory.
const WalkedDirectory* walked(const TiffWalk& walk, const std::string& path) {
  for (const WalkedDirectory& d : walk.directories)
    if (d.path == path) return &d;
  return nullptr;
}

// Where the values of field `tag` of a little-endian file's directory `d` lie (its entry's value field).
uint64_t value_offset(const byte_vector& file, const WalkedDirectory& d, uint16_t tag) {
  uint64_t at = 0;
  for (std::size_t i = 0; i < d.entries.size(); ++i)
    if (d.entries[i].tag == tag) at = d.offset + 2 + 12 * i + 8;
  uint64_t v = 0;
  for (int k = 3; at != 0 && k >= 0; --k) v = v << 8 | file.at(at + static_cast<uint64_t>(k));
  return v;
}

// The read-back a save makes before it reports success, driven with copies that lost what a page's
// pointers lead to in ways a check sharing the writer's view of the tags would not see: a private
// directory pointer kept as a number whose directory changed, a strip count kept over fewer bytes than the
// source holds, and a chain lost where a directory is met first through a pointer that does not chain;
// and with copies that changed what lies beyond a reader's limits: an entry of an Exif directory past its
// first 1,024, a byte of a value larger than the check holds, in a Kodak directory and in a page's
// ImageSourceData of 65 MiB that the page's reader leaves unread; and a copy whose Exif directory was
// emptied to 0 entries, which readers refuse.
TEST(SavePointers, TheReadBackFindsWhatACopyLostBehindAPointer) {
  struct Case {
    const char* name;
    byte_vector source;
    std::function<void(byte_vector&, const TiffWalk&)> damage;  // none: the copy is the source
  };
  // A reduced image whose second strip runs `missing` bytes past the end of the file.
  const auto strip_at_the_end = [](uint64_t missing) {
    const auto file = [](uint64_t at) {
      TiffBytes t(false);
      LinkedDirectory child = reduced_image(t, 2);
      child.fields[273].values[1] = at;
      return linked_file(t, {plain_page(t, 1).point(kSubIFDs, {{child}})});
    };
    return file(file(0).size() + missing - 16);
  };
  TiffBytes kodak(false);
  const byte_vector with_kodak =
      linked_file(kodak, {plain_page(kodak, 1).point(kKodakIFD, {{kodak_directory()}})});
  TiffBytes exif(false), kodak_shorts(false);
  const byte_vector long_exif =
      linked_file(exif, {plain_page(exif, 1).point(kExif, {{long_directory(1100)}})});
  const byte_vector with_shorts = linked_file(
      kodak_shorts,
      {plain_page(kodak_shorts, 1).point(kKodakIFD, {{kodak_directory().set(4, kShort, many_shorts())}})});
  constexpr std::size_t kLarge = (std::size_t{65} << 20) + 3;
  TiffBytes interop(false);
  LinkedDirectory exif_of_nothing;
  const byte_vector with_empty_pointer = linked_file(
      interop, {plain_page(interop, 1).point(kExif, {{exif_of_nothing.raw(kInterop, kLong, 0, 0)}})});
  // A copy may leave free space out, but not keep a directory of 0 entries, which readers refuse.
  TiffBytes freed(false);
  LinkedDirectory free_exif;
  const byte_vector with_free_exif =
      linked_file(freed, {plain_page(freed, 1).point(kExif, {{with_free_space(freed, free_exif)}})});
  const std::vector<Case> cases = {
      {"a private directory as it was", with_kodak, nullptr},
      {"a private directory changed behind a pointer kept as a number", with_kodak,
       [](byte_vector& copy, const TiffWalk& w) {
         // The value of its first field (a SHORT, inline).
         const uint64_t value = walked(w, "page 0 > KodakIFD")->offset + 2 + 8;
         copy[value] ^= 1;
         copy[value + 1] ^= 1;
       }},
      {"a strip count kept over bytes the source does not have", strip_at_the_end(6),
       [](byte_vector& copy, const TiffWalk&) { copy.resize(copy.size() + 6, 0); }},
      {"a chain met through both pointers as it was", chain_met_twice(false), nullptr},
      {"a chain lost where a pointer that does not chain meets it first", chain_met_twice(false),
       [](byte_vector& copy, const TiffWalk& w) {
         const WalkedDirectory* first = walked(w, "page 0 > tag " + std::to_string(kPrivateIfd));
         const uint64_t link = first->offset + 2 + 12 * first->entries.size();
         std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(link), 4, 0);
       }},
      {"an Exif directory of 1,100 entries as it was", long_exif, nullptr},
      {"an entry past the first 1,024 of an Exif directory changed", long_exif,
       [](byte_vector& copy, const TiffWalk& w) {
         const WalkedDirectory* d = walked(w, "page 0 > Exif");
         copy[d->offset + 2 + 12 * 1050 + 8] ^= 1;
       }},
      {"a byte of 200 KB of SHORTs in a Kodak directory changed", with_shorts,
       [&with_shorts](byte_vector& copy, const TiffWalk& w) {
         copy[value_offset(with_shorts, *walked(w, "page 0 > KodakIFD"), 4) + 150001] ^= 1;
       }},
      {"an Exif directory of one pointer of count 0 as it was", with_empty_pointer, nullptr},
      {"an Exif directory of only free space emptied to 0 entries", with_free_exif,
       [](byte_vector& copy, const TiffWalk& w) {
         // An entry count of 0 and a next link of 0 after it.
         const uint64_t at = walked(w, "page 0 > Exif")->offset;
         std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(at), 6, 0);
       }},
      {"the last byte of an ImageSourceData of 65 MiB changed",
       [kLarge] {
         TiffBytes t(false);
         return with_large_values(t, plain_page(t, 1), {{37724, kLarge}});
       }(),
       [](byte_vector& copy, const TiffWalk& w) {
         copy[value_offset(copy, w.directories[0], 37724) + kLarge - 1] ^= 1;
       }},
  };
  temp_dir dir;
  const std::string source_path = dir.file("source.tif"), copy_path = dir.file("copy.tif");
  int damaged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.source.empty());
    const TiffWalk walk = walk_tiff(c.source);
    byte_vector copy = c.source;
    if (c.damage) {
      c.damage(copy, walk);
      const TiffWalk damaged_walk = walk_tiff(copy);
      ASSERT_TRUE(compare_copy(walk, damaged_walk, {}) != std::vector<std::string>{} ||
                  file_faults(damaged_walk) != std::vector<std::string>{})
          << "the walker sees a loss";
      ++damaged;
    }
    ASSERT_TRUE(write_file_bytes(source_path, c.source));
    ASSERT_TRUE(write_file_bytes(copy_path, copy));
    CountingManager m;
    {
      ZOT_FileInputStorage* source = ZOT_FileInputStorage::create(&m, source_path.c_str());
      ZOT_FileInputStorage* written = ZOT_FileInputStorage::create(&m, copy_path.c_str());
      ASSERT_TRUE(source != nullptr && written != nullptr);
      const bool same = ZOT_TIFFPageCheck(&m).same_page(source, written, 0, 1);
      EXPECT_EQ(same, !c.damage) << m.status().function();
      if (!same) {
        EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), 0x80400000u);
        EXPECT_STREQ(m.status().function(),
                     "ZOT_TIFFPageCheck::same_page() - a tag of the copy differs or is missing.");
      }
      source->release();
      written->release();
    }
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  EXPECT_EQ(damaged, 7);
}

}  // namespace
}  // namespace zot::test

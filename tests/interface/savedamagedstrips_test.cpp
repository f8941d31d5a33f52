// A page with a strip the file does not hold whole is never saved: a copy would write the strip as
// empty or short, and a damaged page that does not render would become one that renders blank. For every
// codec (uncompressed, PackBits, LZW, Deflate, G3, G4, JPEG, old-style JPEG), the layouts each allows
// (chunky; planar for the first four) and the first, a middle and the last strip, a tiffcp page is
// damaged by its StripOffsets or StripByteCounts entry: the strip starts past the end of the file,
// exactly at it, or inside it and runs past it. Each save answers 9, in place and as Save As, and leaves
// the user's file byte for byte as it was and no file behind. A strip of count 0 (no length given) is
// the control: it still saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct Layout {
  const char* name;
  tiff_page_spec spec;  // the uncompressed source tiffcp codes
  std::vector<std::string> args;
};

// Every page has 3 or more strips (and planes of several strips), made by tiffcp from an uncompressed
// page of test rows.
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> list = [] {
    const tiff_page_spec gray{.width = 37, .height = 23, .bits = 8, .photometric = 1, .rows_per_strip = 6};
    const tiff_page_spec rgb{
        .width = 37, .height = 23, .bits = 8, .samples = 3, .photometric = 2, .rows_per_strip = 8};
    // libtiff's JPEG coder takes strips of 16 rows.
    tiff_page_spec tall = rgb;
    tall.height = 40;
    tall.rows_per_strip = 16;
    tiff_page_spec planar = rgb;
    planar.planar = 2;
    const tiff_page_spec fax{.width = 83, .height = 20, .bits = 1, .photometric = 0, .rows_per_strip = 7};
    return std::vector<Layout>{
        {"uncompressed", gray, {"-c", "none"}},
        {"PackBits", gray, {"-c", "packbits"}},
        {"LZW", rgb, {"-c", "lzw:2"}},
        {"Deflate", rgb, {"-c", "zip"}},
        {"G3", fax, {"-c", "g3:2d"}},
        {"G4", fax, {"-c", "g4"}},
        {"JPEG", tall, {"-c", "jpeg"}},
        {"uncompressed planar", planar, {"-c", "none"}},
        {"PackBits planar", planar, {"-c", "packbits"}},
        {"LZW planar", planar, {"-c", "lzw"}},
        {"Deflate planar", planar, {"-c", "zip:2"}},
    };
  }();
  return list;
}

const Layout& layout_named(const std::string& name) {
  for (const Layout& l : layouts())
    if (name == l.name) return l;
  throw std::out_of_range(name);
}

std::optional<byte_vector> tiffcp_page(const temp_dir& dir, const Layout& layout) {
  const std::string source = dir.file("source.tif"), coded = dir.file("coded.tif");
  const tiff_page_spec& spec = layout.spec;
  if (!write_file_bytes(source, write_tiff_page(spec, cut_into_strips(spec, test_rows(spec, 5)))))
    return std::nullopt;
  std::vector<std::string> command = {"tiffcp", "-r", std::to_string(spec.rows_per_strip)};
  if (spec.planar == 2) command.insert(command.end(), {"-p", "separate"});
  command.insert(command.end(), layout.args.begin(), layout.args.end());
  command.insert(command.end(), {source, coded});
  if (run_tool(command) != 0) return std::nullopt;
  return read_file_bytes(coded);
}

enum class Fault { past_the_end, at_the_end, cut_short, count_zero };

struct Damage {
  const char* name;
  Fault fault;
};
const Damage kDamages[] = {
    {"starts past the end of the file", Fault::past_the_end},
    {"starts exactly at the end of the file", Fault::at_the_end},
    {"starts inside the file and runs past its end", Fault::cut_short},
    {"has count 0 (the control: it saves)", Fault::count_zero},
};

// The page with strip `strip` damaged; none when its entries cannot be rewritten.
std::optional<byte_vector> damaged(byte_vector file, const std::vector<uint32_t>& counts, std::size_t strip,
                                   Fault fault) {
  const auto size = static_cast<uint32_t>(file.size());
  const uint32_t count = counts.at(strip);
  if (count < 2) return std::nullopt;
  bool set = false;
  switch (fault) {
    case Fault::past_the_end:
      set = set_field_value(file, 273, strip, size + 4096);
      break;
    case Fault::at_the_end:
      set = set_field_value(file, 273, strip, size);
      break;
    case Fault::cut_short:
      set = set_field_value(file, 273, strip, size - count / 2);
      break;
    case Fault::count_zero:
      set = set_field_value(file, 279, strip, 0);
      break;
  }
  if (!set) return std::nullopt;
  return file;
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

struct Source {
  std::string name;
  byte_vector file;
  std::vector<uint32_t> counts;  // StripByteCounts
};

// Saves every damaged copy of the page in place and as Save As.
void expect_damaged_copies_refused(const Source& page) {
  const std::size_t n = page.counts.size();
  ASSERT_GE(n, 3u) << page.name;
  for (const std::size_t strip : {std::size_t{0}, n / 2, n - 1}) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(page.name + ", strip " + std::to_string(strip) + " of " + std::to_string(n) + " " +
                   damage.name);
      const auto bytes = damaged(page.file, page.counts, strip, damage.fault);
      ASSERT_TRUE(bytes.has_value());
      const bool saves = damage.fault == Fault::count_zero;
      for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "Save As");
        temp_dir dir;
        const std::string file = dir.file("page.tif"), other = dir.file("copy.tif");
        ASSERT_TRUE(write_file_bytes(file, *bytes));
        const std::set<std::string> names = entries(dir.path());
        Session s;
        ASSERT_EQ(s.open(file), ZOTIF_OK);
        const std::vector<uint32_t> rotations = {90};
        const ZOTIFResult r = s.save(in_place ? "" : other, &rotations);
        if (saves) {
          EXPECT_EQ(r, ZOTIF_OK);
          continue;
        }
        EXPECT_EQ(r, ZOTIF_DAMAGED_DATA);
        EXPECT_EQ(read_file_bytes(file), bytes) << "the user's file changed";
        EXPECT_EQ(entries(dir.path()), names) << "a file was left behind";
      }
    }
  }
}

TEST(SaveDamagedStrips, AStripTheFileDoesNotHoldWholeFailsTheSave) {
  if (!tool_available("tiffcp")) FAIL() << "tiffcp missing (scripts/install provides it)";
  for (const Layout& layout : layouts()) {
    temp_dir dir;
    const auto file = tiffcp_page(dir, layout);
    ASSERT_TRUE(file.has_value()) << layout.name;
    const auto strips = read_strip_layout(*file);
    ASSERT_TRUE(strips.has_value()) << layout.name;
    expect_damaged_copies_refused({layout.name, *file, strips->counts});
  }
}

// Uncompressed strips are copied as stored, so a strip short of the rows the page takes from it must
// not slip through: a RowsPerStrip far above ImageLength makes each plane one strip (of which the file
// has only the first), and a count one row short leaves a strip without its last row. The save answers 9
// (damaged data, as the page's image does) and leaves the file as it was.
TEST(SaveDamagedStrips, AnUncompressedStripShortOfItsRowsIsNotCopied) {
  if (!tool_available("tiffcp") || !tool_available("tiffset"))
    FAIL() << "tiffcp or tiffset missing (scripts/install provides it)";
  struct Row {
    const char* name;
    const Layout& layout;
    bool rows_per_strip;  // else StripByteCounts of strip 1 one row short
  };
  const Row rows[] = {
      {"planar, RowsPerStrip 2^31 + 1", layout_named("uncompressed planar"), true},
      {"chunky, strip 1 one row short", layout_named("uncompressed"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    temp_dir dir;
    auto file = tiffcp_page(dir, row.layout);
    ASSERT_TRUE(file.has_value());
    const auto strips = read_strip_layout(*file);
    ASSERT_TRUE(strips.has_value());
    if (row.rows_per_strip) {
      const std::string edited = dir.file("edited.tif");
      ASSERT_TRUE(write_file_bytes(edited, *file));
      ASSERT_EQ(run_tool({"tiffset", "-s", "278", "2147483649", edited}), 0);
      file = read_file_bytes(edited);
      ASSERT_TRUE(file.has_value());
    } else {
      const auto row_bytes = static_cast<uint32_t>(strips->page.row_bytes());
      ASSERT_TRUE(set_field_value(*file, 279, 1, strips->counts.at(1) - row_bytes));
    }
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, *file));
    const std::set<std::string> names = entries(dir.path());
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    const std::vector<uint32_t> rotations = {0};
    EXPECT_EQ(s.save(dir.file("copy.tif"), &rotations), ZOTIF_DAMAGED_DATA);
    EXPECT_EQ(s.save("", &rotations), ZOTIF_DAMAGED_DATA);
    EXPECT_EQ(read_file_bytes(path), file);
    EXPECT_EQ(entries(dir.path()), names) << "a file was left behind";
  }
}

TEST(SaveDamagedStrips, AnOldStyleJPEGStripTheFileDoesNotHoldWholeFailsTheSave) {
  temp_dir dir;
  const auto stream =
      cjpeg_stream(dir.path(), test_picture(53, 43, 3, 9), {"-restart", "1", "-sample", "2x2"});
  if (!stream) FAIL() << "cjpeg missing (scripts/install provides it)";
  // cjpeg's restart intervals as strips after the interchange stream.
  const byte_vector file = old_style_jpeg_tiff(*stream, old_jpeg_form::separate_strips);
  const auto strips = read_strip_layout(file);
  ASSERT_TRUE(strips.has_value());
  expect_damaged_copies_refused({"old-style JPEG", file, strips->counts});
}

}  // namespace
}  // namespace zot::test

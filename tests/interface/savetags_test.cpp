// A save keeps what a page's directory says. Loading a page repairs and completes its fields (samples a
// photometric interpretation the library does not show leaves unexplained become ExtraSamples, a short
// BitsPerSample is filled up, SamplesPerPixel follows it or defaults to 1, an absent or oversized
// RowsPerStrip becomes ImageLength, a missing PhotometricInterpretation is guessed, YCbCr without
// YCbCrSubSampling gets a default, ...); none of that may reach the saved file. Each page of the table,
// made by hand or by tiffcp and tiffset, is saved with rotation 0 and with rotation 90: tiffdump lists the
// copy's tags exactly as the source's (type, count, values), except the rebased strips, a StripByteCounts
// a source without one gains, and the Orientation of the turned copy; and libtiff's tiffinfo and tiffcp
// say nothing about the copy they do not say about the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffbytes.h"
#include "support/tiffdump.h"
#include "support/tool.h"

namespace zot::test {
namespace {

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

struct Field {
  uint16_t type;
  std::vector<uint64_t> values;
};
// A page's fields by tag number, so that they are written in ascending order.
using Fields = std::map<uint16_t, Field>;

// An uncompressed page of one strip with every field a careful writer gives it; rows take out or change
// what their page lacks or says otherwise. StripOffsets and StripByteCounts are filled in by page_file.
Fields plain_page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric) {
  return {
      {254, {kLong, {0}}},         {256, {kLong, {width}}},
      {257, {kLong, {height}}},    {258, {kShort, std::vector<uint64_t>(samples, bits)}},
      {259, {kShort, {1}}},        {262, {kShort, {photometric}}},
      {273, {kLong, {0}}},         {274, {kShort, {1}}},
      {277, {kShort, {samples}}},  {278, {kLong, {height}}},
      {279, {kLong, {0}}},         {282, {kRational, {72, 1}}},
      {283, {kRational, {72, 1}}}, {284, {kShort, {1}}},
      {296, {kShort, {2}}},
  };
}

// The page's file: its strip (rows of a pattern, as many bytes as its size asks) and its fields.
byte_vector page_file(Fields fields) {
  const uint64_t width = fields.at(256).values[0], height = fields.at(257).values[0];
  const uint64_t samples = fields.count(277) ? fields.at(277).values[0] : 1;
  const uint64_t bits = fields.count(258) ? fields.at(258).values[0] : 1;
  byte_vector strip((width * bits * samples + 7) / 8 * height);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 37 + 11);
  TiffBytes t;
  const uint32_t at = t.data(strip);
  fields.at(273).values = {at};
  if (fields.count(279)) fields.at(279).values = {strip.size()};
  t.ifd();
  for (const auto& [tag, f] : fields) t.entry(tag, f.type, f.values);
  return t.bytes();
}

struct Page {
  const char* name;
  byte_vector file;  // empty: made by tools below
};

std::vector<Page> hand_made_pages() {
  auto with = [](Fields f, std::initializer_list<std::pair<uint16_t, Field>> changes,
                 std::initializer_list<uint16_t> removed = {}) {
    for (const auto& [tag, field] : changes) f[tag] = field;
    for (uint16_t tag : removed) f.erase(tag);
    return page_file(f);
  };
  const Fields rgb = plain_page(12, 7, 8, 3, 2);
  const Fields gray = plain_page(12, 7, 8, 1, 1);
  return {
      {"LogLuv (32845), 3 samples", with(plain_page(12, 7, 8, 3, 32845), {})},
      {"LogL (32844), 1 sample", with(plain_page(12, 7, 8, 1, 32844), {})},
      {"LinearRaw (34892), 3 samples", with(plain_page(12, 7, 8, 3, 34892), {})},
      {"CFA (32803), 1 sample", with(plain_page(12, 7, 8, 1, 32803), {})},
      {"PhotometricInterpretation 7", with(plain_page(12, 7, 8, 1, 7), {})},
      {"transparency mask (4) of 3 samples", with(plain_page(12, 7, 8, 3, 4), {})},
      {"RGB of 4 samples without ExtraSamples", with(plain_page(12, 7, 8, 4, 2), {})},
      {"RGB of 5 samples with one ExtraSamples entry",
       with(plain_page(12, 7, 8, 5, 2), {{338, {kShort, {2}}}})},
      {"BitsPerSample of one value for 3 samples", with(rgb, {{258, {kShort, {8}}}})},
      {"SamplesPerPixel 3 on a gray page of one BitsPerSample value", with(gray, {{277, {kShort, {3}}}})},
      {"no SamplesPerPixel", with(gray, {}, {277})},
      {"no RowsPerStrip", with(gray, {}, {278})},
      {"RowsPerStrip above ImageLength", with(gray, {{278, {kLong, {1000}}}})},
      {"RowsPerStrip 0", with(gray, {{278, {kLong, {0}}}})},
      {"no PhotometricInterpretation (bilevel)", with(plain_page(16, 7, 1, 1, 0), {}, {262})},
      {"YCbCr without YCbCrSubSampling", with(plain_page(12, 8, 8, 3, 6), {})},
      {"SHORT sizes; no NewSubfileType, Orientation or ResolutionUnit",
       with(gray, {{256, {kShort, {12}}}, {257, {kShort, {7}}}, {278, {kShort, {7}}}}, {254, 274, 296})},
      {"no StripByteCounts", with(gray, {}, {279})},
  };
}

// A G3 page by tiffcp whose T4Options tiffset then removes (the field is optional; T4Options 0 is what
// its absence means).
std::optional<byte_vector> g3_without_t4options(const temp_dir& dir) {
  const std::string plain = dir.file("g3-source.tif"), g3 = dir.file("g3.tif");
  if (!write_file_bytes(plain, page_file(plain_page(40, 9, 1, 1, 0))) ||
      run_tool({"tiffcp", "-c", "g3", plain, g3}) != 0 || run_tool({"tiffset", "-u", "292", g3}) != 0)
    return std::nullopt;
  const Dump dump = tiffdump(g3);
  if (dump.directories.size() != 1) return std::nullopt;
  for (const auto& e : dump.directories[0].entries)
    if (e.tag == 292) return std::nullopt;
  return read_file_bytes(g3);
}

std::string text_of(const std::string& path) {
  const auto bytes = read_file_bytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

// What libtiff complains about: tiffinfo -D's error output, then tiffcp's exit status and error output,
// a line each, with the file names taken out.
std::vector<std::string> libtiff_complaints(const temp_dir& dir, const std::string& path) {
  const std::string err = dir.file("err.txt"), out = dir.file("tiffcp-out.tif");
  run("tiffinfo -D '" + path + "' >/dev/null 2>'" + err + "'");
  std::string text = text_of(err);
  const int status = run("tiffcp '" + path + "' '" + out + "' 2>'" + err + "'");
  text += "tiffcp exit " + std::to_string(status) + "\n" + text_of(err);
  for (const std::string& name : {path, out}) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "FILE");
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const DumpEntry* find(const DumpDirectory& d, uint16_t tag) {
  for (const auto& e : d.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::vector<uint64_t> numbers(const std::string& text) {
  std::vector<uint64_t> v;
  std::string t = text;
  for (char& c : t)
    if (c == ',') c = ' ';
  std::istringstream in(t);
  for (uint64_t n; in >> n;) v.push_back(n);
  return v;
}

// Every strip's bytes as the directory places them; a strip without a count is taken as long as
// `lengths` says (the copy's length of it).
std::vector<byte_vector> strips(const byte_vector& file, const DumpDirectory& d,
                                const std::vector<uint64_t>& lengths = {}) {
  std::vector<byte_vector> out;
  const DumpEntry* o = find(d, 273);
  const DumpEntry* c = find(d, 279);
  if (o == nullptr) return out;
  const auto offsets = numbers(o->values);
  const auto counts = c != nullptr ? numbers(c->values) : lengths;
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (offsets[i] + counts[i] > file.size()) return {};
    out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
                     file.begin() + static_cast<std::ptrdiff_t>(offsets[i] + counts[i]));
  }
  return out;
}

TEST(SaveTags, ASavedPageCarriesTheSourcesOwnTags) {
  for (const char* tool : {"tiffdump", "tiffinfo", "tiffcp", "tiffset"}) {
    if (!tool_available(tool)) FAIL() << tool << " missing (scripts/install provides it)";
  }
  temp_dir dir;
  std::vector<Page> pages = hand_made_pages();
  const auto g3 = g3_without_t4options(dir);
  ASSERT_TRUE(g3.has_value()) << "tiffcp or tiffset failed";
  pages.push_back({"G3 without T4Options", *g3});

  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string source = dir.file("source.tif");
    ASSERT_TRUE(write_file_bytes(source, page.file));
    const Dump before = tiffdump(source);
    ASSERT_EQ(before.directories.size(), 1u);
    const DumpDirectory& a = before.directories[0];
    const std::vector<std::string> source_complaints = libtiff_complaints(dir, source);
    for (const uint32_t rotation : {0u, 90u}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation));
      const std::string copy = dir.file("copy.tif");
      {
        Session s;
        ASSERT_EQ(s.open(source), ZOTIF_OK);
        const std::vector<uint32_t> rotations = {rotation};
        ASSERT_EQ(s.save(copy, &rotations), ZOTIF_OK);
      }
      const Dump after = tiffdump(copy);
      ASSERT_EQ(after.directories.size(), 1u);
      const DumpDirectory& b = after.directories[0];
      for (const DumpEntry& e : b.entries) {
        if (e.tag == 273 || e.tag == 279) continue;
        const DumpEntry* own = find(a, e.tag);
        if (e.tag == 274 && rotation == 90) {
          EXPECT_EQ(e.type, kShort);
          EXPECT_EQ(e.values, "6") << "Orientation 1 turned by 90 degrees";
          continue;
        }
        if (own == nullptr) {
          ADD_FAILURE() << "the copy has tag " << e.tag << " the source lacks";
          continue;
        }
        EXPECT_EQ(e.type, own->type) << "tag " << e.tag;
        EXPECT_EQ(e.count, own->count) << "tag " << e.tag;
        EXPECT_EQ(e.values, own->values) << "tag " << e.tag;
      }
      for (const DumpEntry& e : a.entries) {
        EXPECT_NE(find(b, e.tag), nullptr) << "the copy lost tag " << e.tag;
      }
      if (rotation == 90) {
        EXPECT_NE(find(b, 274), nullptr) << "the turned copy says so";
      }
      const DumpEntry* counts = find(b, 279);
      ASSERT_NE(counts, nullptr) << "every strip of the copy has its length";
      const std::vector<byte_vector> copied = strips(*read_file_bytes(copy), b);
      EXPECT_FALSE(copied.empty());
      EXPECT_EQ(copied, strips(page.file, a, numbers(counts->values)));

      // Nothing libtiff says about the copy that it does not say about the source.
      for (const std::string& line : libtiff_complaints(dir, copy)) {
        EXPECT_NE(std::find(source_complaints.begin(), source_complaints.end(), line),
                  source_complaints.end())
            << "libtiff says about the copy only: " << line;
      }
    }
  }
}

}  // namespace
}  // namespace zot::test

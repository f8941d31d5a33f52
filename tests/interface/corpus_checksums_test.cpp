// The exact bytes of the page images of every corpus page, against a committed table: each page is
// rendered at 100 %, fitted into 1000 x 1400, as a 128 x 128 thumbnail and turned by 90 degrees at
// 100 %, and the result code, size and a 64-bit hash of the BMP must stay what the table says.
// Changes meant to speed the page road up must leave every byte where it was; a change meant to alter
// the output is recorded by running this test with ZOT_UPDATE_CHECKSUMS=1, which rewrites the table in
// the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "support/corpus.h"

namespace zot::test {
namespace {

const char* const kTable = ZOT_SOURCE_DIR "/tests/interface/corpus_checksums.txt";

// FNV-1a over the bytes: quick, and any changed byte changes it.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct Render {
  const char* name;
  PageImage (*run)(Session&, uint32_t page);
};

const Render kRenders[] = {
    {"full", [](Session& s, uint32_t page) { return s.zoom(page, 0, 1.0); }},
    {"fit", [](Session& s, uint32_t page) { return s.fit(page, 0, 1000, 1400); }},
    {"thumb", [](Session& s, uint32_t page) { return s.fit(page, 0, 128, 128, CIVREQ_THUMBNAIL); }},
    {"turn", [](Session& s, uint32_t page) { return s.zoom(page, 90, 1.0); }},
};

// One line of the table: file (relative to the corpus), page, render, result, size, hash.
std::string line(const std::string& file, uint32_t page, const char* render, const PageImage& image) {
  std::ostringstream out;
  out << file << ' ' << page << ' ' << render << ' ' << image.result << ' ' << image.bmp.size() << ' '
      << std::hex << (image.bmp.empty() ? 0 : fnv1a(image.bmp));
  return out.str();
}

// The lines of one corpus file: every page (up to 64) in every render; a page that cannot be loaded
// closes the file, which is opened again for the next page.
std::vector<std::string> file_lines(const std::string& path, const std::string& name, uint32_t* images) {
  std::vector<std::string> out;
  Session s;
  const ZOTIFResult opened = s.open(path);
  // The first line: the open's result and the page count.
  out.push_back(name + " 0 open " + std::to_string(opened) + " " + std::to_string(s.page_count()) + " 0");
  if (opened != ZOTIF_OK) return out;
  const uint32_t count = std::min<uint32_t>(s.page_count(), 64);
  for (uint32_t page = 1; page <= count; ++page) {
    for (const Render& r : kRenders) {
      const PageImage image = r.run(s, page);
      out.push_back(line(name, page, r.name, image));
      if (!image.bmp.empty()) ++*images;
      if (image.result != ZOTIF_OK && s.open(path) != ZOTIF_OK) return out;
    }
  }
  return out;
}

// The table's lines grouped by file, in the table's order.
std::map<std::string, std::vector<std::string>> read_table() {
  std::map<std::string, std::vector<std::string>> table;
  std::ifstream in(kTable);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    table[l.substr(0, l.find(' '))].push_back(l);
  }
  return table;
}

TEST(CorpusChecksums, EveryPageImageKeepsItsBytes) {
  const std::vector<std::string> files = corpus_names();
  ASSERT_GT(files.size(), 100u) << "corpus at " << ZOT_CORPUS_DIR;
  if (std::getenv("ZOT_UPDATE_CHECKSUMS") != nullptr) {
    std::ofstream out(kTable);
    out << "# file page render result size fnv1a-64 of the BMP (page 0: open result and page count);"
           " made by corpus_checksums_test.cpp\n";
    uint32_t images = 0;
    for (const std::string& f : files)
      for (const std::string& l : file_lines(corpus_path(f), f, &images)) out << l << '\n';
    ASSERT_TRUE(out.good()) << kTable;
    GTEST_SKIP() << "table rewritten: " << kTable;
  }
  const auto table = read_table();
  ASSERT_FALSE(table.empty()) << "no table at " << kTable;
  uint32_t checked = 0, images = 0;
  std::string differences;
  for (const auto& [name, expected] : table) {
    SCOPED_TRACE(name);
    const std::string path = corpus_path(name);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the table names a file the corpus lacks";
    const std::vector<std::string> got = file_lines(path, name, &images);
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
      const std::string g = i < got.size() ? got[i] : "(none)";
      const std::string e = i < expected.size() ? expected[i] : "(none)";
      if (g != e) differences += "\n  expected " + e + "\n  got      " + g;
    }
    checked += static_cast<uint32_t>(got.size());
  }
  std::printf("corpus checksums: %zu files, %u renders, %u images compared\n", table.size(), checked, images);
  EXPECT_TRUE(differences.empty())
      << "page images differ from the table (ZOT_UPDATE_CHECKSUMS=1 rewrites it):" << differences;
  EXPECT_GT(images, 500u) << "too few page images were compared";
}

}  // namespace
}  // namespace zot::test

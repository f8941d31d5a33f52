// A file written under an open handle, after the handle found its pages: every request, the save
// included, answers what an open of the file as it now is answers, or 10 where the pages the handle found
// changed. Strips cut off under the handle are missing data (9), as for a fresh open; a page written past
// the end the handle knew is seen; a save never writes fewer pages than the file holds and never answers
// another code than the pages' requests do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/session.h"
#include "support/files.h"
#include "support/page_chain.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiff_walker.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::ChainPage;
using test::Session;

// A one-page file whose IFD stands before its strip, the strip coded by tiffcp with `args`; none when
// tiffcp is missing or fails.
std::optional<ChainPage> coded_page(const std::string& dir, uint16_t bits, uint16_t photometric,
                                    const std::vector<std::string>& args) {
  test::tiff_page_spec spec = test::gray_spec(64, 64, bits);
  spec.photometric = photometric;
  const test::byte_vector source =
      test::write_tiff_page(spec, test::cut_into_strips(spec, test::test_rows(spec, 7)));
  const auto fixture = test::make_tiffcp_fixture(dir, source, args);
  if (!fixture || fixture->layout.offsets.size() != 1) return std::nullopt;
  ChainPage page;
  page.width = spec.width;
  page.height = spec.height;
  page.bits = bits;
  page.photometric = photometric;
  page.compression = fixture->layout.page.compression;
  page.strip = test::strip_bytes(fixture->coded, fixture->layout, 0);
  return page;
}

// What the requests of one page answer.
struct Answers {
  ZOTIFResult attributes = ZOTIF_ERROR, full_size = ZOTIF_ERROR, thumbnail = ZOTIF_ERROR, fit = ZOTIF_ERROR;
  bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answers& a) {
  return out << "attributes " << a.attributes << ", 100 % " << a.full_size << ", thumbnail " << a.thumbnail
             << ", fit " << a.fit;
}

Answers answers(Session& s, uint32_t page) {
  Answers a;
  CIVPageAttributes block{};
  a.attributes = s.attributes(page, 0, &block);
  a.full_size = s.zoom(page, 0, 1.0).result;
  a.thumbnail = s.fit(page, 0, 128, 128, CIVREQ_THUMBNAIL).result;
  a.fit = s.fit(page, 0, 40, 30).result;
  return a;
}

uint32_t pages_in(const std::vector<uint8_t>& file) {
  return static_cast<uint32_t>(test::walk_tiff(file).pages.size());
}

std::vector<uint8_t> cut(std::vector<uint8_t> file, std::size_t size) {
  file.resize(size);
  return file;
}

// Five 1 x 1 pages whose last link leads `gap` bytes past the end of the file (0: the link is 0), and
// the same file with a sixth page written where that link leads (with `gap` 0, at the end and linked).
struct FivePages {
  std::vector<uint8_t> before, after;
};
FivePages five_and_a_sixth(uint32_t gap, bool link_ahead) {
  std::vector<uint32_t> ifds;
  FivePages f;
  f.before = test::page_chain(5, {}, 0, &ifds);
  // Ends on a word boundary, where a sixth IFD may start at once.
  if (f.before.size() % 2 != 0) f.before.push_back(0);
  const auto sixth = static_cast<uint32_t>(f.before.size() + gap);
  if (link_ahead) test::set_link(f.before, ifds.back(), sixth);
  f.after = f.before;
  f.after.resize(sixth, 0);
  test::append_page(f.after, {});
  if (!link_ahead) test::set_link(f.after, ifds.back(), sixth);
  return f;
}

TEST(ChangedFile, EveryRequestAnswersAsAnOpenOfTheFileAsItNowIs) {
  if (!test::tool_available("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  const Answers shown{ZOTIF_OK, ZOTIF_OK, ZOTIF_OK, ZOTIF_OK};
  const Answers damaged{ZOTIF_OK, ZOTIF_DAMAGED_DATA, ZOTIF_DAMAGED_DATA, ZOTIF_DAMAGED_DATA};
  const Answers changed{ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT,
                        ZOTIF_UNKNOWN_FORMAT};
  test::temp_dir fixtures;
  struct Coded {
    const char* name;
    std::optional<ChainPage> page;
    // A strip cut inside its data: LZW and CCITT show what the data gives, the others stop.
    Answers cut_inside;
  };
  const Coded coded[] = {
      {"LZW", coded_page(fixtures.path(), 8, 1, {"-c", "lzw"}), shown},
      {"G4", coded_page(fixtures.path(), 1, 0, {"-c", "g4"}), shown},
      {"Deflate", coded_page(fixtures.path(), 8, 1, {"-c", "zip"}), damaged},
      {"PackBits", coded_page(fixtures.path(), 8, 1, {"-c", "packbits"}), damaged},
      {"uncompressed", coded_page(fixtures.path(), 8, 1, {"-c", "none"}), damaged},
  };
  struct Change {
    std::string name;
    std::vector<uint8_t> before;
    // Writes the file under the handles (in place: the handles' descriptors read the new bytes).
    std::function<bool(const std::string& path)> write;
    uint32_t page;         // the page asked for
    Answers expected;      // the handle's answers
    bool as_fresh_open;    // which an open of the file as it now is gives as well
    ZOTIFResult save;      // a save with the page count of the open, under a new name and in place
    ZOTIFResult save_now;  // a save in place with the page count the file now holds
  };
  std::vector<Change> changes;
  const auto writes = [](std::vector<uint8_t> after) {
    return [after](const std::string& path) { return test::write_file(path, after); };
  };
  for (const Coded& c : coded) {
    ASSERT_TRUE(c.page.has_value()) << c.name << ": tiffcp failed";
    std::vector<uint8_t> file = test::chain_header();
    const uint32_t ifd = test::append_page(file, *c.page);
    const std::size_t strip = ifd + test::kChainStripAt;
    // A strip the file does not hold whole is never saved.
    changes.push_back({std::string(c.name) + " page, its strip cut off", file, writes(cut(file, strip)), 1,
                       damaged, true, ZOTIF_DAMAGED_DATA, ZOTIF_DAMAGED_DATA});
    changes.push_back({std::string(c.name) + " page, its strip cut in half", file,
                       writes(cut(file, strip + c.page->strip.size() / 2)), 1, c.cut_inside, true,
                       ZOTIF_DAMAGED_DATA, ZOTIF_DAMAGED_DATA});
  }
  for (const uint32_t gap : {100u, 0u}) {
    const FivePages f = five_and_a_sixth(gap, true);
    changes.push_back({std::string("5 pages, the last linking ") + (gap != 0 ? "100 bytes past" : "to") +
                           " the end; a sixth page written there",
                       f.before, writes(f.after), 6, shown, true, ZOTIF_BAD_PARAMETER, ZOTIF_OK});
  }
  {
    const FivePages f = five_and_a_sixth(0, false);
    changes.push_back({"5 pages; a sixth appended, the last link rewritten to it", f.before, writes(f.after),
                       1, changed, false, ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT});
    const std::string extra = fixtures.file("extra.tif");
    ASSERT_TRUE(test::write_file(extra, test::page_chain(1)));
    changes.push_back({"5 pages; a sixth appended by tiffcp -a", f.before,
                       [extra](const std::string& path) {
                         return test::run_tool({"tiffcp", "-a", extra, path}) == 0;
                       },
                       1, changed, false, ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT});
  }
  {
    std::vector<uint32_t> ifds;
    const std::vector<uint8_t> three = test::page_chain(3, {}, 0, &ifds);
    changes.push_back({"3 pages, the last one's directory cut off", three, writes(cut(three, ifds[2] + 10)),
                       1, changed, false, ZOTIF_UNKNOWN_FORMAT, ZOTIF_UNKNOWN_FORMAT});
  }

  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    test::temp_dir dir;
    const std::string file = dir.file("pages.tif"), fresh_file = dir.file("fresh.tif");
    ASSERT_TRUE(test::write_file(file, change.before));
    // One handle for the pages and a save under a new name, one for the save in place.
    Session s, in_place;
    for (Session* h : {&s, &in_place}) {
      ASSERT_EQ(h->open(file), ZOTIF_OK);
      for (uint32_t page = 1; page <= h->page_count(); ++page) {
        CIVPageAttributes a{};
        ASSERT_EQ(h->attributes(page, 0, &a), ZOTIF_OK);
      }
    }
    const uint32_t opened = s.page_count();
    ASSERT_TRUE(change.write(file));
    const std::vector<uint8_t> after = test::read_file(file);
    ASSERT_TRUE(test::write_file(fresh_file, after));

    const Answers handle = answers(s, change.page);
    EXPECT_EQ(handle, change.expected);
    Session fresh;
    if (change.as_fresh_open) {
      ASSERT_EQ(fresh.open(fresh_file), ZOTIF_OK);
      EXPECT_EQ(handle, answers(fresh, change.page));
    }

    EXPECT_EQ(s.save(dir.file("copy.tif"), nullptr), change.save);
    if (change.as_fresh_open) {
      fresh.request().page_count = opened;
      EXPECT_EQ(fresh.save(dir.file("fresh-copy.tif"), nullptr), change.save);
    }
    EXPECT_EQ(in_place.save("", nullptr), change.save);
    if (change.save != ZOTIF_OK) {
      EXPECT_TRUE(test::read_file(file) == after) << "a refused save changed the file";
    }
    // Asked with the pages the file holds now, a save in place keeps every one of them.
    const uint32_t now = pages_in(after);
    in_place.request().page_count = now;
    EXPECT_EQ(in_place.save("", nullptr), change.save_now);
    EXPECT_EQ(pages_in(test::read_file(file)), now);
  }
}

}  // namespace
}  // namespace zot

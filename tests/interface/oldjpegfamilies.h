// Families of old-style JPEG files held to djpeg: every page of each file on every route, and every page
// of its copies saved at 0 and 90 on every route, with a summary line per family (pages right, refused
// and wrong; the largest copy).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oldjpegoracles.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"

namespace zot::test {

// What a page must show: djpeg's image on every route, or that or 9 where its tags cannot tell where a
// strip's data ends (count 0 beside bytes that are no padding).
enum class PageMust { right, right_or_9 };

// A page of a family's file: the stream whose djpeg image it must show, the difference allowed at its own
// size, and the stream whose page of one whole interchange stream gives the scaled routes' twin (empty:
// the page's own stream).
struct FamilyPage {
  byte_vector source;
  int level = 1;
  PageMust must = PageMust::right;
  byte_vector twin;
};

// A file of a family and its pages to check (1 the first, in order; the file may hold more).
struct FamilyRow {
  std::string name;
  byte_vector file;
  std::vector<FamilyPage> pages;
};

// The difference from djpeg allowed at a page's own size: a level for gray (the inverse DCT's rounding),
// three for YCbCr (a level in each of Y, Cb and Cr carried through the colour conversion).
int level_of(const byte_vector& stream);

// What a check beside the pages' found of a row's copy: a note for the row's line, and what is wrong
// (empty when nothing is).
struct CopyFindings {
  std::string note, faults;
};
// A check beside the pages' of row `row`'s copy saved at `rotation` (the source written at `source`, the
// copy at `copy`).
using CopyCheck = std::function<CopyFindings(size_t row, const std::string& source, uint32_t rotation,
                                             const std::string& copy)>;

// The files of a family's rows, their copies and what they are held to: djpeg's images and the scaled
// routes' twins (turned for the copies saved at 90), each made once for the program.
class OldJPEGFamilies {
 public:
  OldJPEGFamilies() = default;

  const std::optional<Samples>& djpeg(const byte_vector& stream) { return oracles_.djpeg(stream); }
  const temp_dir& dir() const { return dir_; }

  // Every row of the family checked: every page on every route, the save at 0 and at 90, and every page of
  // each copy on every route, as the page must show (a copy's page as djpeg's image turned by the save's
  // rotation, or 9 where the source's page answers 9), the save answering 0 wherever a page reads right,
  // and each copy at most 1.1 times its source and 2 KiB. Prints a line per row and the family's summary;
  // returns what is wrong, empty when nothing is (and when the family has no rows, that it has none).
  std::string check(const std::string& family, const std::vector<FamilyRow>& rows,
                    const CopyCheck& extra = {});

 private:
  // The routes' images of a page of one whole interchange stream of `stream`, saved at `rotation`.
  const std::vector<PageImage>& twin(const byte_vector& stream, uint32_t rotation);

  temp_dir dir_;
  OldJPEGOracles oracles_{dir_.path()};
  std::map<byte_vector, std::vector<PageImage>> turned_twins_;
};

// Whether cjpeg and djpeg are there to make the families' streams and images.
bool have_libjpeg_tools();

// Whether djpeg decodes `stream` (written into `dir`) without a warning, its exit status 0: every restart
// interval ends at its marker with no byte left before it, and no data runs out. A page whose bytes read
// two ways each decode so holds two pictures, and may answer 9.
bool djpeg_decodes_cleanly(const temp_dir& dir, const byte_vector& stream);

// Whether ZOT_LAYOUT_SPACE=full asks for the larger space of layouts (more random fills and sizes), as a
// comparison of builds runs them.
bool full_layout_space();

}  // namespace zot::test

// Every answer a file gives through the exports, for tables that hold one fault to one answer on every
// route: the open and its page count; for each page its attributes and its images at 100 %, fitted, as
// a thumbnail and turned; and the four saves (under a new name and in place, turned and not), each of a
// fresh copy of the file, with what each leaves in its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace zot::test {

struct PageAnswers {
  ZOTIFResult attributes = ZOTIF_ERROR;
  CIVPageAttributes described{};
  struct Image {
    const char* route;
    PageImage image;
  };
  std::vector<Image> images;  // 100 %, fitted, thumbnail, turned by 90
};

struct SaveAnswer {
  const char* route;
  uint32_t rotation;
  bool in_place;
  SavedFile saved;
};

struct FileAnswers {
  ZOTIFResult open = ZOTIF_ERROR;
  uint32_t pages = 0;
  std::vector<PageAnswers> page;  // pages 1, 2, ... when the file opened
  std::vector<SaveAnswer> saves;  // when the file opened
};

FileAnswers every_route(const std::vector<uint8_t>& file);

// What one page answers on every route: its attributes, and the same code from each image (an image
// exactly where it is 0).
struct PageExpected {
  ZOTIFResult attributes;
  ZOTIFResult image;
};

// The answers that differ from those expected, a line each after `name`: the open, the page count, each
// page's routes, and each save's code; a save that answers other than 0 must leave the source as it was
// and no other file, one that answers 0 a copy of every page as the source has it (but its Orientation,
// where it turned the pages, and a length for a strip of count 0), and under a new name the source as it
// was.
std::string unexpected_answers(const std::string& name, const std::vector<uint8_t>& file,
                               const FileAnswers& got, ZOTIFResult open,
                               const std::vector<PageExpected>& pages, ZOTIFResult save);

// Whether page `page` (0 the first) of the file showed at 100 % as libtiff's 8-bit samples of a gray page;
// "" when it did.
std::string libtiff_gray_difference(const std::vector<uint8_t>& file, const FileAnswers& got, uint32_t page);

// Where the page under test stands: alone in its file, or as page 1 or page 2 of two beside a gray page.
enum class Place { alone, first, second };
const char* place_name(Place place);
// The index (0 the first) of the page under test.
inline std::size_t page_at(Place place) {
  return place == Place::second ? 1 : 0;
}

// unexpected_answers() for a file of the page under test at `place`, expected to open: the page answers
// `page`, the gray page beside it answers 0 and shows libtiff's samples, and every save answers `save`.
std::string unexpected_beside_gray(const std::string& name, const std::vector<uint8_t>& file,
                                   const FileAnswers& got, Place place, const PageExpected& page,
                                   ZOTIFResult save);

}  // namespace zot::test

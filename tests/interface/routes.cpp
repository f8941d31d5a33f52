// One open per file for the page routes, and a fresh copy of the file for each save.
#include "routes.h"

#include <sstream>

#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_walker.h"

namespace zot::test {

FileAnswers every_route(const std::vector<uint8_t>& file) {
  FileAnswers got;
  temp_dir dir;
  const std::string path = dir.file("page.tif");
  if (!write_file_bytes(path, file)) return got;
  Session s;
  got.open = s.open(path);
  if (got.open != ZOTIF_OK) return got;
  got.pages = s.page_count();
  for (uint32_t page = 1; page <= got.pages; ++page) {
    PageAnswers a;
    a.attributes = s.attributes(page, 0, &a.described);
    a.images = {{"100 %", s.zoom(page, 0, 1.0)},
                {"fitted 40 x 40", s.fit(page, 0, 40, 40)},
                {"thumbnail 24", s.fit(page, 0, 24, 24, CIVREQ_THUMBNAIL)},
                {"turned, 100 %", s.zoom(page, 90, 1.0)}};
    got.page.push_back(std::move(a));
  }
  for (const bool in_place : {false, true}) {
    for (const uint32_t rotation : {0u, 90u}) {
      const char* route = in_place ? (rotation == 0 ? "save in place, not turned" : "save in place, turned")
                                   : (rotation == 0 ? "save as, not turned" : "save as, turned");
      got.saves.push_back({route, rotation, in_place, save_file(file, rotation, in_place)});
    }
  }
  return got;
}

std::string unexpected_answers(const std::string& name, const std::vector<uint8_t>& file,
                               const FileAnswers& got, ZOTIFResult open,
                               const std::vector<PageExpected>& pages, ZOTIFResult save) {
  std::ostringstream wrong;
  if (got.open != open) wrong << name << " | open: " << got.open << " (expected " << open << ")\n";
  if (got.open != ZOTIF_OK || open != ZOTIF_OK) return wrong.str();
  if (got.pages != pages.size()) wrong << name << " | " << got.pages << " pages\n";
  for (std::size_t i = 0; i < pages.size() && i < got.page.size(); ++i) {
    const std::string page = name + " | page " + std::to_string(i + 1);
    if (got.page[i].attributes != pages[i].attributes)
      wrong << page << " attributes: " << got.page[i].attributes << " (expected " << pages[i].attributes
            << ")\n";
    for (const auto& [route, image] : got.page[i].images) {
      if (image.result != pages[i].image || (image.result == ZOTIF_OK) == image.bmp.empty())
        wrong << page << " " << route << ": " << image.result << (image.bmp.empty() ? "" : " with an image")
              << " (expected " << pages[i].image << ")\n";
    }
  }
  const TiffWalk source = walk_tiff(file);
  for (const auto& [route, rotation, in_place, saved] : got.saves) {
    if (saved.result != save)
      wrong << name << " | " << route << ": " << saved.result << " (expected " << save << ")\n";
    if (saved.result != ZOTIF_OK) {
      if (!saved.source_kept || saved.folder != std::vector<std::string>{"page.tif"})
        wrong << name << " | " << route << ": the source changed or a file was left behind\n";
      continue;
    }
    if (!in_place && !saved.source_kept) wrong << name << " | " << route << ": the source changed\n";
    if (!saved.copy) {
      wrong << name << " | " << route << ": no copy\n";
      continue;
    }
    CopyAllowances allowed;
    allowed.turned = rotation != 0;
    // A strip of count 0 is saved with the length the reader found for it.
    allowed.lengths_found = true;
    for (const std::string& fault : compare_copy(source, walk_tiff(*saved.copy), allowed))
      wrong << name << " | " << route << ": " << fault << "\n";
  }
  return wrong.str();
}

std::string libtiff_gray_difference(const std::vector<uint8_t>& file, const FileAnswers& got, uint32_t page) {
  if (got.page.size() <= page) return "not reached";
  temp_dir dir;
  const std::string path = dir.file("pages.tif");
  if (!write_file_bytes(path, file)) return "not written";
  const auto libtiff = libtiff_samples(dir.path(), path, page);
  const auto ours = got.page[page].images.front().image.rgb();
  if (!libtiff || !ours || libtiff->bits != 8 || libtiff->samples != 1) return "no image to compare";
  std::vector<uint8_t> gray;
  for (const uint8_t v : libtiff->bytes) gray.insert(gray.end(), {v, v, v});
  if (ours->width != libtiff->width || ours->height != libtiff->height || ours->bytes != gray)
    return "differs from libtiff";
  return "";
}

const char* place_name(Place place) {
  switch (place) {
    case Place::alone:
      return "alone";
    case Place::first:
      return "page 1 of 2";
    case Place::second:
      return "page 2 of 2";
  }
  return "";
}

std::string unexpected_beside_gray(const std::string& name, const std::vector<uint8_t>& file,
                                   const FileAnswers& got, Place place, const PageExpected& page,
                                   ZOTIFResult save) {
  const PageExpected gray{ZOTIF_OK, ZOTIF_OK};
  std::vector<PageExpected> pages = {page};
  if (place == Place::first) pages = {page, gray};
  if (place == Place::second) pages = {gray, page};
  std::string wrong = unexpected_answers(name, file, got, ZOTIF_OK, pages, save);
  if (place == Place::alone) return wrong;
  const std::string shown = libtiff_gray_difference(file, got, place == Place::first ? 1 : 0);
  if (!shown.empty()) wrong += name + " | the gray page: " + shown + "\n";
  return wrong;
}

}  // namespace zot::test

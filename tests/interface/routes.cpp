// One open per file for the page routes, and a fresh copy of the file for each save.
#include "routes.h"

#include <sstream>

#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"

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
  got.saves = {{"save as, not turned", save_file(file, 0, false)},
               {"save as, turned", save_file(file, 90, false)},
               {"save in place, not turned", save_file(file, 0, true)},
               {"save in place, turned", save_file(file, 90, true)}};
  return got;
}

std::string unexpected_answers(const std::string& name, const FileAnswers& got, ZOTIFResult open,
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
  for (const auto& [route, saved] : got.saves) {
    if (saved.result != save)
      wrong << name << " | " << route << ": " << saved.result << " (expected " << save << ")\n";
    if (saved.result == ZOTIF_OK && !saved.copy) wrong << name << " | " << route << ": no copy\n";
    if (saved.result != ZOTIF_OK &&
        (!saved.source_kept || saved.folder != std::vector<std::string>{"page.tif"}))
      wrong << name << " | " << route << ": the source changed or a file was left behind\n";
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

}  // namespace zot::test

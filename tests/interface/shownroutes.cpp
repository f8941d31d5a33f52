// The shown routes and their check against an independent decoder's image.
#include "shownroutes.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/rgbrenderings.h"

namespace zot::test {

namespace {

// An A4 sheet on a 300 dpi printer (2480 x 3508 device pixels, a printable area of 2400 x 3400 at
// (40, 54)), the page fitted to the paper.
constexpr CIVPrintGeometry kA4At300{1, 1, 2480, 3508, 2400, 3400, 40, 54, 300, 300, 0};

}  // namespace

const std::vector<ShownRoute> kShownRoutes = {
    {"100 %", [](Session& s, uint32_t page) { return s.zoom(page, 0, 1.0); }, 0, false},
    {"fit", [](Session& s, uint32_t page) { return s.fit(page, 0, 30, 20); }, 0, true},
    {"thumbnail", [](Session& s, uint32_t page) { return s.fit(page, 0, 128, 128, CIVREQ_THUMBNAIL); }, 0,
     true},
    {"turned", [](Session& s, uint32_t page) { return s.zoom(page, 90, 1.0); }, 90, false},
    {"print", [](Session& s, uint32_t page) { return s.print(page, 0, kA4At300); }, 0, true},
};

std::vector<PageImage> shown_on_every_route(const std::string& path, uint32_t page) {
  std::vector<PageImage> images;
  Session s;
  if (s.open(path) != ZOTIF_OK) return images;
  for (const ShownRoute& r : kShownRoutes) images.push_back(r.run(s, page));
  return images;
}

Samples turned(const Samples& in, uint32_t rotation) {
  Samples out = in;
  for (uint32_t turn = 0; turn < rotation / 90; ++turn) {
    const Samples from = out;
    out.width = from.height;
    out.height = from.width;
    for (uint32_t y = 0; y < out.height; ++y) {
      for (uint32_t x = 0; x < out.width; ++x) {
        const size_t source = (size_t{from.height - 1 - x} * from.width + y) * 3;
        std::copy_n(from.bytes.begin() + static_cast<std::ptrdiff_t>(source), 3,
                    out.bytes.begin() + static_cast<std::ptrdiff_t>((size_t{y} * out.width + x) * 3));
      }
    }
  }
  return out;
}

namespace {

// The largest difference between two images of the same size; -1 when there is no image or the sizes
// differ.
int difference(const std::optional<Samples>& image, const std::optional<Samples>& expected) {
  if (!image || !expected || image->width != expected->width || image->height != expected->height) return -1;
  return max_difference(*image, *expected);
}

// The largest difference between two BMP file images of the library; two of the same header and palette
// are compared byte by byte, without reading them into RGB (the print route's are many MB).
int difference(const PageImage& image, const PageImage& expected) {
  const std::vector<uint8_t>& a = image.bmp;
  const std::vector<uint8_t>& b = expected.bmp;
  const size_t pixels = a.size() >= 14 ? (a[10] | a[11] << 8 | a[12] << 16 | size_t{a[13]} << 24) : 0;
  if (a.size() != b.size() || pixels == 0 || pixels > a.size() ||
      !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(pixels), b.begin()))
    return difference(image.rgb(), expected.rgb());
  int worst = 0;
  for (size_t i = pixels; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

}  // namespace

std::vector<RouteCheck> checked_routes(const std::vector<PageImage>& shown, const Samples& oracle,
                                       const std::vector<PageImage>& scaled_twin, int level) {
  std::vector<RouteCheck> checks;
  for (size_t r = 0; r < kShownRoutes.size(); ++r) {
    const ShownRoute& route = kShownRoutes[r];
    RouteCheck check{route.name};
    check.tolerance = route.scaled ? 3 * level : level;
    if (r < shown.size()) {
      check.answer = shown[r].result;
      if (check.answer == ZOTIF_OK) {
        if (!route.scaled)
          check.difference = difference(shown[r].rgb(), turned(oracle, route.turn));
        else if (r < scaled_twin.size() && scaled_twin[r].result == ZOTIF_OK)
          check.difference = difference(shown[r], scaled_twin[r]);
      }
    }
    checks.push_back(check);
  }
  return checks;
}

std::string describe(const std::vector<RouteCheck>& checks) {
  std::ostringstream line;
  for (const RouteCheck& c : checks) {
    line << (&c == &checks.front() ? "" : ", ") << c.route << " " << c.answer;
    if (c.answer == ZOTIF_OK) line << (c.difference < 0 ? " no image" : " d" + std::to_string(c.difference));
  }
  return line.str();
}

}  // namespace zot::test

// The shown routes and their check against an independent decoder's image.
#include "shownroutes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "support/rgbrenderings.h"

namespace zot::test {

namespace {

// An A4 sheet on a 300 dpi printer (2480 x 3508 device pixels, a printable area of 2400 x 3400 at
// (40, 54)), the page fitted to the paper.
constexpr CIVPrintGeometry kA4At300{1, 1, 2480, 3508, 2400, 3400, 40, 54, 300, 300, 0};

// Scaled routes' images against the decoder's, both averaged down to half the smaller size: the pages of
// the old-style JPEG tables that read right give 42 dB or more; a page showing other content, far less.
constexpr double kLeastScaledPsnr = 30.0;

}  // namespace

const std::vector<ShownRoute> kShownRoutes = {
    {"100 %", [](Session& s, uint32_t page, uint32_t extra) { return s.zoom(page, extra, 1.0); }, 0, false},
    {"fit", [](Session& s, uint32_t page, uint32_t extra) { return s.fit(page, extra, 30, 20); }, 0, true},
    {"thumbnail",
     [](Session& s, uint32_t page, uint32_t extra) { return s.fit(page, extra, 128, 128, CIVREQ_THUMBNAIL); },
     0, true},
    {"turned",
     [](Session& s, uint32_t page, uint32_t extra) { return s.zoom(page, (90 + extra) % 360, 1.0); }, 90,
     false},
    {"print", [](Session& s, uint32_t page, uint32_t extra) { return s.print(page, extra, kA4At300); }, 0,
     true},
};

namespace {

RouteObserver* observer = nullptr;

}  // namespace

void observe_routes(RouteObserver* to) {
  observer = to;
}

std::vector<PageImage> shown_on_every_route(const std::string& path, uint32_t page, uint32_t extra) {
  std::vector<PageImage> images;
  Session s;
  if (s.open(path) == ZOTIF_OK)
    for (const ShownRoute& r : kShownRoutes) images.push_back(r.run(s, page, extra));
  if (observer != nullptr) observer->shown(path, page, images);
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

// `image` scaled to `width` x `height` by averaging the area each output pixel covers: a reference scaling,
// apart from the library's own, of an independent decoder's image.
Samples area_scaled(const Samples& image, uint32_t width, uint32_t height) {
  Samples out = image;
  out.width = width;
  out.height = height;
  out.bytes.assign(size_t{width} * height * 3, 0);
  const double sx = static_cast<double>(image.width) / width, sy = static_cast<double>(image.height) / height;
  for (uint32_t y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (uint32_t x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[3] = {0, 0, 0}, area = 0;
      for (auto v = static_cast<uint32_t>(y0); v < image.height && v < y1; ++v) {
        const double h = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        for (auto u = static_cast<uint32_t>(x0); u < image.width && u < x1; ++u) {
          const double w = (std::min<double>(u + 1, x1) - std::max<double>(u, x0)) * h;
          const uint8_t* p = &image.bytes[(size_t{v} * image.width + u) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
          area += w;
        }
      }
      for (int c = 0; c < 3; ++c)
        out.bytes[(size_t{y} * width + x) * 3 + c] = static_cast<uint8_t>(std::lround(sum[c] / area));
    }
  }
  return out;
}

}  // namespace

double scaled_psnr(const PageImage& shown, const Samples& oracle) {
  // The route's whole image is the page's (the print route's, placed on the sheet, at the size it is
  // printed from). Both are brought to half the smaller one's size, so that the library's interpolation
  // (of fine detail, or of an enlarged page) averages out instead of being held to another one, while a
  // picture of other content does not.
  const std::optional<Samples> image = shown.rgb();
  if (!image) return 0;
  const uint32_t width = std::max(1u, std::min(image->width, oracle.width) / 2);
  const uint32_t height = std::max(1u, std::min(image->height, oracle.height) / 2);
  return psnr(area_scaled(*image, width, height), area_scaled(oracle, width, height));
}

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
        // The twin is the library's own reading too: a scaled image is held to the decoder's as well.
        if (route.scaled && check.difference >= 0 && scaled_psnr(shown[r], oracle) < kLeastScaledPsnr)
          check.difference = 255;
      }
    }
    checks.push_back(check);
  }
  if (observer != nullptr) observer->checked(shown, oracle, scaled_twin, level);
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

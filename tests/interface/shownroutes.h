// The routes a page is shown on (100 %, fitted into a box, a 128 x 128 thumbnail, turned by 90 at
// 100 %, printed on A4 at 300 dpi) and the check of their images against an independent decoder's image
// of the page: the routes at the page's own size against it directly, the scaled ones against the same
// routes' images of a page whose own image is held to that decoder (the same picture stored another way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"
#include "support/libtiffdecode.h"

namespace zot::test {

struct ShownRoute {
  const char* name;
  // The route's image of `page` turned by `extra` degrees clockwise more than the route's own turn.
  PageImage (*run)(Session&, uint32_t page, uint32_t extra);
  uint32_t turn;  // clockwise, of the page's own image; scaled routes 0
  bool scaled;
};

extern const std::vector<ShownRoute> kShownRoutes;

// Every route's image of page `page` (1 the first) of the file at `path`, in the order of kShownRoutes,
// each turned by `extra` degrees more than the route's own turn (a page so turned shows as the page of a
// copy saved turned by `extra`); none when the file does not open.
std::vector<PageImage> shown_on_every_route(const std::string& path, uint32_t page = 1, uint32_t extra = 0);

// An 8-bit RGB image turned clockwise by a multiple of 90 degrees.
Samples turned(const Samples& in, uint32_t rotation);

// What one route showed against what it should: its answer and, where that is 0 and the image has the
// size expected, the largest difference from the expected image; -1 when there is no image of that size.
struct RouteCheck {
  const char* route;
  ZOTIFResult answer = ZOTIF_ERROR;
  int difference = -1;
  int tolerance = 0;
  bool right() const { return answer == ZOTIF_OK && difference >= 0 && difference <= tolerance; }
};

// The images of a page on every route (kShownRoutes' order) against `oracle`, an independent decoder's
// 8-bit RGB image of the page (gray repeated in the three channels), at the page's own size and turned,
// and against `scaled_twin`, the images of the same picture stored as another page whose own routes at
// its size are held to `oracle` (by this function) on the scaled routes; each scaled image is held to
// `oracle` as well, near it in scaled_psnr, so that a twin read wrong like the page cannot pass it. `level`
// is the difference allowed at the page's own size, so the two pages may differ by twice that; the scaled
// routes allow three times `level`, as cubic enlargement carries a sample's difference into its neighbours
// and overshoots it (YCbCr pages 2 levels apart at 100 % were 6 apart printed on A4).
std::vector<RouteCheck> checked_routes(const std::vector<PageImage>& shown, const Samples& oracle,
                                       const std::vector<PageImage>& scaled_twin, int level);

// How near a scaled route's image of a page is to `oracle`, in dB, both averaged down to half the smaller
// one's size (0 when there is no image).
double scaled_psnr(const PageImage& shown, const Samples& oracle);

// The checks as one line: each route's answer and difference ("100 % 0 d1, fit 0 d0, ...").
std::string describe(const std::vector<RouteCheck>& checks);

// Told of the routes' work (none unless set): every page of a file shown on every route, with the images,
// and every check of such images against an independent decoder's image. The record ZOT_LAYOUT_DUMP asks
// for is one (oldjpegoracles.cpp): it keeps the files and their oracles for zot_layout_check.
class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void shown(const std::string& path, uint32_t page, const std::vector<PageImage>& images) = 0;
  virtual void checked(const std::vector<PageImage>& shown, const Samples& oracle,
                       const std::vector<PageImage>& scaled_twin, int level) = 0;
};
void observe_routes(RouteObserver* observer);

}  // namespace zot::test

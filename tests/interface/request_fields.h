// The record fields a caller of the exports sets for each kind of request, shared by the tests' Session
// (linked with the library) and the route digest (which loads a build of the library at run time), so
// that both ask for pages in the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zot_interface.h"

namespace zot::test {

inline void copy_path(char (&to)[260], const std::string& from) {
  std::memset(to, 0, sizeof to);
  std::strncpy(to, from.c_str(), sizeof to - 1);
}

// A page image request of `kind` for `page` turned by `rotation`, with no print geometry, zoom or box:
// the caller sets the one it asks for.
inline void prepare_image_request(CIVRequest& r, uint32_t kind, uint32_t page, uint32_t rotation) {
  r.kind = kind;
  r.attributes.page = page;
  r.attributes.rotation = rotation;
  r.use_geometry = 0;
  r.geometry = CIVPrintGeometry{};
  r.size_mode = 0;
  r.scale = 1.0;
  r.box_width = r.box_height = 0;
}

}  // namespace zot::test

// A caller of the exported interface for tests: one context and one request record, as a viewer's worker
// keeps them, with the calls a viewer makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/libtiffdecode.h"
#include "zot_interface.h"

namespace zot::test {

// The library's seven exports as a table of their functions: Session and save_file() call the library
// through it, so that the same code drives the library linked into a program or a build of it loaded by
// path.
struct Exports {
  decltype(&ZOTIFThreadFileOpen) open = nullptr;
  decltype(&ZOTIFThreadFileSave) save = nullptr;
  decltype(&ZOTIFThreadFileClose) close = nullptr;
  decltype(&ZOTIFThreadGetAtt) attributes = nullptr;
  decltype(&ZOTIFThreadCreateImage) create_image = nullptr;
  decltype(&ZOTIFThreadDeleteZOTBytes) delete_bytes = nullptr;
  decltype(&LZOTStatusCode) status_code = nullptr;
};

// The table this program calls, defined by each program: the linked library's in test_interface
// (helper/linked_exports.cpp), the build loaded by path in zot_layout_check.
const Exports& program_exports();

// What a page image request gave back.
struct PageImage {
  ZOTIFResult result = ZOTIF_ERROR;
  std::vector<uint8_t> bmp;
  uint32_t image_width = 0, image_height = 0, image_x = 0, image_y = 0;
  // The BMP as 8-bit RGB rows; none when it is no BMP the reader understands.
  std::optional<Samples> rgb() const { return bmp_rgb(bmp); }
  // The BMP's pixel size and bits per pixel as its header states them; zeros when it is no BMP.
  struct Size {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
    bool operator==(const Size&) const = default;
  };
  Size bmp_size() const;
};

class Session {
 public:
  Session();
  // Closes the file when one is still open.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ZOTIFResult open(const std::string& path);
  ZOTIFResult close();
  ZOTIFResult attributes(uint32_t page, uint32_t rotation, CIVPageAttributes* out);
  // Fit into a box (0 x 0 keeps the page's size) or, with `scale` given, a zoom factor.
  PageImage fit(uint32_t page, uint32_t rotation, uint32_t box_width, uint32_t box_height, uint32_t kind = 5);
  PageImage zoom(uint32_t page, uint32_t rotation, double scale);
  PageImage print(uint32_t page, uint32_t rotation, const CIVPrintGeometry& geometry);
  // Saves with the given rotations (none: each page as it is); the destination "" saves in place.
  ZOTIFResult save(const std::string& destination, const std::vector<uint32_t>* rotations);

  uint32_t page_count() const { return request_.page_count; }
  ZOTIFThreadContext& context() { return context_; }
  CIVRequest& request() { return request_; }
  // Runs the image export on the record as it is set up.
  PageImage image();

 private:
  void prepare(uint32_t kind, uint32_t page, uint32_t rotation);

  ZOTIFThreadContext context_{};
  CIVRequest request_{};
  std::string path_;
};

// A file saved the way the save tables do it: written into a folder of its own, opened, and saved with
// every page turned by `rotation`; at 0 under a new name, otherwise in place.
struct SavedFile {
  ZOTIFResult result = ZOTIF_ERROR;
  bool source_kept = false;                  // the source afterwards holds the bytes it was given
  std::optional<std::vector<uint8_t>> copy;  // the saved file's bytes (the source's, in place)
  std::vector<std::string> folder;           // the names in the folder afterwards, sorted
};
SavedFile save_file(const std::vector<uint8_t>& file, uint32_t rotation);
// The same with the save in place or under a new name, whatever the rotation.
SavedFile save_file(const std::vector<uint8_t>& file, uint32_t rotation, bool in_place);

// Told of every save_file() once it is done (none unless set): the layout record that ZOT_LAYOUT_DUMP asks
// for notes which copy is whose.
using SaveObserver = void (*)(const std::vector<uint8_t>& source, uint32_t rotation, const SavedFile& saved);
void observe_saves(SaveObserver observer);

}  // namespace zot::test

// The test caller's calls: the record fields each kind of request sets, then the export.
#include "session.h"

#include <algorithm>
#include <filesystem>

#include "request_fields.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zot::test {

namespace {

// One slot for the whole program: a later observe_saves replaces the earlier observer, and a null
// one ends the calls.
SaveObserver save_observer = nullptr;

}  // namespace

void observe_saves(SaveObserver observer) {
  save_observer = observer;
}

PageImage::Size PageImage::bmp_size() const {
  // The last field read, bits per pixel, ends at byte 29, so 30 bytes are enough for every read
  // below.
  if (bmp.size() < 30 || bmp[0] != 'B' || bmp[1] != 'M') return {};
  auto i32 = [&](std::size_t at) {
    return static_cast<int32_t>(uint32_t{bmp[at]} | uint32_t{bmp[at + 1]} << 8 | uint32_t{bmp[at + 2]} << 16 |
                                uint32_t{bmp[at + 3]} << 24);
  };
  // A negative height marks rows stored top to bottom.
  const int64_t width = i32(18), height = i32(22);
  // Held in 64 bits, the lowest 32-bit value can be negated without overflow: -2147483648 becomes
  // 2147483648, which fits uint32_t.
  return {static_cast<uint32_t>(width < 0 ? -width : width),
          static_cast<uint32_t>(height < 0 ? -height : height),
          static_cast<uint16_t>(bmp[28] | bmp[29] << 8)};
}

Session::Session() {
  // The context points into this very object, so a copied Session would still use the first one's
  // record; copying is deleted for that.
  context_.request = &request_;
}

Session::~Session() {
  if (context_.storage != nullptr) program_exports().close(&context_);
  // image() frees the buffer only on ZOTIF_OK, so one that came with another result is still held
  // here.
  if (request_.image_bytes != nullptr) program_exports().delete_bytes(&request_.image_bytes);
}

ZOTIFResult Session::open(const std::string& path) {
  path_ = path;
  request_.kind = CIVREQ_OPEN;
  copy_path(request_.source_path, path);
  return program_exports().open(&context_);
}

ZOTIFResult Session::close() {
  request_.kind = CIVREQ_CLOSE;
  return program_exports().close(&context_);
}

ZOTIFResult Session::attributes(uint32_t page, uint32_t rotation, CIVPageAttributes* out) {
  request_.kind = CIVREQ_ATTRIBUTES;
  request_.request_id += 1;
  request_.attributes.page = page;
  request_.attributes.rotation = rotation;
  ZOTIFResult r = program_exports().attributes(&context_);
  // The record is copied out whatever the result, so a caller has to look at the result before
  // using it.
  if (out != nullptr) *out = request_.attributes;
  return r;
}

void Session::prepare(uint32_t kind, uint32_t page, uint32_t rotation) {
  prepare_image_request(request_, kind, page, rotation);
}

PageImage Session::image() {
  PageImage out;
  // Cleared first, so that a pointer found after the call was set by that call and not by an
  // earlier one.
  request_.image_bytes = nullptr;
  out.result = program_exports().create_image(&context_);
  if (out.result == ZOTIF_OK && request_.image_bytes != nullptr) {
    // The bytes are copied before the library frees its buffer, so the PageImage stays valid after
    // later requests.
    out.bmp.assign(request_.image_bytes, request_.image_bytes + request_.image_size);
    program_exports().delete_bytes(&request_.image_bytes);
  }
  out.image_width = request_.image_width;
  out.image_height = request_.image_height;
  out.image_x = request_.image_x;
  out.image_y = request_.image_y;
  return out;
}

PageImage Session::fit(uint32_t page, uint32_t rotation, uint32_t box_width, uint32_t box_height,
                       uint32_t kind) {
  prepare(kind, page, rotation);
  request_.box_width = box_width;
  request_.box_height = box_height;
  return image();
}

PageImage Session::zoom(uint32_t page, uint32_t rotation, double scale) {
  prepare(CIVREQ_PAGE_IMAGE, page, rotation);
  request_.size_mode = 1;
  request_.scale = scale;
  return image();
}

PageImage Session::print(uint32_t page, uint32_t rotation, const CIVPrintGeometry& geometry) {
  prepare(CIVREQ_PAGE_IMAGE, page, rotation);
  request_.use_geometry = 1;
  request_.geometry = geometry;
  return image();
}

ZOTIFResult Session::save(const std::string& destination, const std::vector<uint32_t>* rotations) {
  request_.kind = CIVREQ_SAVE;
  copy_path(request_.source_path, path_);
  copy_path(request_.destination_path, destination.empty() ? path_ : destination);
  std::vector<uint32_t> copy = rotations != nullptr ? *rotations : std::vector<uint32_t>{};
  // The record borrows the local copy's data, which lasts only until this method returns; the
  // pointer is therefore reset right after the export.
  request_.rotations = rotations != nullptr ? copy.data() : nullptr;
  if (rotations != nullptr) request_.page_count = static_cast<uint32_t>(copy.size());
  ZOTIFResult r = program_exports().save(&context_);
  request_.rotations = nullptr;
  // Later saves take the new file as their source: after saving a.tif to b.tif, the destination ""
  // writes b.tif.
  if (r == ZOTIF_OK && !destination.empty()) path_ = destination;
  return r;
}

SavedFile save_file(const std::vector<uint8_t>& file, uint32_t rotation) {
  return save_file(file, rotation, rotation != 0);
}

SavedFile save_file(const std::vector<uint8_t>& file, uint32_t rotation, bool in_place) {
  SavedFile saved;
  temp_dir work;
  const std::string path = work.file("page.tif"), copy_path = in_place ? path : work.file("copy.tif");
  if (!write_file_bytes(path, file)) return saved;
  {
    // The inner block ends the session, closing the file, before the folder and its files are read
    // back.
    Session s;
    if (s.open(path) != ZOTIF_OK) return saved;
    // One entry per page, counted by the open just done: three pages at 90 give {90, 90, 90}.
    const std::vector<uint32_t> rotations(s.page_count(), rotation);
    saved.result = s.save(in_place ? "" : copy_path, &rotations);
  }
  saved.source_kept = file_holds(path, file);
  saved.copy = read_file_bytes(copy_path);
  for (const auto& e : std::filesystem::directory_iterator(work.path()))
    saved.folder.push_back(e.path().filename());
  // Directory iteration has no fixed order; sorting lets callers compare the names directly.
  std::sort(saved.folder.begin(), saved.folder.end());
  // Reached after a failed save too, but not when writing or opening the source failed, since
  // those return early.
  if (save_observer != nullptr) save_observer(file, rotation, saved);
  return saved;
}

}  // namespace zot::test

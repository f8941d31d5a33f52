// The save: copy-in, a temporary file in the destination's folder, every page's strips through the TIFF
// writer, the written file checked (no error reported, flushed to the device, readable with every page),
// permissions of the file it replaces, one rename, and the new file opened as the caller's open file.
// Until the rename nothing at the destination is touched, and on any failure the temporary goes.
#include "interface/filesave.h"

#include <errno.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "core/tiff/readtiffcode.h"
#include "core/tiff/writetiffcode.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/openfile.h"
#include "interface/results.h"
#include "platform/mutex.h"
#include "platform/replacementfile.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

namespace {

// Column 0: a page's Orientation; columns 1 to 3: its Orientation after a clockwise turn by 90, 180 and
// 270 degrees. Each row is one cycle of the four turns.
constexpr uint32_t kOrientationAfterTurn[8][4] = {
    {1, 6, 3, 8}, {8, 1, 6, 3}, {3, 8, 1, 6}, {6, 3, 8, 1},
    {2, 7, 4, 5}, {7, 4, 5, 2}, {4, 5, 2, 7}, {5, 2, 7, 4},
};

// What the save copies out of the request.
struct SaveInputs {
  uint32_t page_count = 0;
  char source[sizeof(CIVRequest::source_path)] = {};
  char destination[sizeof(CIVRequest::destination_path)] = {};
  // The rotations, copied: the caller's array may go as soon as the copy-in is done.
  uint32_t* rotations = nullptr;
};

// The pages with their new Orientations into `out`; false after a report, or with *result set for a
// failure that has a code of its own.
bool copy_pages(ZOT_Manager* m, ZOT_FileInputStorage* source, ZOT_WriteTIFFStorage* out, const SaveInputs& in,
                ZOTIFResult* result) {
  for (uint32_t page = 0; page < in.page_count; ++page) {
    source->to_begin();
    ZOT_TIFFFXInfo info(m);
    if (!info.load(source, page)) {
      *result = ZOTIF_UNKNOWN_FORMAT;
      return false;
    }
    ZOT_Vector<ZOT_Engine*> strips = ZOT_ReadTIFFCode(m).engine(source, &info);
    if (strips.empty()) return false;
    ZOT_WriteTIFFCodeOption option(m, info);
    if (in.rotations != nullptr) {
      const uint32_t turned =
          rotated_orientation(static_cast<uint32_t>(info.orientation), in.rotations[page]);
      if (turned == 0) {
        for (ZOT_Engine* strip : strips) strip->release();
        *result = ZOTIF_ERROR;
        return false;
      }
      option.orientation = static_cast<ZOT_TIFFAttributes::Orientation>(turned);
    }
    ZOT_Engine* writer = ZOT_WriteTIFFCode(m).engine(strips, out, &option);
    if (writer == nullptr) return false;
    while (writer->execute()) {
    }
    writer->release();
    if (!m->ok()) return false;
  }
  source->to_begin();
  return true;
}

// The written file opens and holds the pages it should; this reads only the directories.
bool readable(ZOT_Manager* m, const char* path, uint32_t pages) {
  ZOT_FileInputStorage* file = ZOT_FileInputStorage::create(m, path);
  if (file == nullptr) return false;
  bool ok = true;
  {
    ZOT_TIFFFXInfo info(m);
    ok = pages == 0 || (info.load(file, 0u) && info.total_pages() == pages);
  }
  file->release();
  return ok;
}

ZOTIFResult save(ZOTIFThreadContext* context, const SaveInputs& in) {
  ZOT_DefaultManager manager;
  ZOT_FileInputStorage* source = open_context_storage(context, &manager);
  // A file of no pages is no TIFF file: nothing to replace anything with.
  if (source == nullptr || in.page_count == 0) return ZOTIF_ERROR;

  sys::ReplacementFile replacement;
  int error = 0;
  if (!replacement.create(in.destination, &error)) return ZOTIF_ERROR;
  // The open file is recognised by its device and inode, whatever the destination's spelling: saving
  // over it keeps its permissions, like any other file that is replaced.
  sys::FileIdentity open_file;
  const bool in_place = source->identity(&open_file) && replacement.target_exists() &&
                        replacement.target_identity() == open_file;

  ZOTIFResult result = ZOTIF_ERROR;
  bool written = false;
  {
    ZOT_WriteTIFFStorage* out = ZOT_WriteTIFFStorage::create_on_file(&manager, replacement.temp_path());
    if (out != nullptr) {
      written = copy_pages(&manager, source, out, in, &result);
      // Releasing the storage completes the file; its reports land in the manager.
      written = out->release() && written && manager.ok();
    }
  }
  if (!written) {
    if (result == ZOTIF_UNKNOWN_FORMAT) close_storage(source);
    // A write that failed (a full disk among them) answers as the library's status word maps.
    if (result == ZOTIF_ERROR)
      result = failure_result(static_cast<uint32_t>(manager.status().code().value()));
    manager.finish();
    return result;
  }
  if (!replacement.copy_permissions(&error) || !replacement.sync(&error) ||
      !readable(&manager, replacement.temp_path(), in.page_count) || !manager.ok()) {
    manager.finish();
    return ZOTIF_ERROR;
  }
  if (!replacement.commit(&error)) {
    manager.finish();
    // A file another program holds so that it cannot be replaced is the one case with a code of its own.
    return in_place && (error == EBUSY || error == ETXTBSY) ? ZOTIF_SHARING_VIOLATION : ZOTIF_ERROR;
  }
  // The saved file, whatever its name, is now the open file.
  close_storage(source);
  if (!source->open(replacement.target_path())) {
    manager.finish();
    return ZOTIF_ERROR;
  }
  source->stamp_access(static_cast<uint64_t>(std::clock()));
  manager.finish();
  return ZOTIF_OK;
}

}  // namespace

uint32_t rotated_orientation(uint32_t orientation, uint32_t rotation) {
  if (rotation % 90 != 0 || rotation > 270) return 0;
  for (uint32_t row = 0; row < 8; ++row) {
    if (kOrientationAfterTurn[row][0] == orientation) return kOrientationAfterTurn[row][rotation / 90];
  }
  return 0;
}

ZOTIFResult file_save(ZOTIFThreadContext* context) {
  CIVRequest* request = context->request;
  if (request == nullptr) return ZOTIF_ERROR;
  SaveInputs in;
  ZOT_DefaultManager manager;
  {
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    in.page_count = request->page_count;
    std::memcpy(in.source, request->source_path, sizeof in.source);
    std::memcpy(in.destination, request->destination_path, sizeof in.destination);
    if (request->rotations != nullptr && in.page_count > 0) {
      in.rotations = static_cast<uint32_t*>(manager.allocate(sizeof(uint32_t) * std::size_t{in.page_count}));
      if (in.rotations == nullptr) return ZOTIF_ERROR;
      std::memcpy(in.rotations, request->rotations, sizeof(uint32_t) * std::size_t{in.page_count});
    }
  }
  in.source[sizeof in.source - 1] = '\0';
  in.destination[sizeof in.destination - 1] = '\0';
  // An empty destination saves over the source.
  if (in.destination[0] == '\0') std::memcpy(in.destination, in.source, sizeof in.destination);
  ZOTIFResult result = save(context, in);
  manager.deallocate(in.rotations);
  return result;
}

}  // namespace zot

// Opening and closing the caller's file. The storage is created with the opening call's manager and
// freed through the manager of the call that disposes of it: all of them allocate from the one process
// heap, so memory taken by one may go back through another.
#include "interface/openfile.h"

#include <cstring>
#include <ctime>

#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

ZOT_FileInputStorage* context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager) {
  auto* storage = static_cast<ZOT_FileInputStorage*>(context->storage);
  if (storage != nullptr) storage->rebind_manager(manager);
  return storage;
}

ZOT_FileInputStorage* open_context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager) {
  ZOT_FileInputStorage* storage = context_storage(context, manager);
  return storage != nullptr && !storage->is_closed() ? storage : nullptr;
}

bool close_storage(ZOT_FileInputStorage* storage) {
  if (!storage->close()) return false;
  storage->stamp_access(static_cast<uint64_t>(std::clock()));
  return true;
}

void dispose_context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager) {
  ZOT_FileInputStorage* storage = context_storage(context, manager);
  context->storage = nullptr;
  if (storage == nullptr) return;
  if (!storage->is_closed()) close_storage(storage);
  // Nothing of this call depends on it, so the release destroys it at once.
  storage->release();
}

uint32_t count_pages(ZOT_FileInputStorage* storage, ZOT_Manager* manager, bool* beyond) {
  storage->to_begin();
  uint32_t pages = 0;
  {
    ZOT_TIFFFXInfo info(manager);
    if (info.load(storage, 0u)) pages = info.total_pages();
    if (beyond != nullptr) *beyond = pages != 0 && info.pages_beyond_count();
  }
  storage->to_begin();
  return pages;
}

bool path_terminated(const char (&field)[sizeof(CIVRequest::source_path)]) {
  return std::memchr(field, '\0', sizeof field) != nullptr;
}

ZOTIFResult file_open(ZOTIFThreadContext* context) {
  CIVRequest* request = context->request;
  if (request == nullptr) return ZOTIF_ERROR;
  char path[sizeof request->source_path];
  std::memcpy(path, request->source_path, sizeof path);
  if (!path_terminated(path)) return ZOTIF_BAD_PARAMETER;
  ZOT_DefaultManager manager;
  // A later open replaces whatever the word holds; the old storage goes with it.
  dispose_context_storage(context, &manager);
  ZOT_FileInputStorage* storage = ZOT_FileInputStorage::create(&manager, path);
  context->storage = storage;
  if (storage == nullptr || storage->is_closed()) {
    manager.finish();
    return ZOTIF_ERROR;
  }
  const uint32_t pages = count_pages(storage, &manager);
  if (pages == 0) {
    close_storage(storage);
    manager.finish();
    return ZOTIF_UNKNOWN_FORMAT;
  }
  request->page_count = pages;
  manager.finish();
  return ZOTIF_OK;
}

ZOTIFResult file_close(ZOTIFThreadContext* context) {
  auto* storage = static_cast<ZOT_FileInputStorage*>(context->storage);
  if (storage == nullptr) return ZOTIF_ERROR;
  ZOT_DefaultManager manager;
  const bool was_open = !storage->is_closed();
  // A storage left closed by a page that could not be loaded is freed as well, so that a caller that
  // ends with a close never leaves one behind; the answer stays 3 as for a closed file.
  dispose_context_storage(context, &manager);
  manager.finish();
  return was_open ? ZOTIF_OK : ZOTIF_ERROR;
}

}  // namespace zot

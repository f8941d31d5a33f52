// The open file a caller keeps in its context between calls: a file input storage that no single call's
// manager owns. Each call moves it to its own manager on entry; close and a later open free it.
#pragma once

#include "zot_interface.h"

namespace zot {

class ZOT_FileInputStorage;
class ZOT_Manager;

// The context's storage, now reporting to and allocating from `manager`; null when there is none.
ZOT_FileInputStorage* context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager);
// The context's storage when it is there and open (moved to `manager`), else null.
ZOT_FileInputStorage* open_context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager);
// Closes the storage; a successful close advances its access stamp.
bool close_storage(ZOT_FileInputStorage* storage);
// Closes and frees whatever storage the context holds and clears its word.
void dispose_context_storage(ZOTIFThreadContext* context, ZOT_Manager* manager);
// The file's pages counted from its first, at most the library's page cap; 0 when the first page cannot
// be loaded (its directory cannot be read or is not a page in strips; then the file has nothing to
// offer). A first page whose image the library cannot show counts, as such a page anywhere does.
// *beyond, when given, tells whether the chain goes on past the cap. Leaves the storage at its beginning.
uint32_t count_pages(ZOT_FileInputStorage* storage, ZOT_Manager* manager, bool* beyond = nullptr);
// Whether a path field holds its terminating zero within its bytes; one without would be cut to
// another name.
bool path_terminated(const char (&field)[sizeof(CIVRequest::source_path)]);

// The exports of the open file.
ZOTIFResult file_open(ZOTIFThreadContext* context);
ZOTIFResult file_close(ZOTIFThreadContext* context);

}  // namespace zot

// Engine client: request builders, collectors and the worker loop.
#include "engine.h"

#include <cstring>
#include <new>

#include "platform/file_system.h"

namespace zot {

namespace {

// Shared by every engine in the process, so two engines do not hand out the same id until the
// counter wraps.
std::atomic<uint32_t> request_id_counter{0};

constexpr uint32_t kLastRequestId = 10'000'000;

// Exactly the four quarter turns of one circle; 360 is refused, so callers must reduce an angle
// before they pass it.
bool valid_rotation(uint32_t rotation)
{
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// Open, save and close would fall under the default too, but they are queued with requester 0 and
// post no completion.
uint32_t completion_kind(uint32_t request_kind)
{
    switch (request_kind) {
    case CIVREQ_ATTRIBUTES: return IVNOTIFY_ATTRIBUTES;
    case CIVREQ_THUMBNAIL: return IVNOTIFY_THUMBNAIL;
    default: return IVNOTIFY_IMAGE;
    }
}

}  // namespace

// Takes the next id without a lock. When another thread moves the counter first,
// compare_exchange_weak reloads `current` and the loop computes `next` again. Ids start at 1;
// 10,000,000 is followed by 0.
uint32_t CIVEngine::NextRequestId()
{
    uint32_t current = request_id_counter.load();
    uint32_t next;
    do
        next = current >= kLastRequestId ? 0 : current + 1;
    while (!request_id_counter.compare_exchange_weak(current, next));
    return next;
}

// The value is the last id used, not the next: after 41 the next request gets 42.
void CIVEngine::SetRequestIdCounter(uint32_t value)
{
    request_id_counter.store(value);
}

// An incomplete export table counts as none: no worker starts, OpenFile fails and the engine stays
// closed. `queue_` is built from `exports_`, so `exports_` must stay declared before it in the
// class.
CIVEngine::CIVEngine(const CIVExports* exports, CIVCompletionSink* sink)
    : exports_(exports && exports->complete() ? exports : nullptr), sink_(sink), queue_(exports_)
{
    Reset();
    // Started last, when the members the worker uses are built and Reset has run.
    if (exports_ != nullptr)
        worker_ = std::thread([this] { WorkerProc(); });
}

// The order matters: CloseFile waits for the worker to serve the close record, so the worker may
// be stopped only afterwards. The join is needed because destroying a joinable std::thread ends
// the program.
CIVEngine::~CIVEngine()
{
    CloseFile();
    if (worker_.joinable()) {
        queue_.Stop();
        worker_.join();
    }
}

// Returns the caller's side to the closed state and empties the queue. `opened_file_` is left
// alone, since the worker keeps it.
void CIVEngine::Reset()
{
    is_open_ = 0;
    full_path_.clear();
    folder_.clear();
    file_name_.clear();
    page_count_ = 0;
    last_page_ = 0;
    queue_.RemoveAll();
}

// Serves one record at a time until WorkerTake returns null. Every library call for the file is
// made from here, while `opened_file_` follows which file the library has open.
void CIVEngine::WorkerProc()
{
    ZOTIFThreadContext context{&queue_, nullptr, nullptr};
    while (CIVQueuedRequest* request = queue_.WorkerTake()) {
        CIVRequest& rec = request->rec;
        // `kind` is written before the record is queued and never changes; the lock of WorkerTake
        // made it visible here.
        const uint32_t kind = rec.kind;
        context.request = &rec;
        // A kind that no case handles finishes as an error, so its waiter is still released.
        ZOTIFResult status = ZOTIF_ERROR;
        switch (kind) {
        case CIVREQ_OPEN:
            status = exports_->file_open(&context);
            if (status == ZOTIF_OK)
                opened_file_.Take(rec.source_path);
            break;
        case CIVREQ_SAVE:
            status = exports_->file_save(&context);
            // The library reads the saved file from now on.
            if (status == ZOTIF_OK)
                opened_file_.Take(rec.destination_path);
            break;
        case CIVREQ_CLOSE:
            status = exports_->file_close(&context);
            // Forgotten even when the library reports a failed close.
            opened_file_.Forget();
            break;
        case CIVREQ_ATTRIBUTES: status = ServeRead(&context, exports_->get_att); break;
        case CIVREQ_THUMBNAIL:
        case CIVREQ_PAGE_IMAGE: status = ServeRead(&context, exports_->create_image); break;
        default: break;
        }
        // The context outlives the record, so it must not keep pointing to it once WorkerFinish
        // has handed the record over.
        context.request = nullptr;
        uint32_t requester = 0;
        uint32_t request_id = 0;
        // Built before WorkerFinish: afterwards a waiting thread may remove the record. For the
        // same reason requester and id come back as copies and `request` is not used again.
        const uint32_t word = CIVCompletionWord(engine_tag_.load(), completion_kind(kind));
        queue_.WorkerFinish(request, status, &requester, &request_id);
        // Requester 0 marks a record whose caller waits or polls.
        if (requester != 0 && sink_ != nullptr)
            sink_->post(requester, request_id, word);
    }
}

// Checks the file before and after the read, because a change in between would otherwise go
// unnoticed. The second check overrides even a successful status.
ZOTIFResult CIVEngine::ServeRead(ZOTIFThreadContext* context, ZOTIFResult (*read)(ZOTIFThreadContext*))
{
    // Only a file that was written over in place reads as another document: the library reads the
    // opened file through its own descriptor, whatever name that file has now.
    if (!opened_file_.Intact())
        return IVSTATUS_FILE_CHANGED;
    const ZOTIFResult status = read(context);
    if (opened_file_.Intact())
        return status;
    // Written over while the library read it: whatever it made may be of either document.
    CIVRequest& rec = *context->request;
    // Frees what the library made, and the cleared fields below keep a collector from receiving
    // the freed bytes or their size.
    if (rec.image_bytes != nullptr)
        exports_->delete_bytes(&rec.image_bytes);
    rec.image_bytes = nullptr;
    rec.image_size = 0;
    rec.image_x = rec.image_y = rec.image_width = rec.image_height = 0;
    // Page and rotation are the requester's input, not a result of the read, so they survive the
    // clearing and still tell which page failed.
    const uint32_t page = rec.attributes.page;
    const uint32_t rotation = rec.attributes.rotation;
    rec.attributes = CIVPageAttributes{};
    rec.attributes.page = page;
    rec.attributes.rotation = rotation;
    return IVSTATUS_FILE_CHANGED;
}

// Creates a record that the caller owns until it is queued. `notify_thread` 0 asks for no
// completion. Null means out of memory.
CIVQueuedRequest* CIVEngine::NewRequest(uint32_t kind, uint32_t notify_thread)
{
    auto* request = new (std::nothrow) CIVQueuedRequest;
    if (request == nullptr)
        return nullptr;
    CIVRequest& rec = request->rec;
    rec.request_id = NextRequestId();
    rec.notify_thread = notify_thread;
    rec.kind = kind;
    // Copies the terminating zero as well and tests no length, so `full_path_` must be shorter
    // than the field. The record has its own copy, which lets the engine's path change while it is
    // queued.
    std::memcpy(rec.source_path, full_path_.c_str(), full_path_.size() + 1);
    return request;
}

// Without a sink nobody can be told, and the record is then left for a collector that polls.
uint32_t CIVEngine::notify_id() const
{
    return sink_ != nullptr ? sink_->requester_id() : 0;
}

// Page 0 means the page RequestImage was last asked for, or page 1 when there was none since the
// last Reset.
uint32_t CIVEngine::DefaultPage(uint32_t page) const
{
    if (page != 0)
        return page;
    return last_page_ != 0 ? last_page_ : 1;
}

// Changes the three names together, and only when the path could be resolved; on failure the
// earlier ones stay.
ZOTIFResult CIVEngine::SetPath(const char* path)
{
    if (path == nullptr)
        return ZOTIF_BAD_PARAMETER;
    std::string full;
    std::string name;
    const ZOTIFResult result = CIVFullPath(path, &full, &name);
    if (result != ZOTIF_OK)
        return result;
    full_path_ = full;
    file_name_ = name;
    // The folder keeps its trailing separator: "/docs/a.tif" has 11 characters, less 5 for "a.tif"
    // leaves "/docs/".
    folder_ = full.substr(0, full.size() - name.size());
    return ZOTIF_OK;
}

// Blocks until the worker has opened the file. A file already open is closed first, and if that
// fails its status is returned and the new file is not tried.
ZOTIFResult CIVEngine::OpenFile(const char* path, uint32_t tag)
{
    if (path == nullptr)
        return ZOTIF_BAD_PARAMETER;
    if (exports_ == nullptr)
        return ZOTIF_ERROR;
    if (is_open_) {
        const ZOTIFResult closed = CloseFile();
        if (closed != ZOTIF_OK)
            return closed;
    }
    // Must follow CloseFile, whose Reset clears the names, and precede NewRequest, which copies
    // the path into the record.
    ZOTIFResult result = SetPath(path);
    if (result != ZOTIF_OK)
        return result;
    engine_tag_.store(tag);
    CIVQueuedRequest* request = NewRequest(CIVREQ_OPEN, 0);
    if (request == nullptr) {
        Reset();
        return ZOTIF_ERROR;
    }
    queue_.Append(request);
    result = queue_.WaitDone(request);
    // The page count has to be read before Remove deletes the record.
    if (result == ZOTIF_OK) {
        is_open_ = 1;
        page_count_ = request->rec.page_count;
    }
    queue_.Remove(request->rec.request_id, true);
    // A file that did not open must not leave its names behind; `is_open_` is still 0 at this
    // point.
    if (result != ZOTIF_OK) {
        full_path_.clear();
        folder_.clear();
        file_name_.clear();
    }
    return result;
}

// Blocks until the file is saved. Null `rotations` is passed on as null; otherwise it must hold
// `count` entries, or one for each page when `count` is 0.
ZOTIFResult CIVEngine::SaveFile(const uint32_t* rotations, uint32_t count, const char* destination,
                                CIVSourceName source)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    // ">=" leaves room for the terminating zero in the record's field.
    if (destination == nullptr || std::strlen(destination) >= kCIVPathField)
        return ZOTIF_BAD_PARAMETER;
    if (count == 0)
        count = page_count_;
    uint32_t* copy = nullptr;
    if (rotations != nullptr) {
        // The record gets an array of its own. Until it is attached to the record, a failure has
        // to free it here.
        copy = new (std::nothrow) uint32_t[count];
        if (copy == nullptr)
            return ZOTIF_ERROR;
        std::memcpy(copy, rotations, count * sizeof(uint32_t));
    }
    CIVQueuedRequest* request = NewRequest(CIVREQ_SAVE, 0);
    if (request == nullptr) {
        delete[] copy;
        return ZOTIF_ERROR;
    }
    CIVRequest& rec = request->rec;
    rec.rotations = copy;
    rec.page_count = count;
    // Replaces the path that NewRequest has just copied.
    if (source == CIVSourceName::lost)
        rec.source_path[0] = '\0';
    std::memcpy(rec.destination_path, destination, std::strlen(destination) + 1);
    queue_.PushFrontForSave(request);
    const ZOTIFResult result = queue_.WaitDone(request);
    queue_.Remove(rec.request_id, true);
    if (result != ZOTIF_OK)
        return result;
    // The engine's names follow the file, as the worker's `opened_file_` did after the successful
    // save.
    return SetPath(destination);
}

// Drops the waiting records, then has the worker close the file and waits for it. With no file
// open it succeeds at once, so the destructor can call it without a check.
ZOTIFResult CIVEngine::CloseFile()
{
    if (!is_open_)
        return ZOTIF_OK;
    // The worker acknowledges the pause only between records, so nothing is busy while the queue is
    // emptied; completions already posted for the dropped records will find no record (2).
    queue_.Pause();
    queue_.RemoveAll();
    // Needed before the close record is queued: a paused worker would not serve it and WaitDone
    // would not return.
    queue_.Resume();
    CIVQueuedRequest* request = NewRequest(CIVREQ_CLOSE, 0);
    if (request == nullptr) {
        Reset();
        return ZOTIF_ERROR;
    }
    queue_.Append(request);
    const ZOTIFResult result = queue_.WaitDone(request);
    queue_.Remove(request->rec.request_id, true);
    // Runs whatever the library answered, so the engine counts as closed even when `result` is an
    // error.
    Reset();
    return result;
}

// ZOTIF_OK means only that the request was queued, or served when synchronous. Whether the read
// succeeded is learned from CollectAttributes with `*id`.
ZOTIFResult CIVEngine::RequestAttributes(uint32_t* id, uint32_t page, uint32_t rotation, bool synchronous)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    page = DefaultPage(page);
    if (!valid_rotation(rotation))
        return ZOTIF_BAD_PARAMETER;
    CIVQueuedRequest* request = NewRequest(CIVREQ_ATTRIBUTES, synchronous ? 0 : notify_id());
    if (request == nullptr)
        return ZOTIF_ERROR;
    // The record is filled and its id copied out before it is queued, because from then on the
    // worker may use it.
    request->rec.attributes.page = page;
    request->rec.attributes.rotation = rotation;
    *id = request->rec.request_id;
    if (synchronous) {
        queue_.PushFront(request);
        queue_.WaitDone(request);
    } else {
        queue_.Append(request);
    }
    return ZOTIF_OK;
}

// Thumbnails are appended and so wait behind earlier records, while page images go to the front.
// Page 0 is not replaced here, and `last_page_` stays as it is.
ZOTIFResult CIVEngine::RequestThumbnail(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                                        uint32_t rotation)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    if (!valid_rotation(rotation))
        return ZOTIF_BAD_PARAMETER;
    CIVQueuedRequest* request = NewRequest(CIVREQ_THUMBNAIL, notify_id());
    if (request == nullptr)
        return ZOTIF_ERROR;
    CIVRequest& rec = request->rec;
    rec.attributes.page = page;
    rec.attributes.rotation = rotation;
    rec.box_width = box_width;
    rec.box_height = box_height;
    *id = rec.request_id;
    queue_.Append(request);
    return ZOTIF_OK;
}

// Common path of the image requests. `size_mode` 0 goes with a box and 1 with `scale`.
// Delivery::completion posts to the sink, wait blocks, and collect does neither, so its caller
// polls with WaitImage.
ZOTIFResult CIVEngine::RequestImage(uint32_t* id, uint32_t page, uint32_t rotation, const CIVPrintGeometry* geometry,
                                    Delivery delivery, bool purge, uint32_t size_mode, uint32_t box_width,
                                    uint32_t box_height, double scale)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    page = DefaultPage(page);
    // Remembered so that a later request with page 0 means this page.
    last_page_ = page;
    if (!valid_rotation(rotation))
        return ZOTIF_BAD_PARAMETER;
    // Purged before the new record exists, so the purge cannot hit it.
    if (purge)
        queue_.PurgeKind(CIVREQ_PAGE_IMAGE, true);
    CIVQueuedRequest* request = NewRequest(CIVREQ_PAGE_IMAGE, delivery == Delivery::completion ? notify_id() : 0);
    if (request == nullptr)
        return ZOTIF_ERROR;
    CIVRequest& rec = request->rec;
    rec.attributes.page = page;
    rec.attributes.rotation = rotation;
    rec.size_mode = size_mode;
    rec.box_width = box_width;
    rec.box_height = box_height;
    rec.scale = scale;
    if (geometry != nullptr) {
        rec.use_geometry = 1;
        // Copied by value, so the caller's geometry need not outlive the call.
        rec.geometry = *geometry;
    }
    *id = rec.request_id;
    // The newest page image goes first: with pages 5 and 6 asked for while the worker is busy, 6
    // is served before 5.
    queue_.PushFront(request);
    if (delivery == Delivery::wait)
        queue_.WaitDone(request);
    return ZOTIF_OK;
}

ZOTIFResult CIVEngine::RequestImageFit(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                                       uint32_t rotation, const CIVPrintGeometry* geometry, bool synchronous,
                                       bool purge)
{
    return RequestImage(id, page, rotation, geometry, synchronous ? Delivery::wait : Delivery::completion, purge, 0,
                        box_width, box_height, 0.0);
}

ZOTIFResult CIVEngine::QueueImageFit(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                                     uint32_t rotation, const CIVPrintGeometry* geometry)
{
    return RequestImage(id, page, rotation, geometry, Delivery::collect, false, 0, box_width, box_height, 0.0);
}

// ZOTIF_NOT_FINISHED leaves the request in place, so the caller can wait again with the same id.
ZOTIFResult CIVEngine::WaitImage(uint32_t id, int timeout_ms)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    return queue_.WaitDoneFor(id, std::chrono::milliseconds(timeout_ms)) ? ZOTIF_OK : ZOTIF_NOT_FINISHED;
}

ZOTIFResult CIVEngine::RequestImageScale(uint32_t* id, uint32_t page, double scale, uint32_t rotation,
                                         const CIVPrintGeometry* geometry, bool synchronous, bool purge)
{
    return RequestImage(id, page, rotation, geometry, synchronous ? Delivery::wait : Delivery::completion, purge, 1, 0,
                        0, scale);
}

ZOTIFResult CIVEngine::CollectAttributes(uint32_t id, CIVPageAttributes* attributes)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    return queue_.Collect(id, CIVREQ_ATTRIBUTES, [&](CIVRequest& rec) { *attributes = rec.attributes; });
}

// On success the caller owns `*bytes` and frees them with DeleteImageBytes. `bytes` is required;
// the other outputs may be null.
ZOTIFResult CIVEngine::CollectImage(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                                    uint32_t* height, uint32_t kind, uint32_t* size)
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    return queue_.Collect(id, kind, [&](CIVRequest& rec) {
        // The bytes change hands: clearing the field keeps the record's deletion from freeing them.
        *bytes = rec.image_bytes;
        rec.image_bytes = nullptr;
        if (x) *x = rec.image_x;
        if (y) *y = rec.image_y;
        if (width) *width = rec.image_width;
        if (height) *height = rec.image_height;
        if (size) *size = rec.image_size;
    });
}

ZOTIFResult CIVEngine::CollectThumbnail(uint32_t id, ZOTBytes** bytes, uint32_t* size)
{
    return CollectImage(id, bytes, nullptr, nullptr, nullptr, nullptr, CIVREQ_THUMBNAIL, size);
}

ZOTIFResult CIVEngine::CollectPageBytes(uint32_t id, ZOTBytes** bytes)
{
    return CollectImage(id, bytes, nullptr, nullptr, nullptr, nullptr, CIVREQ_PAGE_IMAGE);
}

ZOTIFResult CIVEngine::CollectPageSized(uint32_t id, ZOTBytes** bytes, uint32_t* width, uint32_t* height,
                                        uint32_t* size)
{
    return CollectImage(id, bytes, nullptr, nullptr, width, height, CIVREQ_PAGE_IMAGE, size);
}

ZOTIFResult CIVEngine::CollectPagePlaced(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                                         uint32_t* height, uint32_t* size)
{
    return CollectImage(id, bytes, x, y, width, height, CIVREQ_PAGE_IMAGE, size);
}

ZOTIFResult CIVEngine::GetFileName(std::string* name) const
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    *name = file_name_;
    return ZOTIF_OK;
}

ZOTIFResult CIVEngine::GetFolder(std::string* folder) const
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    *folder = folder_;
    return ZOTIF_OK;
}

ZOTIFResult CIVEngine::GetPageCount(uint32_t* count) const
{
    if (!is_open_)
        return ZOTIF_CANNOT_OPEN;
    *count = page_count_;
    return ZOTIF_OK;
}

// Calls the library directly on the caller's thread, not through the queue, and needs no open
// file, so collected bytes can still be freed after CloseFile.
ZOTIFResult CIVEngine::DeleteImageBytes(ZOTBytes** bytes) const
{
    if (exports_ == nullptr)
        return ZOTIF_ERROR;
    return exports_->delete_bytes(bytes);
}

}  // namespace zot

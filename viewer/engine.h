// The viewer's client of libzot: one open file, its request queue and the worker thread that alone
// calls the library for it. Open, save and close wait; attributes, thumbnails and page images come
// back as completions and are then collected by request id.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/completion_sink.h"
#include "platform/library_binding.h"
#include "platform/opened_file.h"
#include "request_queue.h"
#include "zot_interface.h"

namespace zot {

// Not a library result: the file the engine has open was written over since it was opened or saved,
// so what the library would read from it now is another document's. Every reading request answers it,
// and hands out no image and no attributes.
inline constexpr ZOTIFResult IVSTATUS_FILE_CHANGED = 1303;

// How a save names the open file to the library. `kept`: by the name it was opened (or last saved)
// under, so that a destination of that name is a save in place over it. `lost`: that name now names
// another file or none (the file was deleted or replaced since), so the record carries no source name
// and the library writes the destination as a new file, that name included.
enum class CIVSourceName { kept, lost };

class CIVEngine {
public:
    // `exports` is the bound library (null or incomplete: every request fails with 3 and no worker
    // runs); `sink` receives the completions of asynchronous requests.
    CIVEngine(const CIVExports* exports, CIVCompletionSink* sink);
    virtual ~CIVEngine();
    CIVEngine(const CIVEngine&) = delete;
    CIVEngine& operator=(const CIVEngine&) = delete;

    bool has_library() const { return exports_ != nullptr; }

    ZOTIFResult OpenFile(const char* path, uint32_t tag);
    // `count` 0 saves every page; `rotations` null keeps each page's orientation.
    ZOTIFResult SaveFile(const uint32_t* rotations, uint32_t count, const char* destination,
                         CIVSourceName source = CIVSourceName::kept);
    ZOTIFResult CloseFile();
    ZOTIFResult RequestAttributes(uint32_t* id, uint32_t page, uint32_t rotation, bool synchronous);
    ZOTIFResult RequestThumbnail(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                                 uint32_t rotation);
    ZOTIFResult RequestImageFit(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                                uint32_t rotation, const CIVPrintGeometry* geometry, bool synchronous, bool purge);
    ZOTIFResult RequestImageScale(uint32_t* id, uint32_t page, double scale, uint32_t rotation,
                                  const CIVPrintGeometry* geometry, bool synchronous, bool purge);
    // A page image fitted into the box, queued at the front without waiting and without a
    // completion: its requester waits for it (WaitImage) and collects it by id, and no purge takes
    // it. The print loop renders the next page this way while it draws the current one.
    ZOTIFResult QueueImageFit(uint32_t* id, uint32_t page, uint32_t box_width, uint32_t box_height,
                              uint32_t rotation, const CIVPrintGeometry* geometry);
    // Waits at most `timeout_ms` for request `id`: 0 when it is done (or gone with a close), 1 when
    // it is not done yet, 5 when no file is open.
    ZOTIFResult WaitImage(uint32_t id, int timeout_ms);

    ZOTIFResult CollectAttributes(uint32_t id, CIVPageAttributes* attributes);
    // `size`, when given, receives the byte count the library wrote beside the bytes.
    ZOTIFResult CollectImage(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                             uint32_t* height, uint32_t kind, uint32_t* size = nullptr);
    ZOTIFResult CollectThumbnail(uint32_t id, ZOTBytes** bytes, uint32_t* size = nullptr);
    ZOTIFResult CollectPageBytes(uint32_t id, ZOTBytes** bytes);
    ZOTIFResult CollectPageSized(uint32_t id, ZOTBytes** bytes, uint32_t* width, uint32_t* height,
                                 uint32_t* size = nullptr);
    ZOTIFResult CollectPagePlaced(uint32_t id, ZOTBytes** bytes, uint32_t* x, uint32_t* y, uint32_t* width,
                                  uint32_t* height, uint32_t* size = nullptr);

    ZOTIFResult SetPath(const char* path);
    ZOTIFResult GetFileName(std::string* name) const;
    ZOTIFResult GetFolder(std::string* folder) const;
    ZOTIFResult GetPageCount(uint32_t* count) const;
    ZOTIFResult DeleteImageBytes(ZOTBytes** bytes) const;

    bool is_open() const { return is_open_ != 0; }
    CIVRequestQueue& queue() { return queue_; }
    // The file as it was opened or last saved, taken by the worker right after the library opened or
    // saved it, so that no request can come between.
    CIVOpenedFile& opened_file() { return opened_file_; }

    // Request ids run 1 .. 10 000 000, then 0, 1, ... again; unique among one queue's records.
    static uint32_t NextRequestId();
    static void SetRequestIdCounter(uint32_t value);

protected:
    void Reset();

private:
    CIVQueuedRequest* NewRequest(uint32_t kind, uint32_t notify_thread);
    // How a page image request comes back: waited for here, as a completion, or collected by its
    // requester after WaitImage.
    enum class Delivery { wait, completion, collect };
    ZOTIFResult RequestImage(uint32_t* id, uint32_t page, uint32_t rotation, const CIVPrintGeometry* geometry,
                             Delivery delivery, bool purge, uint32_t size_mode, uint32_t box_width,
                             uint32_t box_height, double scale);
    uint32_t DefaultPage(uint32_t page) const;
    uint32_t notify_id() const;
    void WorkerProc();
    // Serves an attribute, thumbnail or page record through `read`, which reads the open file: not at
    // all when the file's bytes changed before, and without its answer when they changed meanwhile.
    ZOTIFResult ServeRead(ZOTIFThreadContext* context, ZOTIFResult (*read)(ZOTIFThreadContext*));

    const CIVExports* exports_;
    CIVCompletionSink* sink_;
    uint32_t is_open_ = 0;
    std::string full_path_;
    std::string folder_;
    std::string file_name_;
    uint32_t page_count_ = 0;
    CIVRequestQueue queue_;
    std::atomic<uint32_t> engine_tag_{0};
    std::thread worker_;
    uint32_t last_page_ = 0;
    CIVOpenedFile opened_file_;
};

}  // namespace zot

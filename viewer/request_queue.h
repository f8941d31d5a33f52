// The queue of request records between the requesting threads and one engine's worker, with the
// worker's stop, pause and resume signals.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/library_binding.h"
#include "zot_interface.h"

namespace zot {

// A record as the viewer allocates it: the shared CIVRequest and what the viewer keeps beside it.
struct CIVQueuedRequest {
    CIVRequest rec{};
    // Counts the signals a purge gave a record it met busy; nothing waits on them.
    uint32_t cancel_signals = 0;
};

// One lock guards the array, the pending count, the control fields of every queued record (busy,
// done, status, the rotation that a save clears) and the worker signals. The worker never holds it
// while the library runs; the library guards its own copies out of and into the record.
class CIVRequestQueue {
public:
    static constexpr std::size_t kCap = 2000;

    // `exports` frees image bytes of records deleted with bytes still in them; it may be null when no
    // library is bound (no record then ever holds bytes).
    explicit CIVRequestQueue(const CIVExports* exports);
    ~CIVRequestQueue();
    CIVRequestQueue(const CIVRequestQueue&) = delete;
    CIVRequestQueue& operator=(const CIVRequestQueue&) = delete;

    // At the back, after making room under the cap.
    void Append(CIVQueuedRequest* request);
    void PushFront(CIVQueuedRequest* request);
    // At the front; clears the rotation of idle attribute, thumbnail and page records, which the
    // saved file's new orientations make obsolete.
    void PushFrontForSave(CIVQueuedRequest* request);

    // Waits until `request` is done and returns its status.
    ZOTIFResult WaitDone(CIVQueuedRequest* request);
    // Waits at most `timeout` for the record `request_id` to be done: true when it is done or no
    // longer queued (a close removed it), false when the time ran out.
    bool WaitDoneFor(uint32_t request_id, std::chrono::milliseconds timeout);
    // Collects the record `request_id`: 2 when no record has that id, 4 when it is of another kind,
    // 1 when it is not done (it stays); otherwise `copy_out` reads it, it is removed and its status
    // returned.
    ZOTIFResult Collect(uint32_t request_id, uint32_t kind, const std::function<void(CIVRequest&)>& copy_out);
    // Takes the first record with that id out of the queue; deletes it when `free_it`. Returns
    // whether there was one.
    bool Remove(uint32_t request_id, bool free_it);
    // Removes every idle record of `kind` that posts a completion; a busy one stays and gets a cancel
    // signal. Records without a completion stay: their requester collects them by id.
    void PurgeKind(uint32_t kind, bool free_it);
    // Deletes every record; only while the worker is paused or stopped.
    void RemoveAll();

    std::size_t size();
    int pending_count();
    bool contains(uint32_t request_id);

    // Worker side. WorkerTake waits for the next record that is not done, marks it busy and returns
    // it; it answers pause requests in between and returns null on stop.
    CIVQueuedRequest* WorkerTake();
    // Completes a served record; gives back where and what to notify (requester 0: nobody).
    void WorkerFinish(CIVQueuedRequest* request, ZOTIFResult status, uint32_t* requester, uint32_t* request_id);

    // Engine side of the pause protocol: Pause returns once the worker sits between records.
    void Pause();
    void Resume();
    void Stop();

    // Frees a record's rotations copy and its image bytes.
    static void FreeRequestData(CIVRequest& rec, const CIVExports* exports);
    static void Delete(CIVQueuedRequest* request, const CIVExports* exports);

private:
    void add_pending();
    void take_out(std::size_t index, bool free_it);
    void make_room();

    const CIVExports* exports_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<CIVQueuedRequest*> items_;
    int pending_ = 0;
    bool stop_ = false;
    bool pause_ = false;
    bool paused_ack_ = false;
    bool resume_ = false;
    bool worker_paused_ = false;
};

}  // namespace zot

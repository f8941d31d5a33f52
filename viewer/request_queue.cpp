// Request queue: ordering, cap, purge and the worker's waiting.
#include "request_queue.h"

namespace zot {

// Passes requests from the threads that ask to the worker that serves them. WorkerTake marks the
// first unfinished record busy, WorkerFinish stores its status and wakes the waiters, and Collect
// copies the result out and frees the record. A finished record stays in the array until something
// takes it out. One lock guards the array, the flags and pending_, the count of records not yet
// done; add_pending, take_out and make_room expect the caller to hold it.
CIVRequestQueue::CIVRequestQueue(const CIVExports* exports) : exports_(exports) {}

CIVRequestQueue::~CIVRequestQueue()
{
    // Runs without the lock, so the worker and the waiting threads must be finished with the queue
    // by now.
    for (CIVQueuedRequest* request : items_)
        Delete(request, exports_);
}

void CIVRequestQueue::FreeRequestData(CIVRequest& rec, const CIVExports* exports)
{
    // The two buffers are released differently: rotations with delete[], the image bytes through
    // the exported function.
    delete[] rec.rotations;
    rec.rotations = nullptr;
    if (rec.image_bytes != nullptr && exports != nullptr && exports->delete_bytes != nullptr)
        exports->delete_bytes(&rec.image_bytes);
}

void CIVRequestQueue::Delete(CIVQueuedRequest* request, const CIVExports* exports)
{
    FreeRequestData(request->rec, exports);
    delete request;
}

void CIVRequestQueue::add_pending()
{
    ++pending_;
    // The worker and the waiting requesters share this condition, so waking just one thread could
    // pick one that has nothing to do.
    changed_.notify_all();
}

void CIVRequestQueue::take_out(std::size_t index, bool free_it)
{
    CIVQueuedRequest* request = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    // WorkerFinish has already taken finished records off the count.
    if (request->rec.done == 0)
        --pending_;
    // Without free_it the record is left to whoever holds its pointer.
    if (free_it)
        Delete(request, exports_);
}

// Over the cap the oldest asynchronous attribute or thumbnail record that is not being served goes:
// its owner asks again when it needs it. Page records (at the front, the page the user looks at),
// synchronous records (someone waits on them) and open, save and close records are never evicted;
// when nothing can go, the queue grows past the cap.
void CIVRequestQueue::make_room()
{
    if (items_.size() < kCap)
        return;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const CIVRequest& rec = items_[i]->rec;
        if ((rec.kind == CIVREQ_ATTRIBUTES || rec.kind == CIVREQ_THUMBNAIL) && rec.busy == 0 &&
            rec.notify_thread != 0) {
            take_out(i, true);
            return;
        }
    }
}

void CIVRequestQueue::Append(CIVQueuedRequest* request)
{
    std::lock_guard lock(lock_);
    // Room is made before the insertion, so the new record cannot be the one evicted.
    make_room();
    items_.push_back(request);
    add_pending();
}

void CIVRequestQueue::PushFront(CIVQueuedRequest* request)
{
    std::lock_guard lock(lock_);
    // The newest front request is served first: after A and then B, the worker takes B. No room is
    // made here, so the queue may pass its cap.
    items_.insert(items_.begin(), request);
    add_pending();
}

void CIVRequestQueue::PushFrontForSave(CIVQueuedRequest* request)
{
    std::lock_guard lock(lock_);
    items_.insert(items_.begin(), request);
    // The lock is held from the insertion to the end of this loop, so the worker cannot take a
    // record before its rotation is reset. The record being served is left as it is.
    for (CIVQueuedRequest* other : items_) {
        CIVRequest& rec = other->rec;
        if (other != request && rec.busy == 0 &&
            (rec.kind == CIVREQ_ATTRIBUTES || rec.kind == CIVREQ_THUMBNAIL || rec.kind == CIVREQ_PAGE_IMAGE))
            rec.attributes.rotation = 0;
    }
    add_pending();
}

ZOTIFResult CIVRequestQueue::WaitDone(CIVQueuedRequest* request)
{
    std::unique_lock lock(lock_);
    // The record is read through its pointer at every wake, so it must not be freed until this
    // returns.
    changed_.wait(lock, [&] { return request->rec.done != 0; });
    return request->rec.status;
}

bool CIVRequestQueue::WaitDoneFor(uint32_t request_id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(lock_);
    // Looks the id up afresh at each wake, since the record may be freed meanwhile. An id no
    // longer in the array counts as done, so false means the time ran out with the request
    // unfinished.
    return changed_.wait_for(lock, timeout, [&] {
        for (const CIVQueuedRequest* request : items_)
            if (request->rec.request_id == request_id)
                return request->rec.done != 0;
        return true;
    });
}

ZOTIFResult CIVRequestQueue::Collect(uint32_t request_id, uint32_t kind,
                                     const std::function<void(CIVRequest&)>& copy_out)
{
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        CIVRequest& rec = items_[i]->rec;
        if (rec.request_id != request_id)
            continue;
        // A wrong kind or an unfinished request leaves the record in place, so the caller can ask
        // again.
        if (rec.kind != kind)
            return ZOTIF_BAD_PARAMETER;
        if (rec.done == 0)
            return ZOTIF_NOT_FINISHED;
        // Runs under the lock. A buffer the callback wants to keep must be cleared in the record,
        // because take_out frees whatever is still there.
        copy_out(rec);
        const ZOTIFResult status = rec.status;
        take_out(i, true);
        return status;
    }
    return ZOTIF_UNKNOWN_ID;
}

bool CIVRequestQueue::Remove(uint32_t request_id, bool free_it)
{
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->rec.request_id == request_id) {
            take_out(i, free_it);
            return true;
        }
    return false;
}

void CIVRequestQueue::PurgeKind(uint32_t kind, bool free_it)
{
    std::lock_guard lock(lock_);
    // Runs backwards because take_out shifts the later records down: removing index 3 moves 4 to
    // 3, which has already been visited.
    for (std::size_t i = items_.size(); i-- > 0;) {
        CIVQueuedRequest* request = items_[i];
        if (request->rec.kind != kind || request->rec.notify_thread == 0)
            continue;
        if (request->rec.busy != 0)
            ++request->cancel_signals;
        else
            take_out(i, free_it);
    }
}

void CIVRequestQueue::RemoveAll()
{
    std::lock_guard lock(lock_);
    // Busy records are freed too, so the worker must be paused or stopped before this call.
    for (CIVQueuedRequest* request : items_)
        Delete(request, exports_);
    items_.clear();
    pending_ = 0;
}

std::size_t CIVRequestQueue::size()
{
    std::lock_guard lock(lock_);
    return items_.size();
}

int CIVRequestQueue::pending_count()
{
    std::lock_guard lock(lock_);
    return pending_;
}

bool CIVRequestQueue::contains(uint32_t request_id)
{
    std::lock_guard lock(lock_);
    for (CIVQueuedRequest* request : items_)
        if (request->rec.request_id == request_id)
            return true;
    return false;
}

CIVQueuedRequest* CIVRequestQueue::WorkerTake()
{
    std::unique_lock lock(lock_);
    for (;;) {
        if (worker_paused_) {
            // New work does not end a pause; only Stop or Resume does.
            changed_.wait(lock, [&] { return stop_ || resume_; });
            if (stop_) {
                stop_ = false;
                return nullptr;
            }
            resume_ = false;
            worker_paused_ = false;
            continue;
        }
        // Stop before pause before work, as when several are signalled at once.
        changed_.wait(lock, [&] { return stop_ || pause_ || pending_ > 0; });
        if (stop_) {
            stop_ = false;
            return nullptr;
        }
        if (pause_) {
            pause_ = false;
            // Tells Pause that the worker is between requests and holds no record.
            paused_ack_ = true;
            worker_paused_ = true;
            changed_.notify_all();
            continue;
        }
        // Tests done but not busy, which relies on a single worker: a second one could take a
        // record already being served.
        for (CIVQueuedRequest* request : items_)
            if (request->rec.done == 0) {
                request->rec.busy = 1;
                return request;
            }
        // Pending records always exist in the array; a count out of step would otherwise spin here.
        pending_ = 0;
    }
}

void CIVRequestQueue::WorkerFinish(CIVQueuedRequest* request, ZOTIFResult status, uint32_t* requester,
                                   uint32_t* request_id)
{
    // The outputs are copied under the lock, because once done is set and the lock released
    // another thread may collect and free the record.
    std::lock_guard lock(lock_);
    CIVRequest& rec = request->rec;
    rec.busy = 0;
    rec.status = status;
    rec.done = 1;
    *requester = rec.notify_thread;
    *request_id = rec.request_id;
    // Lowered here and not in WorkerTake, so a request being served still counts as pending.
    --pending_;
    changed_.notify_all();
}

void CIVRequestQueue::Pause()
{
    std::unique_lock lock(lock_);
    pause_ = true;
    changed_.notify_all();
    // Waits for the request in progress to finish, and needs a running worker to answer.
    changed_.wait(lock, [&] { return paused_ack_; });
    paused_ack_ = false;
}

void CIVRequestQueue::Resume()
{
    std::lock_guard lock(lock_);
    // Meant to follow a Pause that has returned; the flag stays set until a paused worker clears
    // it.
    resume_ = true;
    changed_.notify_all();
}

void CIVRequestQueue::Stop()
{
    std::lock_guard lock(lock_);
    // Does not wait. The worker sees the flag at its next WorkerTake, which returns null and
    // leaves pending requests in the array.
    stop_ = true;
    changed_.notify_all();
}

}  // namespace zot

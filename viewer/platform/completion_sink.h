// Where a worker sends "request finished": the stand-in for posting a registered thread message to the
// requesting thread. The queue and worker know only this interface, so they run without Qt in tests.
#pragma once

#include <cstdint>

namespace zot {

// The name the completion carried as a registered message; kept for logs and event registration.
inline constexpr const char* kCIVReqFinishedName = "KWELIMAGEVIEWER_WM_USER_REQ_FINISHED";

// Completion kinds in the low 16 bits of the completion word; the engine tag sits in the high 16.
enum : uint32_t { IVNOTIFY_ATTRIBUTES = 0, IVNOTIFY_THUMBNAIL = 1, IVNOTIFY_IMAGE = 2 };

inline uint32_t CIVCompletionWord(uint32_t engine_tag, uint32_t kind)
{
    return ((engine_tag & 0xFFFFu) << 16) | kind;
}

class CIVCompletionSink {
public:
    virtual ~CIVCompletionSink() = default;
    // The receiver id of the calling thread, stored in a record's `notify_thread`; never 0, which
    // means "the requester waits instead".
    virtual uint32_t requester_id() = 0;
    // Delivers (request id, completion word) to the receiver `requester`; called on the worker thread.
    virtual void post(uint32_t requester, uint32_t request_id, uint32_t word) = 0;
};

}  // namespace zot

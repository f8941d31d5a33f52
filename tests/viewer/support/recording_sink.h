// A completion sink that records what workers post, for tests without an event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/completion_sink.h"

namespace zot::test {

// Workers append completions through post() under one mutex, and the test thread sleeps in
// WaitPosted() until enough have arrived, then reads them with posted().
struct Posted {
    uint32_t requester;
    uint32_t request_id;
    uint32_t word;
};

class RecordingSink : public CIVCompletionSink {
public:
    uint32_t requester_id() override { return 7; }
    void post(uint32_t requester, uint32_t request_id, uint32_t word) override
    {
        std::lock_guard lock(mutex_);
        posted_.push_back({requester, request_id, word});
        changed_.notify_all();
    }
    // Counts everything posted since construction, as nothing empties the list: after two posts,
    // waiting for one more takes a count of 3. Returns false on timeout.
    bool WaitPosted(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return posted_.size() >= count; });
    }
    // Returns a copy, so the caller can read it while workers go on posting.
    std::vector<Posted> posted()
    {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
};

}  // namespace zot::test

// Completions as Qt events: each worker posts a CIVReqFinishedEvent to the receiver object of the
// thread that made the request, which Qt then delivers on that thread's event loop.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <map>
#include <mutex>

#include "platform/completion_sink.h"

namespace zot {

class CIVReqFinishedEvent : public QEvent {
public:
    CIVReqFinishedEvent(uint32_t request_id, uint32_t word) : QEvent(type()), request_id_(request_id), word_(word) {}

    static QEvent::Type type();
    uint32_t request_id() const { return request_id_; }
    uint32_t word() const { return word_; }
    uint32_t engine_tag() const { return word_ >> 16; }
    uint32_t kind() const { return word_ & 0xFFFFu; }

private:
    uint32_t request_id_;
    uint32_t word_;
};

// Keeps one receiver per thread under a small id, so that a record's 32-bit `notify_thread` can name it.
class CIVCompletionDispatcher : public CIVCompletionSink {
public:
    static CIVCompletionDispatcher& instance();

    // Makes `receiver` the target of completions for requests made on its thread; returns its id.
    uint32_t register_receiver(QObject* receiver);
    void unregister_receiver(QObject* receiver);

    uint32_t requester_id() override;
    void post(uint32_t requester, uint32_t request_id, uint32_t word) override;

private:
    std::mutex mutex_;
    std::map<uint32_t, QPointer<QObject>> receivers_;
    uint32_t next_id_ = 1;
};

}  // namespace zot

// Qt delivery of worker completions.
#include "platform/completion_dispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace zot {

QEvent::Type CIVReqFinishedEvent::type()
{
    static const QEvent::Type registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

CIVCompletionDispatcher& CIVCompletionDispatcher::instance()
{
    static CIVCompletionDispatcher dispatcher;
    return dispatcher;
}

uint32_t CIVCompletionDispatcher::register_receiver(QObject* receiver)
{
    std::lock_guard lock(mutex_);
    for (auto& [id, object] : receivers_)
        if (object == receiver)
            return id;
    const uint32_t id = next_id_++;
    receivers_[id] = receiver;
    return id;
}

void CIVCompletionDispatcher::unregister_receiver(QObject* receiver)
{
    std::lock_guard lock(mutex_);
    for (auto it = receivers_.begin(); it != receivers_.end(); ++it)
        if (it->second == receiver) {
            receivers_.erase(it);
            return;
        }
}

uint32_t CIVCompletionDispatcher::requester_id()
{
    std::lock_guard lock(mutex_);
    QThread* current = QThread::currentThread();
    for (auto& [id, object] : receivers_)
        if (object && object->thread() == current)
            return id;
    // A thread without a receiver still gets a valid id; its completions are dropped on delivery.
    return UINT32_MAX;
}

void CIVCompletionDispatcher::post(uint32_t requester, uint32_t request_id, uint32_t word)
{
    std::lock_guard lock(mutex_);
    auto it = receivers_.find(requester);
    if (it == receivers_.end() || !it->second)
        return;
    // postEvent takes ownership and never refuses, so there is no retry loop to spin in.
    QCoreApplication::postEvent(it->second, new CIVReqFinishedEvent(request_id, word));
}

}  // namespace zot

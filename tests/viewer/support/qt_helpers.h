// Helpers for the Qt-side tests: a prompter that records and answers, a receiver that hands
// completion events to a document, and waiting with the event loop running.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "image_viewer_doc.h"
#include "platform/completion_dispatcher.h"
#include "platform/prompter.h"

namespace zot::test {

class ScriptedPrompter : public CIVPrompter {
public:
    void Inform(const QString& text) override { shown << text; }
    CIVAnswer AskYesNoCancel(const QString& text) override
    {
        shown << text;
        return answer;
    }
    QStringList shown;
    CIVAnswer answer = CIVAnswer::no;
};

// Receives this thread's completions and hands them to the document, as the application does.
class CompletionReceiver : public QObject {
public:
    CompletionReceiver() { CIVCompletionDispatcher::instance().register_receiver(this); }
    ~CompletionReceiver() override { CIVCompletionDispatcher::instance().unregister_receiver(this); }

    CImageViewerDoc* document = nullptr;

    bool event(QEvent* e) override
    {
        if (e->type() != CIVReqFinishedEvent::type())
            return QObject::event(e);
        auto* finished = static_cast<CIVReqFinishedEvent*>(e);
        if (document)
            document->OnReqFinished(finished->request_id(), finished->word());
        return true;
    }
};

// Runs the event loop for `ms` milliseconds; the loop blocks in between, so the application idles.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 10000)
{
    for (int waited = 0; !done() && waited < timeout_ms; waited += 10)
        spin(10);
    return done();
}

}  // namespace zot::test

// Helpers for the Qt-side tests: a prompter that records and answers, a receiver that hands
// completion events to a document, and waiting with the event loop running.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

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
    CIVAnswer AskYesNo(const QString& text) override
    {
        shown << text;
        return answer == CIVAnswer::yes ? CIVAnswer::yes : CIVAnswer::no;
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

// Runs `inside` on the next modal dialog of class T once it is up, then rejects it unless `inside` ended
// it; `*ran` tells whether it came up within `timeout_ms`. The wait for it never blocks the event loop,
// so a dialog that runs the loop before it shows (a file dialog waiting for its folder's listing) comes up.
// `over`: a modal dialog already up, which the one awaited opens over.
template <class T>
void WhenModalUp(std::function<void(T&)> inside, bool* ran, int timeout_ms = 10000,
                 const QWidget* over = nullptr)
{
    *ran = false;
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, inside, ran, timeout_ms, over] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == over)
            dialog = nullptr;
        if (dialog == nullptr && waited->elapsed() < timeout_ms)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (dialog == nullptr)
            return;
        *ran = true;
        inside(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start(10);
}

// Every visible top-level widget seen while the event loop runs (each pass looks).
class WindowWatch {
public:
    WindowWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    seen << QString::fromLatin1(window->metaObject()->className());
        });
        timer_.start(0);
    }
    QStringList seen;

private:
    QTimer timer_;
};

// An environment variable set while the object lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value) : name_(name) { qputenv(name, value.toLocal8Bit()); }
    ~ScopedEnvironment() { qunsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

}  // namespace zot::test

// Helpers for the Qt-side tests: a prompter that records and answers, a receiver that hands
// completion events to a document, and waiting with the event loop running.
#pragma once

#include <QApplication>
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

// Application start-up, completion routing and idle handling.
#include "image_viewer_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include "main_frame.h"
#include "modal_dialogs.h"
#include "platform/completion_dispatcher.h"
#include "platform/open_timer.h"
#include "platform/printer_device.h"
#include "platform/string_table.h"

namespace zot {

CIVCommandLine CIVCommandLine::Parse(const QStringList& arguments)
{
    CIVCommandLine line;
    for (const QString& argument : arguments) {
        if (argument == u"/p" || argument == u"/P" || argument == u"-p" || argument == u"-P")
            line.print = true;
        else if (line.file.isEmpty())
            line.file = argument;
    }
    return line;
}

CImageViewerApp::CImageViewerApp(const CIVExports* exports, QString library_problem, CIVPrompter* prompter,
                                 CIVProfilePaths paths)
    : exports_(exports), library_problem_(std::move(library_problem)), paths_(std::move(paths)),
      recent_files_(paths_.recent_files), reporter_(prompter), dialogs_(std::make_unique<CIVModalDialogs>(*this))
{
    CIVCompletionDispatcher::instance().register_receiver(this);
    reporter_.after_report = [this] {
        if (IsCommandLinePrint())
            CloseMainWindow();
    };
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CImageViewerApp::OnIdle);
}

CImageViewerApp::~CImageViewerApp()
{
    CIVCompletionDispatcher::instance().unregister_receiver(this);
    frame_.reset();
    document_.reset();
}

void CImageViewerApp::OnIdle()
{
    // Idle means the main loop is about to wait, not a message box's loop.
    if (!reporter_.showing() && QApplication::activeModalWidget() == nullptr)
        reporter_.Reset();
}

bool CImageViewerApp::InitInstance(const QStringList& arguments)
{
    recent_files_.Load();
    reporter_.Reset();
    settings_.Load(paths_.user_settings, paths_.system_settings);

    document_ = std::make_unique<CImageViewerDoc>(exports_, &CIVCompletionDispatcher::instance(), &reporter_,
                                                  settings_);
    frame_ = std::make_unique<CMainFrame>(*this, *document_);
    document_->print_pending = [this] { return IsPrintPending(); };
    connect(document_.get(), &CImageViewerDoc::savedAs, this, &CImageViewerApp::AddRecentFile);
    connect(document_.get(), &CImageViewerDoc::printRequested, this, &CImageViewerApp::OnFilePrint,
            Qt::QueuedConnection);

    if (exports_ == nullptr && reporter_.prompter())
        reporter_.prompter()->Inform(CIVStringTable::Load(1300).arg(library_problem_));

    run_mode_ = IVRUN_NORMAL;
    const CIVCommandLine line = CIVCommandLine::Parse(arguments);
    if (line.print && !line.file.isEmpty()) {
        // The window stays hidden; the first page image starts printing and its end closes it.
        SetPrintPending();
        window_ready_ = true;
        if (!OpenDocumentFile(line.file)) {
            run_mode_ = IVRUN_NORMAL;
            return false;
        }
        for (auto [id, word] : std::exchange(saved_messages_, {}))
            RouteCompletion(id, word);
        return true;
    }
    if (!line.file.isEmpty() && !OpenDocumentFile(line.file))
        document_->OnNewDocument();

    frame_->show();
    frame_->setAcceptDrops(true);
    window_ready_ = true;
    for (auto [id, word] : std::exchange(saved_messages_, {}))
        RouteCompletion(id, word);
    return true;
}

int CImageViewerApp::ExitInstance()
{
    if (document_)
        document_->OnCloseDocument();
    recent_files_.Save();
    return 0;
}

bool CImageViewerApp::OpenDocumentFile(const QString& path)
{
    CIVOpenTimer::Start();
    if (!document_->SaveModified(1020))
        return false;
    if (!document_->OnOpenDocument(path)) {
        recent_files_.Remove(path);
        recent_files_.Save();
        emit recentFilesChanged();
        return false;
    }
    AddRecentFile(document_->path());
    // The views' first update: the page view asks for the first page at the start-up zoom.
    document_->UpdateAllViews(0);
    return true;
}

void CImageViewerApp::AddRecentFile(const QString& path)
{
    recent_files_.Add(path);
    recent_files_.Save();
    emit recentFilesChanged();
}

void CImageViewerApp::OnFilePrint()
{
    if (IsPrintPending())
        SetPrinting();
    if (print_document)
        print_document(*document_);
    else
        dialogs_->Print(frame_.get(), *document_);
    if (IsCommandLinePrint())
        CloseMainWindow();
}

QPrinter& CImageViewerApp::printer()
{
    if (!printer_)
        printer_ = CIVNewPrinter();
    return *printer_;
}

void CImageViewerApp::OnFileOpen()
{
    QString path;
    if (dialogs_->OpenFile(frame_.get(), &path))
        OpenDocumentFile(path);
}

void CImageViewerApp::OnFilePrintSetup()
{
    dialogs_->PrintSetup(frame_.get());
}

void CImageViewerApp::CloseMainWindow()
{
    QTimer::singleShot(0, this, [this] {
        if (frame_)
            frame_->close();
        if (IsCommandLinePrint() && end_run)
            end_run();
    });
}

void CImageViewerApp::RouteCompletion(uint32_t request_id, uint32_t word)
{
    // Only the document's engine (tag 0) reports here; a preview engine has its own receiver.
    if ((word >> 16) != 0 || !document_)
        return;
    emit completionRouted(request_id, word);
    document_->OnReqFinished(request_id, word);
}

bool CImageViewerApp::event(QEvent* event)
{
    if (event->type() == CIVReqFinishedEvent::type()) {
        auto* finished = static_cast<CIVReqFinishedEvent*>(event);
        if (!window_ready_)
            saved_messages_.emplace_back(finished->request_id(), finished->word());
        else
            RouteCompletion(finished->request_id(), finished->word());
        return true;
    }
    return QObject::event(event);
}

}  // namespace zot

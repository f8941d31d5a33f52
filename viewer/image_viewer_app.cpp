// Application start-up, completion routing and idle handling.
#include "image_viewer_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include "main_frame.h"
#include "modal_dialogs.h"
#include "platform/completion_dispatcher.h"
#include "platform/file_system.h"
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
            AfterCommandLineReport();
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

    run_mode_ = IVRUN_NORMAL;
    const CIVCommandLine line = CIVCommandLine::Parse(arguments);
    const bool command_line_print = line.print && !line.file.isEmpty();
    // Nobody may be there to press OK once a command-line print run prints; what keeps it from
    // printing at all is shown in a box as well.
    if (command_line_print)
        reporter_.WriteToStandardError();
    if (exports_ == nullptr && reporter_.prompter())
        reporter_.prompter()->Inform(CIVStringTable::Load(1300).arg(library_problem_));

    if (command_line_print) {
        // The window stays hidden; the first page image starts printing and its end closes it.
        SetPrintPending();
        window_ready_ = true;
        if (!OpenDocumentFile(line.file)) {
            run_mode_ = IVRUN_NORMAL;
            return false;
        }
        // From here on the run goes on by itself: a page that fails is left out and said on standard
        // error only.
        reporter_.StopShowingBoxes();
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
    // A pipe, socket, device or folder is refused before anything else, the open document kept: nothing
    // may wait on such a path, and the library would refuse it too.
    const std::string local = path.toLocal8Bit().toStdString();
    if (CIVFileExists(local) && !CIVIsRegularFile(local)) {
        reporter_.Report(ZOTIF_CANNOT_OPEN);
        UpdateRecentFiles(path, false);
        return false;
    }
    if (!document_->SaveModified(1020))
        return false;
    if (!document_->OnOpenDocument(path)) {
        UpdateRecentFiles(path, false);
        return false;
    }
    UpdateRecentFiles(document_->path(), true);
    // The views' first update: the page view asks for the first page at the start-up zoom.
    document_->UpdateAllViews(0);
    return true;
}

void CImageViewerApp::AddRecentFile(const QString& path)
{
    UpdateRecentFiles(path, true);
}

void CImageViewerApp::UpdateRecentFiles(const QString& path, bool opened)
{
    if (opened)
        recent_files_.Add(path);
    else
        recent_files_.Remove(path);
    recent_files_.Save();
    emit recentFilesChanged();
}

void CImageViewerApp::OnFilePrint()
{
    if (IsCommandLinePrint()) {
        // The first page image starts it, or a failure reported before that; once is enough.
        if (!IsPrintPending())
            return;
        SetPrinting();
    }
    bool printed = false;
    if (!IsCommandLinePrint() || document_->is_open())
        printed = print_document ? print_document(*document_) : dialogs_->Print(frame_.get(), *document_);
    if (IsCommandLinePrint()) {
        run_failed_ = run_failed_ || !printed;
        CloseMainWindow();
    }
}

void CImageViewerApp::AfterCommandLineReport()
{
    run_failed_ = true;
    // A failure before printing began (the first page, its thumbnail or attributes) must not keep the
    // other pages from printing: the run prints what it can, then ends. While printing, the print
    // loop goes on and the run ends with it.
    if (IsPrintPending())
        QTimer::singleShot(0, this, [this] {
            if (IsPrintPending())
                OnFilePrint();
        });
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

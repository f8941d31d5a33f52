// The viewer's application object: start-up (settings, recent files, document and window, command
// line with its print mode), routing of worker completions, and the error reporter.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "image_viewer_doc.h"
#include "platform/library_binding.h"
#include "platform/profile_paths.h"
#include "platform/prompter.h"
#include "recent_file_list.h"
#include "screen_fit.h"
#include "settings.h"
#include "status_reporter.h"

namespace zot {

class CMainFrame;

enum : uint32_t { IVRUN_NORMAL = 0, IVRUN_PRINT_PENDING = 1, IVRUN_PRINTING = 2 };

// The command line: exactly "/p", "/P", "-p" or "-P" asks for printing; the first other argument is
// the file (an absolute path also begins with '/', so nothing else is taken for a flag).
struct CIVCommandLine {
    bool print = false;
    QString file;

    static CIVCommandLine Parse(const QStringList& arguments);
};

class CImageViewerApp : public QObject {
    Q_OBJECT

public:
    // `exports` null: the library could not be bound, and `library_problem` says why.
    CImageViewerApp(const CIVExports* exports, QString library_problem, CIVPrompter* prompter,
                    CIVProfilePaths paths);
    ~CImageViewerApp() override;

    // `arguments` without the program name and without "--lang=" options. False ends the program.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    // The framework's open path (menu, recent list, command line, drop): refuses what is not a regular
    // file, asks about unsaved rotations, opens, keeps the recent list, and asks for the first page image.
    bool OpenDocumentFile(const QString& path);
    // Puts `path` first in the recent-file list (a file opened, or saved under its name) and keeps it.
    void AddRecentFile(const QString& path);
    // ID_FILE_PRINT: moves a pending command-line print to printing, prints, and ends a command-line
    // run when done. A command-line run prints once.
    void OnFilePrint();
    // ID_FILE_OPEN: the Open dialog, then the open path with the chosen file.
    void OnFileOpen();
    // ID_FILE_PRINT_SETUP.
    void OnFilePrintSetup();

    bool IsPrintPending() const { return run_mode_ == IVRUN_PRINT_PENDING; }
    bool IsCommandLinePrint() const { return run_mode_ == IVRUN_PRINT_PENDING || run_mode_ == IVRUN_PRINTING; }
    void SetPrintPending() { run_mode_ = IVRUN_PRINT_PENDING; }
    void SetPrinting() { run_mode_ = IVRUN_PRINTING; }
    uint32_t run_mode() const { return run_mode_; }

    // Prints the document; by default through the dialogs' Print.
    std::function<bool(CImageViewerDoc& document)> print_document;
    // Ends a command-line print run (the hidden window's close does not end the event loop).
    std::function<void()> end_run = [this] { QCoreApplication::exit(exit_code()); };
    // The status a command-line print run ends with: 1 when a page was not printed or an error was
    // reported, else 0.
    int exit_code() const { return run_failed_ ? 1 : 0; }

    // The default printer, made on first use; Print Setup changes it for the rest of the run.
    QPrinter& printer();
    // The print choices: they start off, change only in the Print and Print Setup dialogs and last
    // while the viewer runs.
    uint32_t fit_to_paper = 0;
    uint32_t fit_to_print_area = 0;

    // The bound library (null when it could not be bound).
    const CIVExports* exports() const { return exports_; }
    CIVSettings& settings() { return settings_; }
    CIVRecentFileList& recent_files() { return recent_files_; }
    CIVStatusReporter& reporter() { return reporter_; }
    CImageViewerDoc* document() { return document_.get(); }
    CMainFrame* main_frame() { return frame_.get(); }
    // The dialogs the commands open; replaceable (the full dialogs, or a test's).
    CIVDialogs& dialogs() { return *dialogs_; }
    void set_dialogs(std::unique_ptr<CIVDialogs> dialogs) { dialogs_ = std::move(dialogs); }
    const CIVProfilePaths& paths() const { return paths_; }

signals:
    void recentFilesChanged();
    // A completion of the document's engine went to the document.
    void completionRouted(uint32_t request_id, uint32_t word);

protected:
    bool event(QEvent* event) override;

private:
    void RouteCompletion(uint32_t request_id, uint32_t word);
    // Puts a path just opened at the top of the recent list, or takes one that failed off it.
    void UpdateRecentFiles(const QString& path, bool opened);
    void AfterCommandLineReport();
    void CloseMainWindow();
    void OnIdle();

    const CIVExports* exports_;
    QString library_problem_;
    // Every window and dialog the viewer shows lies whole on the screen.
    CIVScreenKeeper screen_keeper_;
    CIVProfilePaths paths_;
    CIVSettings settings_;
    CIVRecentFileList recent_files_;
    CIVStatusReporter reporter_;
    std::unique_ptr<CIVDialogs> dialogs_;
    std::unique_ptr<CImageViewerDoc> document_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<QPrinter> printer_;
    uint32_t run_mode_ = IVRUN_NORMAL;
    bool run_failed_ = false;
    bool window_ready_ = false;
    // Completions that arrived before the window was ready, delivered once right after it is.
    std::vector<std::pair<uint32_t, uint32_t>> saved_messages_;
};

}  // namespace zot

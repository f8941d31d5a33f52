// Takes the documentation's picture of printing: the viewer's window with a long document, and in
// front of it the Printing dialog with the page being printed, grabbed from the screen to OUT.png;
// then presses Cancel and says how many pages the PDF holds.
// Usage: quillon_printing_shots OUT.png en|ja DOCUMENT.tif OUT.pdf   (under Xvfb; the settings are the
// user's, as quillon's)
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "dialog_parts.h"
#include "image_viewer_app.h"
#include "main_frame.h"
#include "page_printer.h"
#include "platform/library_binding.h"
#include "platform/printer_device.h"
#include "platform/string_table.h"
#include "printing_dlg.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.png en|ja DOCUMENT.tif OUT.pdf\n", argv[0]);
        return 2;
    }
    using namespace zot;
    const QString shot = QString::fromLocal8Bit(argv[1]);
    CIVStringTable::SetLanguage(std::string(argv[2]) == "ja" ? CIVLanguage::japanese : CIVLanguage::english);
    CIVStringTable::InstallFrameworkTexts();
    std::string problem;
    const CIVExports* exports = CIVLibraryExports(&problem);
    if (exports == nullptr) {
        std::fprintf(stderr, "no library: %s\n", problem.c_str());
        return 1;
    }
    CIVMessageBoxPrompter prompter;
    CImageViewerApp app(exports, QString(), &prompter, CIVProfilePaths::ForCurrentUser());
    if (!app.InitInstance({QString::fromLocal8Bit(argv[3])}))
        return 1;
    if (!QTest::qWaitFor([&] { return !app.document()->page_image().isNull(); }, 10000)) {
        std::fprintf(stderr, "no page image of %s\n", argv[3]);
        return 1;
    }
    QTest::qWait(1000);

    qputenv("QUILLON_PRINT_TO_PDF", argv[4]);
    const std::unique_ptr<QPrinter> printer = CIVNewPrinter();
    bool taken = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CIVPrintingDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || taken)
            return;
        const QString fifth =
            CIVStringTable::LoadDialog(CIVPrintingDlg::kDialog, 65003).arg(5).arg(app.document()->page_count());
        if (IVDlgItem<QLabel>(dialog, CIVPrintingDlg::kPageNumber)->text() != fifth)
            return;
        taken = true;
        // The window and the dialog paint before the screen is grabbed; the job waits meanwhile.
        QTest::qWait(500);
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(shot))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shot));
        else
            std::printf("wrote %s\n", qPrintable(shot));
        IVDlgItem<QPushButton>(dialog, 2)->click();
    });
    watch.start(0);
    app.print_document = [&](CImageViewerDoc& document) {
        CIVPagePrinter job(document, app.reporter());
        CIVPrintingDlg progress(app.main_frame());
        job.PrintPages(*printer, 1, document.page_count(), &progress);
        std::printf("cancelled: %s, pages printed: %u of %u\n", job.cancelled() ? "yes" : "no", job.printed_count(),
                    document.page_count());
        return true;
    };
    app.OnFilePrint();
    app.main_frame()->close();
    app.ExitInstance();
    return taken ? 0 : 1;
}

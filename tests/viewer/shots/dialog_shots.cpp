// Takes the documentation's pictures of quillon's dialogs: each dialog is filled as its command would
// fill it for a fax document, shown, and grabbed to DIR/<dialog>-<language>.png. The document's
// folder is the one the pictures show (docs/screenshots.sh puts it in a user's Documents folder).
// Usage: quillon_dialog_shots DIR en|ja FAX.tif   (under Xvfb; the library is found as quillon finds it)
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <functional>

#include "about_dlg.h"
#include "attribute_dlg.h"
#include "file_dialog.h"
#include "goto_dlg.h"
#include "image_viewer_doc.h"
#include "page_printer.h"
#include "platform/completion_dispatcher.h"
#include "platform/library_binding.h"
#include "platform/printer_device.h"
#include "platform/string_table.h"
#include "print_preview_dlg.h"
#include "print_setup_dlg.h"
#include "property_dlg.h"
#include "startup_dlg.h"
#include "zoom_dlg.h"

namespace {

QString out_dir;
QString language;

// Shows `dialog`, lets `ready` finish it (true when it is ready to be taken), grabs it and closes it.
void shoot(QDialog& dialog, const char* name, const std::function<bool()>& ready = [] { return true; })
{
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        std::fprintf(stderr, "%s: not exposed\n", name);
    for (int waited = 0; !ready() && waited < 10000; waited += 50)
        QTest::qWait(50);
    QTest::qWait(300);
    const QString file = QDir(out_dir).filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(name), language));
    if (!dialog.grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("wrote %s\n", qPrintable(file));
    dialog.reject();
}

// Whether the file dialog's detail view lists its folder.
bool listed(const QFileDialog& dialog)
{
    const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    return details != nullptr && details->model()->rowCount(details->rootIndex()) > 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DIR en|ja FAX.tif\n", argv[0]);
        return 2;
    }
    out_dir = QString::fromLocal8Bit(argv[1]);
    language = QString::fromLocal8Bit(argv[2]);
    const QString fax = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    QDir().mkpath(out_dir);
    using namespace zot;
    CIVStringTable::SetLanguage(language == u"ja" ? CIVLanguage::japanese : CIVLanguage::english);
    CIVStringTable::InstallFrameworkTexts();
    std::string problem;
    const CIVExports* exports = CIVLibraryExports(&problem);
    if (exports == nullptr) {
        std::fprintf(stderr, "no library: %s\n", problem.c_str());
        return 1;
    }

    CIVStatusReporter reporter(nullptr);
    CIVSettings settings;
    CImageViewerDoc document(exports, &CIVCompletionDispatcher::instance(), &reporter, settings);
    if (!document.OnOpenDocument(fax)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(fax));
        return 1;
    }
    CIVPageAttributes attributes{};
    document.image_file().GetPageAttributesSync(1, 0, &attributes);

    // The Open and Save As dialogs at the size they open at, once the document's folder is listed.
    {
        CIVFileDialog dialog(true, QString(), exports, nullptr);
        dialog.setDirectory(QFileInfo(fax).absolutePath());
        QSignalSpy shown(&dialog, &CIVFileDialog::previewShown);
        shoot(dialog, "open", [&] {
            if (dialog.previewed_path.isEmpty()) {
                dialog.selectFile(fax);
                emit dialog.currentChanged(fax);
                dialog.preview_box()->setChecked(true);
            }
            return !shown.isEmpty() && listed(dialog);
        });
    }
    {
        CIVFileDialog dialog(false, fax, exports, nullptr);
        shoot(dialog, "saveas", [&] { return listed(dialog); });
    }
    {
        CIVZoomDlg dialog(nullptr);
        dialog.mode = IVZOOM_FIT_PAGE;
        dialog.fit_page_percent = 31;
        dialog.OnInitDialog();
        shoot(dialog, "zoom");
    }
    {
        CIVGotoDlg dialog(nullptr);
        dialog.page_count = document.page_count();
        dialog.page = 3;
        dialog.OnInitDialog();
        shoot(dialog, "goto");
    }
    {
        CIVPropertyDlg dialog;
        const QFileInfo file(fax);
        dialog.file_name = file.fileName();
        dialog.path = file.absolutePath() + u'/';
        dialog.file_format = QString::fromLocal8Bit(attributes.format_name);
        dialog.page_count = QString::number(document.page_count());
        dialog.OnInitDialog();
        shoot(dialog, "properties");
    }
    {
        CIVAttributeDlg dialog;
        dialog.attributes = attributes;
        dialog.display_unit = 0;
        dialog.OnInitDialog();
        shoot(dialog, "attributes");
    }
    {
        CIVStartupDlg dialog;
        dialog.Thumbnail = 0;
        dialog.DisplayKind = 1;
        dialog.Unit = 0;
        dialog.OnInitDialog();
        shoot(dialog, "startup");
    }
    {
        CIVAboutDlg dialog;
        dialog.OnInitDialog();
        shoot(dialog, "about");
    }
    {
        // The printer as the viewer makes it: without a printer set up, the dialog proposes the output
        // file itself (print.pdf in the current folder, or in the home folder).
        std::unique_ptr<QPrinter> viewer_printer = CIVNewPrinter();
        CIVPrintSetupDlg dialog(false, viewer_printer.get());
        dialog.setMinMax(1, static_cast<int>(document.page_count()));
        dialog.fit_to_paper = 1;
        dialog.OnInitDialog();
        shoot(dialog, "print", [&] {
            // The fit panel sits among the options, which the dialog shows when asked.
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->isVisible() && button->text().contains(u">>"))
                    button->click();
            for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>())
                if (tabs->indexOf(dialog.fit_panel()) >= 0)
                    tabs->setCurrentWidget(dialog.fit_panel());
            return true;
        });
    }
    // The preview on A4 paper, at a resolution that renders quickly; it prints nothing.
    std::unique_ptr<QPrinter> printer = CIVNewPrinter();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(150);
    printer->setPageSize(QPageSize(QPageSize::A4));
    {
        CIVPagePrinter job(document, reporter);
        job.fit_to_paper = 1;
        job.OnBeginPrinting();
        CIVPrintPreviewDlg dialog(document, job, *printer, 2);
        shoot(dialog, "preview");
        job.OnEndPrinting();
    }
    return 0;
}

// The commands' dialogs: values in, modal run, values out.
#include "modal_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include "about_dlg.h"
#include "attribute_dlg.h"
#include "file_dialog.h"
#include "goto_dlg.h"
#include "image_viewer_app.h"
#include "page_printer.h"
#include "platform/string_table.h"
#include "print_preview_dlg.h"
#include "print_progress.h"
#include "print_setup_dlg.h"
#include "printing_dlg.h"
#include "property_dlg.h"
#include "startup_dlg.h"
#include "zoom_dlg.h"

namespace zot {

// The path is purely a result here: whatever `*path` holds on entry is not read, and it stays
// unchanged unless a file is chosen.
bool CIVModalDialogs::OpenFile(QWidget* parent, QString* path)
{
    return RunFileDialog(true, parent, path);
}

bool CIVModalDialogs::SaveAs(QWidget* parent, QString* name)
{
    return RunFileDialog(false, parent, name);
}

bool CIVModalDialogs::RunFileDialog(bool open, QWidget* parent, QString* path)
{
    // The dialog's wait for its folder counts from here, before the dialog is made.
    QElapsedTimer asked;
    asked.start();
    CIVFileDialog dialog(open, open ? QString() : *path, app_.exports(), app_.reporter().prompter(), parent);
    dialog.CountWaitFrom(asked);
    // An accepted dialog without a selected file counts as a cancel, so first() below never runs
    // on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first();
    return true;
}

// The dialog works on its own copy of the values, so a cancel leaves `*choice` untouched. The four
// fit percentages go in only; mode and percent are all that comes back.
bool CIVModalDialogs::ZoomTo(QWidget* parent, CIVZoomChoice* choice)
{
    CIVZoomDlg dialog(app_.reporter().prompter(), parent);
    dialog.mode = choice->mode;
    dialog.percent = choice->percent;
    dialog.fit_width_percent = choice->fit.fit_width_percent;
    dialog.fit_height_percent = choice->fit.fit_height_percent;
    dialog.fit_page_percent = choice->fit.fit_page_percent;
    dialog.actual_size_percent = choice->fit.actual_size_percent;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    choice->mode = dialog.mode;
    choice->percent = dialog.percent;
    return true;
}

// `*page` is both the page proposed at the start and the result, and it changes only on
// acceptance.
bool CIVModalDialogs::GoTo(QWidget* parent, uint32_t page_count, uint32_t* page)
{
    CIVGotoDlg dialog(app_.reporter().prompter(), parent);
    dialog.page_count = page_count;
    dialog.page = *page;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    *page = dialog.page;
    return true;
}

// Everything the dialog shows is fetched before it is built, so a failure on the way ends the
// command without an empty window.
void CIVModalDialogs::FileProperties(QWidget* parent, CImageViewerDoc& document)
{
    CIVImageFile& file = document.image_file();
    std::string name;
    std::string folder;
    ZOTIFResult result = file.GetFileName(&name);
    // The folder is asked for only once the name has succeeded, so `result` keeps the first
    // failure and at most one is reported.
    if (result == ZOTIF_OK)
        result = file.GetFolder(&folder);
    if (result != ZOTIF_OK) {
        app_.reporter().Report(result);
        return;
    }
    // Page 1's attributes not yet in the cache: nothing to show, nothing to say.
    CIVPageAttributes attributes{};
    result = file.GetPageAttributes(1, 0, &attributes);
    if (result != ZOTIF_OK) {
        // ZOTIF_ERROR is the quiet case described above; any other failure goes to the reporter.
        if (result != ZOTIF_ERROR)
            app_.reporter().Report(result);
        return;
    }
    CIVPropertyDlg dialog(parent);
    dialog.file_name = QString::fromLocal8Bit(name.c_str());
    dialog.path = QString::fromLocal8Bit(folder.c_str());
    dialog.file_format = QString::fromLocal8Bit(attributes.format_name);
    dialog.page_count = QString::asprintf("%u", document.page_count());
    dialog.DoModal();
}

// Works like FileProperties but for the current page, with the same silent return on ZOTIF_ERROR.
// The unit affects only how the dialog displays the values.
void CIVModalDialogs::ImageAttributes(QWidget* parent, CImageViewerDoc& document, uint32_t unit)
{
    CIVPageAttributes attributes{};
    const ZOTIFResult result = document.image_file().GetPageAttributes(document.current_page(), 0, &attributes);
    if (result != ZOTIF_OK) {
        if (result != ZOTIF_ERROR)
            app_.reporter().Report(result);
        return;
    }
    CIVAttributeDlg dialog(parent);
    dialog.attributes = attributes;
    dialog.display_unit = unit;
    dialog.DoModal();
}

// Only these four settings are exchanged; the other fields of `*settings` keep their values, and a
// cancel changes none of them.
bool CIVModalDialogs::StartupSettings(QWidget* parent, CIVSettings* settings)
{
    CIVStartupDlg dialog(parent);
    dialog.Thumbnail = settings->Thumbnail;
    dialog.DisplayKind = settings->DisplayKind;
    dialog.Magnification = settings->Magnification;
    dialog.Unit = settings->Unit;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    settings->Thumbnail = dialog.Thumbnail;
    settings->DisplayKind = dialog.DisplayKind;
    settings->Magnification = dialog.Magnification;
    settings->Unit = dialog.Unit;
    return true;
}

// False covers a cancelled dialog as well as a job that was cancelled, had a failed page or found
// no usable printer, so the caller cannot tell these apart from the result.
bool CIVModalDialogs::Print(QWidget* parent, CImageViewerDoc& document)
{
    // This is the application's own printer, held by reference, so what the dialog sets on it is
    // still there for later jobs, the preview and Print Setup.
    QPrinter& printer = app_.printer();
    CIVPagePrinter job(document, app_.reporter());
    uint32_t from = 1;
    uint32_t to = document.page_count();
    if (app_.IsCommandLinePrint()) {
        // Printed without a dialog on the default printer.
        job.fit_to_paper = app_.fit_to_paper;
        job.fit_to_print_area = app_.fit_to_print_area;
    } else {
        CIVPrintSetupDlg dialog(false, &printer, parent);
        dialog.setMinMax(1, static_cast<int>(to));
        dialog.fit_to_paper = app_.fit_to_paper;
        dialog.fit_to_print_area = app_.fit_to_print_area;
        if (dialog.DoModal() != QDialog::Accepted)
            return false;
        // Any other range choice keeps the whole document, page 1 to the page count.
        if (printer.printRange() == QPrinter::PageRange) {
            // Raising both ends to at least 1 before the cast keeps 0 or a negative number from
            // becoming a wrong unsigned page. The end is also cut to the document: pages 3 to 25
            // of a 10-page document print as 3 to 10.
            from = static_cast<uint32_t>(std::max(1, printer.fromPage()));
            to = std::min(to, static_cast<uint32_t>(std::max(1, printer.toPage())));
        }
        // The choices made here stay in force for later print jobs and Print Setup.
        app_.fit_to_paper = job.fit_to_paper = dialog.fit_to_paper;
        app_.fit_to_print_area = job.fit_to_print_area = dialog.fit_to_print_area;
    }
    if (app_.IsCommandLinePrint()) {
        // A command-line run reports its progress without a dialog. PrintPages uses the progress
        // object until it returns, so the object lives on this stack frame.
        CIVConsolePrintProgress progress;
        return job.PrintPages(printer, from, to, &progress);
    }
    CIVPrintingDlg progress(parent);
    return job.PrintPages(printer, from, to, &progress);
}

void CIVModalDialogs::PrintPreview(QWidget* parent, CImageViewerDoc& document)
{
    QPrinter& printer = app_.printer();
    // The preview lays its pages out with the printer's geometry, so without a valid printer it
    // only shows the message the print loop also uses.
    if (!printer.isValid()) {
        if (app_.reporter().prompter())
            app_.reporter().prompter()->Inform(CIVStringTable::Load(1301));
        return;
    }
    // Declared before the dialog, which draws through it, so that it is destroyed after the
    // dialog.
    CIVPagePrinter job(document, app_.reporter());
    job.fit_to_paper = app_.fit_to_paper;
    job.fit_to_print_area = app_.fit_to_print_area;
    // The preview calls OnPrint itself rather than PrintPages, so the begin and end calls must be
    // made here. This one clears any held page; afterwards OnPrint renders a page once and reuses
    // the bitmap while the same page is repainted.
    job.OnBeginPrinting();
    CIVPrintPreviewDlg dialog(document, job, printer, document.current_page(), parent);
    dialog.exec();
    // The current page follows the preview, and is shown at once rather than at the next update.
    if (dialog.page() != document.current_page()) {
        document.set_current_page(dialog.page());
        document.UpdateDisplay(dialog.page());
    }
    // Releases the held page image before a print requested from the preview starts its own work.
    job.OnEndPrinting();
    // The print goes through the application's print command instead of this job, and comes last,
    // after the current page has been brought up to date.
    if (dialog.print_requested())
        app_.OnFilePrint();
}

void CIVModalDialogs::PrintSetup(QWidget* parent)
{
    // Passing true selects the setup form of the dialog that Print opens with false; both act on
    // the same shared printer.
    CIVPrintSetupDlg dialog(true, &app_.printer(), parent);
    dialog.fit_to_paper = app_.fit_to_paper;
    dialog.fit_to_print_area = app_.fit_to_print_area;
    dialog.DoModal();
    // Kept in the application, where Print and PrintPreview pick them up for their next job.
    app_.fit_to_paper = dialog.fit_to_paper;
    app_.fit_to_print_area = dialog.fit_to_print_area;
}

void CIVModalDialogs::About(QWidget* parent)
{
    CIVAboutDlg dialog(parent);
    dialog.DoModal();
}

void CIVModalDialogs::Help(QWidget*)
{
    // The help file sits beside the program under the program's name.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // completeBaseName drops only the last suffix, so a program named viewer.2.exe looks for
    // viewer.2.chm.
    const QString help = program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".chm"));
    // Without a help file the command does nothing and shows no message.
    if (QFileInfo::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

}  // namespace zot

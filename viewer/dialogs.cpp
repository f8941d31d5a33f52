// The plain stand-ins for the viewer's dialogs.
#include "dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

#include "convert_length.h"
#include "image_viewer_doc.h"
#include "platform/string_table.h"

namespace zot {

namespace {

QString filter_text()
{
    // "TIFF(*.tif;*.tiff)" as Qt wants it: patterns separated by spaces.
    QString patterns = CIVStringTable::Load(130);
    patterns.replace(u';', u' ');
    return QStringLiteral("TIFF (%1)").arg(patterns);
}

// Makes a dialog title from a menu text: cuts the shortcut after the tab, then the mnemonic. "Go
// To(&G)\tCtrl+G" gives "Go To".
QString plain_menu_text(uint32_t id)
{
    QString text = CIVStringTable::LoadMenu(id).section(u'\t', 0, 0);
    // Must come before the removal of "&", which the pattern needs; otherwise "(G)" would stay in
    // the title.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(u'&');
}

}  // namespace

// `*path` is written only when a file was accepted, so a cancelled dialog leaves the caller's
// value as it was.
bool CIVPlainDialogs::OpenFile(QWidget* parent, QString* path)
{
    QFileDialog dialog(parent, QString(), QString(), filter_text());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = dialog.selectedFiles().first();
    return true;
}

// `*name` seeds the dialog and is overwritten only on acceptance.
bool CIVPlainDialogs::SaveAs(QWidget* parent, QString* name)
{
    QFileDialog dialog(parent, QString(), *name, filter_text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".tif".
    dialog.setDefaultSuffix(QStringLiteral("tif"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *name = dialog.selectedFiles().first();
    return true;
}

// The input box limits the percentage to 10 .. 400 in steps of 1. Cancelling leaves `*choice`
// untouched.
bool CIVPlainDialogs::ZoomTo(QWidget* parent, CIVZoomChoice* choice)
{
    bool ok = false;
    const int percent = QInputDialog::getInt(parent, plain_menu_text(32783), QStringLiteral("%"), choice->percent,
                                             10, 400, 1, &ok);
    if (!ok)
        return false;
    // The box can only return a percentage, so the mode is set to match, whatever mode came in.
    choice->mode = IVZOOM_PERCENT;
    choice->percent = percent;
    return true;
}

// The input box holds the number within 1 .. page_count, so the page handed back needs no further
// range check. `*page` keeps its value when cancelled.
bool CIVPlainDialogs::GoTo(QWidget* parent, uint32_t page_count, uint32_t* page)
{
    bool ok = false;
    const int chosen = QInputDialog::getInt(parent, plain_menu_text(32776), QStringLiteral("1 - %1").arg(page_count),
                                            static_cast<int>(*page), 1, static_cast<int>(page_count), 1, &ok);
    if (!ok)
        return false;
    *page = static_cast<uint32_t>(chosen);
    return true;
}

void CIVPlainDialogs::FileProperties(QWidget* parent, CImageViewerDoc& document)
{
    const QFileInfo file(document.path());
    QMessageBox::information(parent, plain_menu_text(32771),
                             QStringLiteral("%1\n%2\nTIFF\n%3")
                                 .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()))
                                 .arg(document.page_count()));
}

// The unit is ignored: the size is shown as `attributes` holds it, with no call to
// IVConvertLength.
void CIVPlainDialogs::ImageAttributes(QWidget* parent, CImageViewerDoc& document, uint32_t)
{
    CIVPageAttributes attributes{};
    // A page whose attributes cannot be had shows no box at all.
    if (document.image_file().GetPageAttributes(document.current_page(), 0, &attributes) != ZOTIF_OK)
        return;
    QMessageBox::information(parent, plain_menu_text(32780),
                             QStringLiteral("%1 x %2\n%3 x %4\n%5\n%6")
                                 .arg(attributes.width)
                                 .arg(attributes.height)
                                 .arg(attributes.x_resolution)
                                 .arg(attributes.y_resolution)
                                 .arg(QString::fromLocal8Bit(attributes.encode_name),
                                      QString::fromLocal8Bit(attributes.color_name)));
}

// False tells the caller that no new values were confirmed; the settings are not touched.
bool CIVPlainDialogs::StartupSettings(QWidget*, CIVSettings*)
{
    return false;
}

// False is the interface's answer for a document that was not printed in full, so the caller must
// not take the return as success.
bool CIVPlainDialogs::Print(QWidget*, CImageViewerDoc&)
{
    std::fprintf(stderr, "quillon: printing is not available in this build\n");
    return false;
}

// Returns at once, which for the caller means that the preview has ended.
void CIVPlainDialogs::PrintPreview(QWidget*, CImageViewerDoc&) {}

void CIVPlainDialogs::PrintSetup(QWidget*) {}

void CIVPlainDialogs::About(QWidget* parent)
{
    // Uses the same product, version and notice strings as CIVAboutDlg::SetTexts. They go into one
    // arg call, so a "%1" inside a string is not taken for a placeholder.
    QMessageBox::about(parent, plain_menu_text(57664),
                       QStringLiteral("%1\n%2\n\n%3").arg(CIVStringTable::Load(10001), CIVStringTable::Load(10002),
                                                          CIVStringTable::Load(20105)));
}

void CIVPlainDialogs::Help(QWidget*)
{
    // The help file sits beside the program under the program's name.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // completeBaseName drops only the last suffix: "a.b.exe" leads to "a.b.chm".
    const QString help = program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".chm"));
    // Without the help file the command does nothing.
    if (QFileInfo::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

}  // namespace zot

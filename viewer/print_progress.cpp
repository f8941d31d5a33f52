// Command-line print progress in the Printing dialog's words.
#include "print_progress.h"

#include <QCoreApplication>
#include <QStringList>

#include "platform/string_table.h"
#include "printing_dlg.h"

namespace zot {

// Writes print progress as text lines to a stream. Begin stores the document name and page total
// that Page puts into each line, so it has to come first; End adds a line only when pages failed.
// Each line is flushed at once, so it shows while the job is still running.
void CIVConsolePrintProgress::Begin(const QString& document, const QString&, uint32_t page_count)
{
    document_ = document;
    page_count_ = page_count;
}

void CIVConsolePrintProgress::Page(uint32_t page)
{
    // The outer text is filled by a single arg call, so a "%3" inside a document name is not taken
    // for a placeholder.
    const QString line = QStringLiteral("%1 %2: %3\n")
                             .arg(CIVStringTable::LoadDialog(CIVPrintingDlg::kDialog, 0), document_,
                                  CIVStringTable::LoadDialog(CIVPrintingDlg::kDialog, 65003).arg(page).arg(page_count_));
    std::fputs(line.toLocal8Bit().constData(), out_);
    std::fflush(out_);
}

void CIVConsolePrintProgress::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void CIVConsolePrintProgress::End(const std::vector<uint32_t>& failed, bool)
{
    if (failed.empty())
        return;
    QStringList pages;
    for (uint32_t page : failed)
        pages << QString::number(page);
    const QString line = CIVStringTable::Load(1302).arg(pages.join(QStringLiteral(", "))) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), out_);
    std::fflush(out_);
}

}  // namespace zot

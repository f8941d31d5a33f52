// Printing dialog: texts from the dialog resource, page text, and Cancel kept for the print loop.
#include "printing_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "platform/string_table.h"

namespace zot {

namespace {

// Shows a running print job and records the wish to cancel it. Begin fills the labels and clears
// the state of an earlier job, Page shows each number, and End hides the window. The job's thread
// also runs the dialog, so clicks are handled while ProcessEvents runs; the print loop then learns
// of them through cancelled().
QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

CIVPrintingDlg::CIVPrintingDlg(QWidget* parent) : QDialog(parent)
{
    IVSetDialogTitle(this, kDialog);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(280);
    document_ = centred(IVNewItem<QLabel>(kDocumentName));
    printer_ = centred(IVNewItem<QLabel>(kPrinterName));
    page_ = centred(IVNewItem<QLabel>(kPageNumber));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(centred(IVNewLabel(kDialog, 65001)));
    layout->addWidget(document_);
    layout->addWidget(centred(IVNewLabel(kDialog, 65002)));
    layout->addWidget(printer_);
    layout->addWidget(page_);
    QDialogButtonBox* buttons = IVNewCloseButton(this, kDialog);
    // Kept because Begin enables the button and reject disables it.
    cancel_ = IVDlgItem<QPushButton>(buttons, 2);
    layout->addWidget(buttons);
}

void CIVPrintingDlg::Begin(const QString& document, const QString& printer, uint32_t page_count)
{
    document_->setText(document);
    printer_->setText(printer);
    page_count_ = page_count;
    cancelled_ = false;
    cancel_->setEnabled(true);
    show();
}

void CIVPrintingDlg::Page(uint32_t page)
{
    page_->setText(CIVStringTable::LoadDialog(kDialog, 65003).arg(page).arg(page_count_));
    // The new number is painted before the page goes to the printer.
    ProcessEvents();
}

void CIVPrintingDlg::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void CIVPrintingDlg::End(const std::vector<uint32_t>&, bool)
{
    hide();
}

void CIVPrintingDlg::reject()
{
    // QDialog::reject is not called, so the window stays up until End hides it. The greyed button
    // shows that the request was taken.
    cancelled_ = true;
    cancel_->setEnabled(false);
}

void CIVPrintingDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; closing it then counts as Cancel.
    event->ignore();
    reject();
}

}  // namespace zot

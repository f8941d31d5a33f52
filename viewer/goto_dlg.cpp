// Go To: page number entry and its bounds.
#include "goto_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "dialog_parts.h"
#include "platform/prompter.h"
#include "platform/string_table.h"

namespace zot {

namespace {
// Shows the current page and the page count, and takes a new page number in their place. The
// caller fills page_count and page before DoModal, which copies them into the widgets and runs the
// dialog. OK arrives through accept at OnOK, which writes the number back to page; a refused entry
// or a cancel leaves page as it was.
constexpr uint32_t kDialog = 103;
}

CIVGotoDlg::CIVGotoDlg(CIVPrompter* prompter, QWidget* parent) : QDialog(parent), prompter_(prompter)
{
    IVSetDialogTitle(this, kDialog);
    edit_ = IVNewItem<QLineEdit>(3032);
    edit_->setMaximumWidth(60);
    count_ = IVNewItem<QLabel>(3024);
    // English reads "Page [n] of N", Japanese "[n] ページ/ N ページ中"; a part a language leaves empty
    // is hidden.
    auto* row = new QHBoxLayout;
    row->addWidget(IVNewLabel(kDialog, 65001));
    row->addWidget(edit_);
    row->addWidget(IVNewLabel(kDialog, 65002));
    row->addWidget(count_);
    row->addWidget(IVNewLabel(kDialog, 65003, edit_));
    row->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(IVNewButtons(this, kDialog, {1, 2}), 0, Qt::AlignTop);
}

int CIVGotoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CIVGotoDlg::OnInitDialog()
{
    edit_->setText(QString::asprintf("%u", page));
    count_->setText(QString::asprintf("%u", page_count));
    edit_->selectAll();
    edit_->setFocus(Qt::OtherFocusReason);
}

bool CIVGotoDlg::OnOK()
{
    uint32_t value = 0;
    // With a page_count of 12, 1 and 12 pass while 0 and 13 are refused; with 0, no number passes.
    if (!IVDecimalValue(edit_->text(), &value) || value < 1 || value > page_count) {
        if (prompter_)
            prompter_->Inform(CIVStringTable::Load(1021));
        return false;
    }
    page = value;
    // The base class's accept closes the dialog; this class's own would call OnOK again without
    // end.
    QDialog::accept();
    return true;
}

void CIVGotoDlg::accept()
{
    OnOK();
}

}  // namespace zot

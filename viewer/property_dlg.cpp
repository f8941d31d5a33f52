// File Properties: four values in a group.
#include "property_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "platform/string_table.h"

namespace zot {

namespace {
// Lays out a form of captions and read-only values and fills it from the public strings. The
// caller sets those strings before DoModal, because OnInitDialog copies them once and later
// changes do not reach the open dialog.
constexpr uint32_t kDialog = 105;
}

CIVPropertyDlg::CIVPropertyDlg(QWidget* parent) : QDialog(parent)
{
    IVSetDialogTitle(this, kDialog);
    auto* group = new QGroupBox(CIVStringTable::StaticText(CIVStringTable::LoadDialog(kDialog, 65001)));
    auto* grid = new QGridLayout(group);
    for (uint32_t id : {1014u, 1015u}) {
        auto* edit = IVNewItem<QLineEdit>(id);
        edit->setReadOnly(true);
        edit->setMinimumWidth(260);
        grid->addWidget(edit, id == 1014 ? 0 : 1, 1, 1, 2);
    }
    grid->addWidget(IVNewItem<QLabel>(3022), 2, 1, 1, 2);
    // The count and the text after it share one cell, and the stretch keeps them together at the
    // left.
    auto* pages = new QHBoxLayout;
    pages->addWidget(IVNewItem<QLabel>(3023));
    pages->addWidget(IVNewLabel(kDialog, 65006));
    pages->addStretch();
    grid->addLayout(pages, 3, 1, 1, 2);
    // Row 0 takes caption 65002 and row 3 takes 65005; 65006 is the text placed after the page
    // count above.
    for (int row = 0; row < 4; ++row)
        grid->addWidget(IVNewLabel(kDialog, 65002 + static_cast<uint32_t>(row)), row, 0);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(IVNewCloseButton(this, kDialog));
}

int CIVPropertyDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CIVPropertyDlg::OnInitDialog()
{
    IVDlgItem<QLineEdit>(this, 1014)->setText(file_name);
    IVDlgItem<QLineEdit>(this, 1015)->setText(path);
    IVDlgItem<QLabel>(this, 3022)->setText(file_format);
    IVDlgItem<QLabel>(this, 3023)->setText(page_count);
}

}  // namespace zot

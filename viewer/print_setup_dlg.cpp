// Print dialog with the fit panel as an option page.
#include "print_setup_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "platform/string_table.h"

namespace zot {

namespace {
constexpr uint32_t kFitPanel = 133;
}

CIVPrintSetupDlg::CIVPrintSetupDlg(bool setup_only, QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent)
{
    // The selection is never offered; Print offers the page range, Print Setup only the printer and
    // paper. Printing to a file stays available: on many systems the PDF file is the only printer.
    QAbstractPrintDialog::PrintDialogOptions options =
        QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintToFile;
    if (!setup_only)
        options |= QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies;
    setOptions(options);
    const uint32_t title = setup_only ? 57606 : 57607;
    setWindowTitle(CIVStringTable::Load(title).section(u'\n', 1));

    fit_panel_ = IVNewItem<QWidget>(kFitPanel);
    fit_panel_->setWindowTitle(CIVStringTable::LoadDialog(kFitPanel, 0));
    auto* column = new QVBoxLayout(fit_panel_);
    for (uint32_t id : {3002u, 3000u}) {
        auto* check = IVNewItem<QCheckBox>(id);
        check->setText(CIVStringTable::LoadDialog(kFitPanel, id));
        column->addWidget(check);
    }
    column->addStretch();
    setOptionTabs({fit_panel_});

    if (setup_only)
        if (auto* buttons = findChild<QDialogButtonBox*>())
            for (QAbstractButton* button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->setText(CIVStringTable::LoadDialog(kFitPanel, 1));
}

QCheckBox* CIVPrintSetupDlg::box(uint32_t id) const
{
    return IVDlgItem<QCheckBox>(fit_panel_, id);
}

int CIVPrintSetupDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CIVPrintSetupDlg::OnInitDialog()
{
    box(3002)->setChecked(fit_to_paper != 0);
    box(3000)->setChecked(fit_to_print_area != 0);
}

void CIVPrintSetupDlg::OnOK()
{
    fit_to_paper = box(3002)->isChecked() ? 1 : 0;
    fit_to_print_area = box(3000)->isChecked() ? 1 : 0;
}

void CIVPrintSetupDlg::done(int result)
{
    if (result == QDialog::Accepted)
        OnOK();
    QPrintDialog::done(result);
}

}  // namespace zot

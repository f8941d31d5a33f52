// The Print and Print Setup dialogs: Qt's print dialog with a panel of two independent choices, Fit
// To Paper and Fit To Print Area.
#pragma once

#include <QPrintDialog>

#include <cstdint>

class QCheckBox;

namespace zot {

class CIVPrintSetupDlg : public QPrintDialog {
    Q_OBJECT

public:
    // `setup_only`: Print Setup (printer and paper, no page range, OK instead of Print). The dialog
    // works on `printer`, which it changes only when the user confirms.
    CIVPrintSetupDlg(bool setup_only, QPrinter* printer, QWidget* parent = nullptr);

    // In: the boxes' initial states. Out, after OK: their final states; unchanged after Cancel.
    uint32_t fit_to_paper = 0;
    uint32_t fit_to_print_area = 0;

    int DoModal();
    // Checks box 3002 (Fit To Paper) and 3000 (Fit To Print Area) after the fields.
    void OnInitDialog();
    void OnOK();

    QCheckBox* box(uint32_t id) const;
    QWidget* fit_panel() const { return fit_panel_; }

    void done(int result) override;

private:
    QWidget* fit_panel_ = nullptr;
};

}  // namespace zot

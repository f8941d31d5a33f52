// The Go To dialog: a page number from 1 to the page count, typed as decimal digits.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;

namespace zot {

class CIVPrompter;

class CIVGotoDlg : public QDialog {
    Q_OBJECT

public:
    // Edit 3032 takes the page; static 3024 shows the page count.
    explicit CIVGotoDlg(CIVPrompter* prompter, QWidget* parent = nullptr);

    uint32_t page_count = 0;
    // In: the current page. Out (after OK): the chosen page.
    uint32_t page = 1;

    int DoModal();
    void OnInitDialog();
    // Digits only, from 1 to the page count; otherwise message 1021 and the dialog stays open (false).
    bool OnOK();

    QLineEdit* edit() const { return edit_; }

protected:
    void accept() override;

private:
    CIVPrompter* prompter_;
    QLineEdit* edit_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace zot

// The Zoom To dialog: the seven preset percentages, the three fits, actual size, or a custom
// percentage from 10 to 400 typed into its edit.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <cstdint>

class QButtonGroup;

namespace zot {

class CIVPrompter;

// The custom percentage's edit: gaining the focus makes the choice Custom.
class CIVZoomEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CIVZoomDlg : public QDialog {
    Q_OBJECT

public:
    // Radio button ids: 2000 .. 2006 the presets, 2007 fit width, 2008 fit height, 2009 fit page,
    // 2010 custom, 2011 actual size; 3011 the edit.
    explicit CIVZoomDlg(CIVPrompter* prompter, QWidget* parent = nullptr);

    // In: the document's zoom and the view's percentages. Out (after OK): `mode` and `percent`.
    uint32_t mode;
    int32_t percent = 100;
    int32_t fit_width_percent = 100;
    int32_t fit_height_percent = 100;
    int32_t fit_page_percent = 100;
    int32_t actual_size_percent = 100;

    int DoModal();
    // Selects the button of `mode` and `percent`, gives it the focus and fills the edit.
    void OnInitDialog();
    // The checked button decides; a custom value outside 10 .. 400 or not all digits shows message
    // 1201 and keeps the dialog open (false).
    bool OnOK();

    QButtonGroup* buttons() const { return buttons_; }
    CIVZoomEdit* edit() const { return edit_; }

protected:
    void accept() override;

private:
    int32_t ValueOf(int button) const;
    void OnButtonClicked(int button);
    void OnEditFocused();

    CIVPrompter* prompter_;
    QButtonGroup* buttons_ = nullptr;
    CIVZoomEdit* edit_ = nullptr;
};

}  // namespace zot

// Zoom To: preset, fit and custom choices with the custom value's check.
#include "zoom_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "image_viewer_doc.h"
#include "platform/prompter.h"
#include "platform/string_table.h"

namespace zot {

namespace {

// Lets the user pick a zoom and hands it back as a mode plus a percentage. The caller fills the
// public fields, then DoModal turns them into a checked radio button and edit text before running
// the dialog. Clicks and focus changes keep button, edit and `percent` in step while it is open.
// OnOK turns the checked button into the result, so `mode` and `percent` are meaningful as output
// only after acceptance.
constexpr uint32_t kDialog = 102;
constexpr int kPresets[] = {17, 33, 67, 100, 133, 167, 200};
// These values serve both as button group ids and as string ids for the captions. Presets must
// stay consecutive from 2000, since the id minus 2000 indexes kPresets: 2004 gives entry 4, 133.
enum : int { kFirstPreset = 2000, kFitWidth = 2007, kFitHeight = 2008, kFitPage = 2009, kCustom = 2010, kActual = 2011 };
// The buttons in the dialog's order: presets, the fits, actual size, custom.
constexpr int kOrder[] = {2000, 2001, 2002, 2003, 2004, 2005, 2006, kFitWidth, kFitHeight, kFitPage, kActual, kCustom};

}  // namespace

void CIVZoomEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Emitted after the base class has handled the event, for focus gained by mouse, keyboard or
    // code alike.
    emit focused();
}

CIVZoomDlg::CIVZoomDlg(CIVPrompter* prompter, QWidget* parent)
    : QDialog(parent), mode(IVZOOM_PERCENT), prompter_(prompter)
{
    IVSetDialogTitle(this, kDialog);
    auto* group = new QGroupBox(CIVStringTable::LoadDialog(kDialog, 65001));
    auto* column = new QVBoxLayout(group);
    buttons_ = new QButtonGroup(this);
    edit_ = IVNewItem<CIVZoomEdit>(3011);
    edit_->setAlignment(Qt::AlignRight);
    edit_->setMaximumWidth(60);
    for (int id : kOrder) {
        auto* button = IVNewItem<QRadioButton>(static_cast<uint32_t>(id));
        button->setText(CIVStringTable::LoadDialog(kDialog, static_cast<uint32_t>(id)));
        buttons_->addButton(button, id);
        // Custom alone shares its row with the edit and the label after it.
        if (id != kCustom) {
            column->addWidget(button);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addWidget(edit_);
        row->addWidget(IVNewLabel(kDialog, 65002, edit_));
        row->addStretch();
        column->addLayout(row);
    }
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group);
    auto* buttons = IVNewButtons(this, kDialog, {1, 2});
    layout->addWidget(buttons, 0, Qt::AlignTop);

    // idClicked reports user clicks only, so the setChecked calls below never rewrite the edit
    // through OnButtonClicked.
    connect(buttons_, &QButtonGroup::idClicked, this, &CIVZoomDlg::OnButtonClicked);
    connect(edit_, &CIVZoomEdit::focused, this, &CIVZoomDlg::OnEditFocused);
}

int CIVZoomDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

int32_t CIVZoomDlg::ValueOf(int button) const
{
    if (button >= kFirstPreset && button < kFirstPreset + 7)
        return kPresets[button - kFirstPreset];
    switch (button) {
    case kFitWidth: return fit_width_percent;
    case kFitHeight: return fit_height_percent;
    case kFitPage: return fit_page_percent;
    case kActual: return actual_size_percent;
    // Custom has no figure of its own and keeps the current `percent`.
    default: return percent;
    }
}

void CIVZoomDlg::OnInitDialog()
{
    int selected = kCustom;
    switch (mode) {
    case IVZOOM_FIT_WIDTH: selected = kFitWidth; break;
    case IVZOOM_FIT_HEIGHT: selected = kFitHeight; break;
    case IVZOOM_FIT_PAGE: selected = kFitPage; break;
    case IVZOOM_ACTUAL_SIZE: selected = kActual; break;
    default:
        // A percentage equal to a preset selects that preset; another, such as 120, leaves Custom
        // selected.
        for (int i = 0; i < 7; ++i)
            if (percent == kPresets[i])
                selected = kFirstPreset + i;
        break;
    }
    QAbstractButton* button = buttons_->button(selected);
    button->setChecked(true);
    // Focus goes to the button, not the edit, because focusing the edit would switch the choice to
    // Custom.
    button->setFocus(Qt::OtherFocusReason);
    percent = ValueOf(selected);
    edit_->setText(QString::asprintf("%d", percent));
}

void CIVZoomDlg::OnButtonClicked(int button)
{
    // Leaves the edit's text in place as the starting point for a custom value.
    if (button == kCustom)
        return;
    percent = ValueOf(button);
    edit_->setText(QString::asprintf("%d", percent));
}

void CIVZoomDlg::OnEditFocused()
{
    buttons_->button(kCustom)->setChecked(true);
}

bool CIVZoomDlg::OnOK()
{
    const QString text = edit_->text();
    const int checked = buttons_->checkedId();
    if (checked == kCustom) {
        uint32_t value = 0;
        // The range is tested only once parsing succeeds. A refusal leaves `mode` and `percent`
        // untouched, and without a prompter it is silent.
        if (!IVDecimalValue(text, &value) || value < 10 || value > 400) {
            if (prompter_)
                prompter_->Inform(CIVStringTable::Load(1201));
            return false;
        }
        mode = IVZOOM_PERCENT;
        percent = static_cast<int32_t>(value);
    } else if (checked >= kFirstPreset && checked < kFirstPreset + 7) {
        mode = IVZOOM_PERCENT;
        // With no button checked (-1), both fields keep their values and the dialog still closes.
        percent = ValueOf(checked);
    } else if (checked != -1) {
        mode = checked == kFitWidth    ? IVZOOM_FIT_WIDTH
               : checked == kFitHeight ? IVZOOM_FIT_HEIGHT
               : checked == kFitPage   ? IVZOOM_FIT_PAGE
                                       : IVZOOM_ACTUAL_SIZE;
        percent = ValueOf(checked);
    }
    // Qualified because the override of accept calls OnOK, and an unqualified call would recurse.
    QDialog::accept();
    return true;
}

void CIVZoomDlg::accept()
{
    OnOK();
}

}  // namespace zot

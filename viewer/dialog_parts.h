// Pieces every dialog of the viewer is made of: its texts from the dialog resource in the current
// language, controls found by their resource id, the OK, Cancel and Close buttons, and the check of a
// number typed as decimal digits.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <initializer_list>

class QDialogButtonBox;
class QLabel;

namespace zot {

// A control carries its resource id as its object name, so that it can be found as GetDlgItem did.
template <class T>
T* IVDlgItem(const QWidget* dialog, uint32_t id)
{
    return dialog->findChild<T*>(QString::number(id));
}

template <class T>
T* IVNewItem(uint32_t id, QWidget* parent = nullptr)
{
    auto* item = new T(parent);
    item->setObjectName(QString::number(id));
    return item;
}

// Gives `dialog` the title of resource `dialog_id`.
void IVSetDialogTitle(QDialog* dialog, uint32_t dialog_id);
// A label with text `item` of resource `dialog_id`. With a buddy, "&" marks its mnemonic; without
// one it is a static text, in which "&&" stands for "&".
QLabel* IVNewLabel(uint32_t dialog_id, uint32_t item, QWidget* buddy = nullptr);
// The dialog's buttons: 1 (OK, default, accepts) and 2 (Cancel or Close, rejects), with the texts of
// resource `dialog_id`.
QDialogButtonBox* IVNewButtons(QDialog* dialog, uint32_t dialog_id, std::initializer_list<uint32_t> ids);
// The one Close button (2) of an information dialog, centred under its contents.
QDialogButtonBox* IVNewCloseButton(QDialog* dialog, uint32_t dialog_id);

// The value of `text` when it is one or more decimal digits and nothing else; false for anything
// else, and for a value above 2^32 - 1 (which must not wrap into a valid range).
bool IVDecimalValue(const QString& text, uint32_t* value);

}  // namespace zot

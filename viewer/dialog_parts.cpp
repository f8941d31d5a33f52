// Dialog texts, buttons and number checks shared by the viewer's dialogs.
#include "dialog_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include "platform/string_table.h"

namespace zot {

void IVSetDialogTitle(QDialog* dialog, uint32_t dialog_id)
{
    dialog->setWindowTitle(CIVStringTable::LoadDialog(dialog_id, 0));
}

QLabel* IVNewLabel(uint32_t dialog_id, uint32_t item, QWidget* buddy)
{
    const QString text = CIVStringTable::LoadDialog(dialog_id, item);
    // QLabel treats "&" as a mnemonic mark only when it has a buddy, so just the text without one
    // goes through StaticText.
    auto* label = new QLabel(buddy ? text : CIVStringTable::StaticText(text));
    if (buddy)
        label->setBuddy(buddy);
    label->setVisible(!text.isEmpty());
    return label;
}

QDialogButtonBox* IVNewButtons(QDialog* dialog, uint32_t dialog_id, std::initializer_list<uint32_t> ids)
{
    auto* box = new QDialogButtonBox(Qt::Vertical, dialog);
    for (uint32_t id : ids) {
        auto* button = new QPushButton(CIVStringTable::LoadDialog(dialog_id, id));
        // Lets IVDlgItem find the button by its id.
        button->setObjectName(QString::number(id));
        if (id == 1) {
            box->addButton(button, QDialogButtonBox::AcceptRole);
            button->setDefault(true);
        } else {
            box->addButton(button, QDialogButtonBox::RejectRole);
        }
    }
    // The box reports roles, not ids: button 1 ends the dialog as accepted, every other id as
    // rejected.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QDialogButtonBox* IVNewCloseButton(QDialog* dialog, uint32_t dialog_id)
{
    // IVNewButtons stacks its buttons vertically, hence the change of orientation after it.
    QDialogButtonBox* box = IVNewButtons(dialog, dialog_id, {2});
    box->setOrientation(Qt::Horizontal);
    box->setCenterButtons(true);
    return box;
}

// `*value` is written only on success, so a caller's earlier value survives a false return.
bool IVDecimalValue(const QString& text, uint32_t* value)
{
    if (text.isEmpty())
        return false;
    uint64_t result = 0;
    for (QChar c : text) {
        // Signs, spaces and digits of other scripts fail here too.
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + static_cast<uint64_t>(c.unicode() - u'0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text is.
        // "4294967295" passes, "4294967296" fails at its last digit.
        if (result > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

}  // namespace zot

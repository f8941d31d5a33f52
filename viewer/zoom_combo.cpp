// Zoom combo on the toolbar.
#include "zoom_combo.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/string_table.h"

namespace zot {

CIVZoomCombo::CIVZoomCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setFixedWidth(80);
    setMaxVisibleItems(7);
    for (uint32_t id = 203; id <= 209; ++id)
        addItem(CIVStringTable::Load(id));
    setCurrentIndex(-1);
    // Return in the edit field would otherwise pick the entry whose text was typed.
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &CIVZoomCombo::presetChosen);
}

void CIVZoomCombo::ShowText(const QString& text)
{
    if (currentText() != text)
        setEditText(text);
}

bool CIVZoomCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace zot

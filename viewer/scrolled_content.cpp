// Scrolling a window's content: its layout moved, whole, into a scroll area.
#include "scrolled_content.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace zot {

namespace {

constexpr char kScrollName[] = "quillon_scrolled_content";

// Takes `widget` out of `layout` or the layouts it holds; false where none holds it.
bool take_out(QLayout* layout, QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            delete layout->takeAt(i);
            return true;
        }
        if (item->layout() != nullptr && take_out(item->layout(), widget))
            return true;
    }
    return false;
}

}  // namespace

bool IVScrollContent(QWidget* window, QSize room)
{
    QLayout* layout = window->layout();
    if (layout == nullptr)
        return false;
    if (window->findChild<QScrollArea*>(kScrollName, Qt::FindDirectChildrenOnly) != nullptr)
        return false;
    QList<QDialogButtonBox*> boxes;
    for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
        if (take_out(layout, box))
            boxes << box;
    const QMargins margins = layout->contentsMargins();

    // The layout, taken from the window, lays out the content (its widgets move along).
    auto* content = new QWidget;
    content->setLayout(layout);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(kScrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    scroll->setMinimumWidth(std::min(content->minimumSizeHint().width() + bar, room.width()));

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroll, 1);
    auto* foot = new QVBoxLayout;
    foot->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    // A row of buttons below, where they may have stood in a column beside the content.
    for (QDialogButtonBox* box : boxes) {
        box->setOrientation(Qt::Horizontal);
        foot->addWidget(box);
    }
    column->addLayout(foot);
    if (window->isVisible())
        scroll->show();
    // The window's least size becomes the new layout's at once, before the window is made smaller, also
    // where one was set on the window (Qt's print dialog has one).
    window->setMinimumSize(0, 0);
    column->invalidate();
    column->activate();
    return true;
}

}  // namespace zot

// The main window's toolbar: open, save, print, thumbnails, the zoom combo, zoom and fit buttons,
// Rotate Right with its drop-down menu, and the page buttons; dockable on any side and floatable.
#pragma once

#include <QToolBar>

#include <cstdint>
#include <functional>

class QMenu;
class QToolButton;

namespace zot {

class CIVZoomCombo;

class CIVToolBar : public QToolBar {
    Q_OBJECT

public:
    // `action` gives the command action of an id; `rotate_menu` is the drop-down of Rotate Right.
    CIVToolBar(const std::function<QAction*(uint32_t)>& action, QMenu* rotate_menu, QWidget* parent = nullptr);

    CIVZoomCombo* zoom_combo() const { return zoom_combo_; }
    QToolButton* rotate_button() const { return rotate_button_; }

private:
    CIVZoomCombo* zoom_combo_ = nullptr;
    QToolButton* rotate_button_ = nullptr;
};

}  // namespace zot

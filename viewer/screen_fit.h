// The size a top-level window opens at: the size it prefers, or less where the available area of its
// screen (the screen less the desktop's panels, and less the window manager's frame around the window)
// is smaller, so that the whole window, title bar and status bar included, opens on the screen.
#pragma once

#include <QSize>

class QWidget;

namespace zot {

// Resizes the top-level `window`, before it is shown, to `preferred` or to less, so that it and the
// window manager's frame around it fit the available area of the screen it opens on (its parent's).
void IVResizeWithinScreen(QWidget* window, QSize preferred);

}  // namespace zot

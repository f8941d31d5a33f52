// Fitting a new top-level window to the available area of its screen.
#include "screen_fit.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zot {

namespace {

// Room for a title bar and borders while no window of the application shows what the window manager
// draws: openbox's frame is 20 pixels above the window, 5 below and 1 at each side; the allowance
// leaves room for taller title bars.
constexpr QMargins kFrameAllowance(8, 40, 8, 8);

// The frame the window manager draws around `window`'s parent, once that is on the screen: the dialogs
// of a window get the same frame. Else the allowance.
QMargins frame_of_parent(const QWidget* window)
{
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent == nullptr || !parent->isVisible())
        return kFrameAllowance;
    const QRect frame = parent->frameGeometry();
    const QRect client = parent->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // A frame not yet known (the window manager has not framed the parent) reads as none.
    return margins.isNull() ? kFrameAllowance : margins;
}

// `preferred`, made no wider and no taller than `available` less `frame`.
QSize size_within(QSize preferred, const QRect& available, const QMargins& frame)
{
    const QRect room = available.marginsRemoved(frame);
    return QSize(std::max(1, std::min(preferred.width(), room.width())),
                 std::max(1, std::min(preferred.height(), room.height())));
}

}  // namespace

void IVResizeWithinScreen(QWidget* window, QSize preferred)
{
    const QWidget* on = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen* screen = on->screen();
    if (screen == nullptr) {
        window->resize(preferred);
        return;
    }
    window->resize(size_within(preferred, screen->availableGeometry(), frame_of_parent(window)));
}

}  // namespace zot

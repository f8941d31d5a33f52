// Fitting top-level windows to the work area of their screen, and keeping them whole in it once the
// window manager has framed and placed them.
#include "screen_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QRect>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/window_frame.h"
#include "scrolled_content.h"

namespace zot {

namespace {

// Room for a title bar and borders while nothing of the window manager's frames is known: openbox's
// frame is 20 pixels above the window, 5 below and 1 at each side, icewm's 24 above and 5 around; the
// allowance leaves room for taller title bars.
constexpr QMargins kFrameAllowance(8, 40, 8, 8);

// A correction, or a resize the window manager has yet to carry out, is looked at again after this long
// even when the window manager says nothing of it; a resize is waited for this long at most.
constexpr int kRecheckMilliseconds = 100;
constexpr int kResizeWaitMilliseconds = 2000;
// A window shown but not framed is looked at again whenever the X server reports on it, and after this
// long is taken as placed without a frame (no window manager runs, or one that draws no frames): a
// window manager that frames windows frames them before it maps them.
constexpr int kUnframedWaitMilliseconds = 2000;

// Corrections of one placing at most: a window manager that will not have the window whole is not fought.
constexpr int kMostCorrections = 4;

CIVScreenKeeper* the_keeper = nullptr;

QMargins margins_between(const QRect& frame, const QRect& client)
{
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame around `window` as the window system has it, if it has framed it.
std::optional<QMargins> framed_margins(const QWidget* window)
{
    if (window == nullptr || !window->isVisible())
        return std::nullopt;
    const std::optional<CIVWindowFrame> placed = CIVReadWindowFrame(window->windowHandle());
    if (!placed || !placed->framed)
        return std::nullopt;
    return margins_between(placed->frame, placed->client);
}

// The work area of `screen` in Qt's scaled pixels. At a fractional scale Qt rounds the area's edges and
// a window's to the nearest device pixel each, and a window inside the rounded area may reach a device
// pixel past it: a scaled pixel less at each edge inside the screen keeps it whole in device pixels too.
QRect work_area(const QScreen& screen)
{
    const QRect area = screen.availableGeometry();
    const qreal ratio = screen.devicePixelRatio();
    if (ratio == std::floor(ratio))
        return area;
    const QRect whole = screen.geometry();
    const int left = area.left() > whole.left() ? 1 : 0;
    const int top = area.top() > whole.top() ? 1 : 0;
    return area.marginsRemoved(QMargins(left, top, 1, 1));
}

const QScreen* screen_of(const QWidget* window)
{
    const QWidget* on = window->parentWidget() ? window->parentWidget()->window() : window;
    return on->screen();
}

// The top-left corner that brings a frame of `size` at `corner` whole into `area` by the least move;
// a frame larger than the area keeps to its top left.
QPoint corner_within(QPoint corner, QSize size, const QRect& area)
{
    const int left = std::min(corner.x(), area.left() + area.width() - size.width());
    const int top = std::min(corner.y(), area.top() + area.height() - size.height());
    return QPoint(std::max(area.left(), left), std::max(area.top(), top));
}

// Windows that are the application's own top-level windows rather than menus, tips or splashes.
bool is_kept(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// The room `area` leaves a window inside a frame of `frame`.
QSize room_within(const QRect& area, const QMargins& frame)
{
    return area.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
}

// Lets `widget` be made as small as `room` where what it holds needs more: its content then scrolls.
void let_shrink_to(QWidget* widget, QSize room)
{
    const QSize smallest = widget->minimumSize().expandedTo(widget->minimumSizeHint());
    if (smallest.width() > room.width() || smallest.height() > room.height())
        IVScrollContent(widget, room);
}

// Whether the window manager keeps `widget` in a state of its own (the user's maximizing, say), where
// it is not placed.
bool in_managed_state(const QWidget* widget)
{
    return (widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

// Where to put the window `placed` for it and its frame to lie whole in `area`: moved by the least, and
// made smaller where it does not fit.
QRect whole_within(const CIVWindowFrame& placed, const QRect& area)
{
    const QMargins frame = margins_between(placed.frame, placed.client);
    const QSize room = room_within(area, frame);
    const QSize client = placed.client.size().boundedTo(room);
    const QPoint corner = corner_within(placed.frame.topLeft(), client.grownBy(frame), area);
    // Placed by the window's own corner, which every window manager honours as asked (a frame's corner
    // some place as the window's).
    return QRect(placed.client.topLeft() + (corner - placed.frame.topLeft()), client);
}

}  // namespace

QMargins IVFrameMargins(const QWidget* window)
{
    if (const std::optional<QMargins> own = framed_margins(window))
        return *own;
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    // The dialogs of a window get the same frame.
    if (const std::optional<QMargins> parents = framed_margins(parent))
        return *parents;
    return kFrameAllowance;
}

QSize IVRoomOnScreen(const QWidget* window)
{
    const QScreen* screen = screen_of(window);
    if (screen == nullptr)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect room = work_area(*screen).marginsRemoved(IVFrameMargins(window));
    return QSize(std::max(1, room.width()), std::max(1, room.height()));
}

void IVResizeWithinScreen(QWidget* window, QSize preferred)
{
    window->resize(preferred.boundedTo(IVRoomOnScreen(window)));
}

void IVKeepWholeOnScreen(QWidget* window)
{
    if (CIVScreenKeeper* keeper = CIVScreenKeeper::instance())
        keeper->Keep(window);
}

// One window being kept: from the program's showing or resizing it until its window manager has placed
// it and it lies whole in the work area.
struct CIVScreenKeeper::Kept {
    Kept(QWidget* shown, QWindow* handle) : widget(shown), window(handle) {}

    QPointer<QWidget> widget;
    QPointer<QWindow> window;
    bool check_pending = false;
    int corrections = 0;
    // Since a check found the window on the window system at another size than the program last gave it.
    QElapsedTimer resizing;
    // The window was found shown without a frame, and is waited for to get one; the wait has run out.
    bool awaiting_frame = false;
    bool frame_wait_over = false;
};

CIVScreenKeeper::CIVScreenKeeper()
    : watch_(std::make_unique<CIVWindowFrameWatch>([this](QWindow* window) { Schedule(window); })),
      kept_(std::make_unique<std::vector<Kept>>())
{
    the_keeper = this;
    qApp->installEventFilter(this);
}

CIVScreenKeeper::~CIVScreenKeeper()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    if (the_keeper == this)
        the_keeper = nullptr;
}

CIVScreenKeeper* CIVScreenKeeper::instance()
{
    return the_keeper;
}

void CIVScreenKeeper::Keep(QWidget* widget)
{
    QWindow* window = widget->windowHandle();
    if (window == nullptr)
        return;
    auto it = std::find_if(kept_->begin(), kept_->end(), [&](const Kept& k) { return k.widget == widget; });
    if (it == kept_->end()) {
        it = kept_->emplace(kept_->end(), widget, window);
    } else {
        // Kept anew, with the check already asked for still to come.
        const bool check_pending = it->check_pending;
        *it = Kept(widget, window);
        it->check_pending = check_pending;
    }
    // A shown window the program resized is asked at once, with the resize, to lie whole.
    if (window->isExposed())
        AskWhole(*it);
    Schedule(window);
}

void CIVScreenKeeper::AskWhole(Kept& kept)
{
    const QScreen* screen = screen_of(kept.widget);
    if (screen == nullptr)
        return;
    const QRect area = work_area(*screen);
    const QMargins frame = IVFrameMargins(kept.widget);
    const QScopedValueRollback<bool> placing(placing_, true);
    let_shrink_to(kept.widget, room_within(area, frame));
    const QRect client = kept.window->geometry();
    const QRect whole = whole_within(CIVWindowFrame{client, client.marginsAdded(frame), true}, area);
    if (whole != client)
        kept.window->setGeometry(whole);
}

bool CIVScreenKeeper::Placing(const QWidget* window) const
{
    return std::any_of(kept_->begin(), kept_->end(), [&](const Kept& k) { return k.widget == window; });
}

CIVScreenKeeper::Kept* CIVScreenKeeper::Find(const QWindow* window)
{
    if (window == nullptr)
        return nullptr;
    auto it = std::find_if(kept_->begin(), kept_->end(), [&](const Kept& k) { return k.window == window; });
    return it == kept_->end() ? nullptr : &*it;
}

void CIVScreenKeeper::Forget(const QObject* widget)
{
    kept_->erase(std::remove_if(kept_->begin(), kept_->end(),
                                [&](const Kept& k) { return !k.widget || k.widget == widget; }),
                 kept_->end());
}

bool CIVScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // The program's own showing and hiding; the window system's (a window minimized and restored) are
    // spontaneous, and a restore is no new placing.
    case QEvent::Show:
        if (event->spontaneous())
            break;
        // Where a window manager places the windows; elsewhere only the program's own resizes are kept.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && is_kept(widget) && watch_->active())
            Keep(widget);
        // A kept widget's window is shown after it, once Qt has placed a dialog over its parent, and before
        // the window manager has it. A window shown over no other is left to the window manager's placing.
        else if (Kept* kept = Find(qobject_cast<QWindow*>(watched));
                 kept && kept->widget && kept->widget->parentWidget())
            AskWhole(*kept);
        break;
    case QEvent::Hide:
        if (!event->spontaneous())
            Forget(watched);
        break;
    case QEvent::Resize:
        // A shown window the program or Qt resized (a dialog whose layout grew, say) is kept whole once
        // more; the window system's resizes, the user's and the window manager's, are spontaneous. So are
        // the keeper's own, which reach the widget from its window.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            if (!event->spontaneous() && is_kept(widget) && widget->isVisible() &&
                !in_managed_state(widget) && watch_->active() && !placing_)
                Keep(widget);
            break;
        }
        [[fallthrough]];
    case QEvent::Expose:
    case QEvent::Move:
        if (auto* window = qobject_cast<QWindow*>(watched))
            Schedule(window);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CIVScreenKeeper::Schedule(QWindow* window)
{
    Kept* kept = Find(window);
    if (kept == nullptr || kept->check_pending)
        return;
    kept->check_pending = true;
    // After the toolkit has handled the event that moved or framed the window.
    QMetaObject::invokeMethod(this, [this, window = QPointer<QWindow>(window)] {
        if (window)
            Check(window);
    }, Qt::QueuedConnection);
}

void CIVScreenKeeper::CheckAgainIn(QWindow* window, int milliseconds)
{
    QTimer::singleShot(milliseconds, this, [this, window = QPointer<QWindow>(window)] {
        if (window)
            Schedule(window);
    });
}

bool CIVScreenKeeper::AwaitFrame(Kept& kept)
{
    if (!watch_->active() || kept.frame_wait_over)
        return false;
    if (!kept.awaiting_frame) {
        kept.awaiting_frame = true;
        QTimer::singleShot(kUnframedWaitMilliseconds, this, [this, window = kept.window] {
            Kept* still = Find(window);
            if (still == nullptr || !still->awaiting_frame)
                return;
            still->frame_wait_over = true;
            Schedule(window);
        });
    }
    return true;
}

bool CIVScreenKeeper::AwaitResize(Kept& kept, const CIVWindowFrame& placed)
{
    if (placed.client.size() == kept.window->geometry().size()) {
        kept.resizing.invalidate();
        return false;
    }
    if (!kept.resizing.isValid())
        kept.resizing.start();
    if (kept.resizing.elapsed() >= kResizeWaitMilliseconds)
        return false;
    CheckAgainIn(kept.window, kRecheckMilliseconds);
    return true;
}

void CIVScreenKeeper::Check(QWindow* window)
{
    Kept* kept = Find(window);
    if (kept == nullptr)
        return;
    kept->check_pending = false;
    // Looked at again once the window manager has mapped it.
    if (!kept->widget || !kept->widget->isVisible() || !window->isExposed() || window->screen() == nullptr)
        return;
    const std::optional<CIVWindowFrame> placed = CIVReadWindowFrame(window);
    if (!placed || (!placed->framed && AwaitFrame(*kept)))
        return;
    if (AwaitResize(*kept, *placed))
        return;
    const QRect area = work_area(*window->screen());
    if (area.contains(placed->frame) || kept->corrections >= kMostCorrections) {
        // Placed: whatever happens to the window from now on is the user's doing.
        Forget(kept->widget);
        return;
    }
    ++kept->corrections;
    const QScopedValueRollback<bool> placing(placing_, true);
    let_shrink_to(kept->widget, room_within(area, margins_between(placed->frame, placed->client)));
    window->setGeometry(whole_within(*placed, area));
    CheckAgainIn(window, kRecheckMilliseconds);
}

}  // namespace zot

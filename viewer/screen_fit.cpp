// Fitting top-level windows to the work area of their screen, and keeping them whole in it once the
// window manager has framed and placed them.
#include "screen_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/window_frame.h"

namespace zot {

namespace {

// Room for a title bar and borders while nothing of the window manager's frames is known: openbox's
// frame is 20 pixels above the window, 5 below and 1 at each side, icewm's 24 above and 5 around; the
// allowance leaves room for taller title bars.
constexpr QMargins kFrameAllowance(8, 40, 8, 8);

// How long after the window manager has framed and placed a window its moves are still the window
// manager's placing, not the user's.
constexpr int kSettleMilliseconds = 2000;
// A correction is looked at again after this long even when the window manager says nothing of it.
constexpr int kCorrectionRecheckMilliseconds = 100;
// A window not yet framed is looked at again this often, this many times at most (ten seconds: a busy
// machine's window manager may take long).
constexpr int kUnframedRecheckMilliseconds = 50;
constexpr int kMostUnframedChecks = 200;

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
    const QRect room = screen->availableGeometry().marginsRemoved(IVFrameMargins(window));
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

// One window being kept: until its window manager has framed, placed and settled it.
struct CIVScreenKeeper::Kept {
    QPointer<QWidget> widget;
    QPointer<QWindow> window;
    bool check_pending = false;
    int corrections = 0;
    // Checks that found the window not yet framed.
    int unframed = 0;
    // Started when the window was first seen placed (framed, where a window manager frames windows).
    QElapsedTimer settling;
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
    if (it == kept_->end())
        it = kept_->insert(kept_->end(), Kept{widget, window, false, 0, 0, QElapsedTimer()});
    it->window = window;
    it->corrections = 0;
    it->unframed = 0;
    it->settling.invalidate();
    Schedule(window);
}

bool CIVScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Where a window manager places the windows; elsewhere only the program's own resizes are kept.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && is_kept(widget) && watch_->active())
            Keep(widget);
        break;
    case QEvent::Hide:
        kept_->erase(std::remove_if(kept_->begin(), kept_->end(),
                                    [&](const Kept& k) { return !k.widget || k.widget == watched; }),
                     kept_->end());
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        if (auto* window = qobject_cast<QWindow*>(watched))
            Schedule(window);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CIVScreenKeeper::Schedule(QWindow* window)
{
    auto it = std::find_if(kept_->begin(), kept_->end(), [&](const Kept& k) { return k.window == window; });
    if (it == kept_->end() || it->check_pending)
        return;
    it->check_pending = true;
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

void CIVScreenKeeper::Check(QWindow* window)
{
    auto it = std::find_if(kept_->begin(), kept_->end(), [&](const Kept& k) { return k.window == window; });
    if (it == kept_->end())
        return;
    Kept& kept = *it;
    kept.check_pending = false;
    if (!kept.widget || !kept.widget->isVisible() || !window->isExposed() || window->screen() == nullptr)
        return;
    const std::optional<CIVWindowFrame> placed = CIVReadWindowFrame(window);
    if (!placed)
        return;
    // The window manager frames the window before it places it; one that draws no frame at all is
    // waited for a while.
    if (watch_->active() && !placed->framed && ++kept.unframed <= kMostUnframedChecks) {
        CheckAgainIn(window, kUnframedRecheckMilliseconds);
        return;
    }
    if (!kept.settling.isValid()) {
        kept.settling.start();
        // A last look before the window is left to the user, for a window manager that moves it without
        // telling.
        CheckAgainIn(window, kSettleMilliseconds - kCorrectionRecheckMilliseconds);
    } else if (kept.settling.elapsed() > kSettleMilliseconds) {
        // Settled: later moves are the user's.
        kept_->erase(it);
        return;
    }
    const QRect area = window->screen()->availableGeometry();
    if (area.contains(placed->frame) || kept.corrections >= kMostCorrections)
        return;
    ++kept.corrections;
    const QMargins frame = margins_between(placed->frame, placed->client);
    const QSize room = area.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    const QSize client = placed->client.size().boundedTo(room);
    const QSize framed = client.grownBy(frame);
    const QPoint corner = corner_within(placed->frame.topLeft(), framed, area);
    // Placed by the window's own corner, which every window manager honours as asked (a frame's corner
    // some place as the window's).
    window->setGeometry(QRect(placed->client.topLeft() + (corner - placed->frame.topLeft()), client));
    CheckAgainIn(window, kCorrectionRecheckMilliseconds);
}

}  // namespace zot

// Top-level windows whole on the screen: the size a window opens at (the size it prefers, or less where
// the screen's work area less the window manager's frame around the window is smaller), and, for every
// top-level window the application shows, a keeper that moves the window, once its window manager has
// framed and placed it and whenever the program or Qt resizes it, just far enough for the whole of it,
// frame included, to lie in the work area, and makes it smaller where it does not fit.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class QWidget;
class QWindow;

namespace zot {

class CIVWindowFrameWatch;
struct CIVWindowFrame;

// The frame the window manager draws around `window`: read from the window system once the window is
// framed; before that its parent's, once the parent is framed; else room for a title bar and borders.
QMargins IVFrameMargins(const QWidget* window);

// The largest size `window` may have for it and its frame to fit the work area of its screen.
QSize IVRoomOnScreen(const QWidget* window);

// Resizes the top-level `window`, before it is shown, to `preferred` or to less, so that it and the
// window manager's frame around it fit the work area of the screen it opens on (its parent's).
void IVResizeWithinScreen(QWidget* window, QSize preferred);

// Keeps every top-level window of the application whole in the work area of its screen: once its window
// manager has framed and placed a window the program showed, and whenever the program or Qt resizes a
// shown window (a dialog that grows by its layout; on a window system whose window manager places the
// windows, and elsewhere through IVKeepWholeOnScreen), the window is moved just far enough to lie whole
// in the work area, and made smaller where it and its frame are larger than the work area; a window
// whose layout needs more room than that gets its content scrolled, its buttons below, on the screen.
// What the user does with a window, moving, resizing, maximizing, minimizing and restoring it, is left
// alone. One keeper serves the application while it lives.
class CIVScreenKeeper : public QObject {
    Q_OBJECT

public:
    CIVScreenKeeper();
    ~CIVScreenKeeper() override;

    // The application's keeper, if one lives.
    static CIVScreenKeeper* instance();

    // Keeps `window` whole once more: the program has resized it, or is about to show it.
    void Keep(QWidget* window);

    // Whether `window` is still being placed: shown or resized by the program, and not yet seen whole in
    // the work area (nor given up on).
    bool Placing(const QWidget* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Kept;
    Kept* Find(const QWindow* window);
    // Stops keeping `widget`, and any window whose widget is gone.
    void Forget(const QObject* widget);
    // The window system may have moved, framed or resized `window`: checks it once its events are handled.
    void Schedule(QWindow* window);
    void CheckAgainIn(QWindow* window, int milliseconds);
    // Whether to wait on for the window manager to frame the window of `kept`, found shown unframed.
    bool AwaitFrame(Kept& kept);
    // Whether to wait on for the window manager to carry out the size the program last gave the window
    // of `kept`, found `placed` at another: a resize moves a window too, where the window manager centres
    // it or keeps it on the screen. (A resize it refuses, the toolkit hears of.)
    bool AwaitResize(Kept& kept, const CIVWindowFrame& placed);
    // Asks for the window of `kept`, before its window manager places it or with the program's resize, to
    // be put where it and the frame it has (or will have) lie whole in the work area: Qt places a dialog
    // over its parent with a frame it guesses at, and by a corner some window managers take for the
    // window's own; asked for by the window's own corner, it is placed whole at once, with no correction
    // after it that a busy window manager carries out late.
    void AskWhole(Kept& kept);
    // Places the window once its window manager has: moves it whole into the work area if it is not.
    void Check(QWindow* window);

    std::unique_ptr<CIVWindowFrameWatch> watch_;
    std::unique_ptr<std::vector<Kept>> kept_;
    // The keeper is placing a window: the resizes this brings about are its own.
    bool placing_ = false;
};

// Keeps `window` whole on the screen once more after the program resized it (through the keeper).
void IVKeepWholeOnScreen(QWidget* window);

}  // namespace zot

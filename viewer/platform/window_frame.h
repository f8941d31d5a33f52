// Where the window system has a top-level window and the frame its window manager drew around it,
// read from the X server under X11 (else as Qt knows them) and given in Qt's scaled pixels, and a watch
// on the X events that move, frame or reframe the application's windows.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QRect>

#include <functional>
#include <optional>

class QWindow;

namespace zot {

struct CIVWindowFrame {
    // The window's own area and its frame's outer rectangle, in screen coordinates and in the scaled
    // pixels of Qt's geometries (device pixels divided by the device pixel ratio of the window's screen),
    // the frame rounded outwards.
    QRect client;
    QRect frame;
    // The window manager has taken the window into its frame (or said how wide its frame is).
    bool framed = false;
};

// Where `window` is now, once it exists on the window system; none before.
std::optional<CIVWindowFrame> CIVReadWindowFrame(const QWindow* window);

// Calls `changed` with the window whenever the X server reports that one of the application's
// top-level windows was mapped, moved, resized, reparented into a frame, or had a property (such as
// the frame's extents) changed. Nothing is reported on other window systems.
class CIVWindowFrameWatch : public QAbstractNativeEventFilter {
public:
    explicit CIVWindowFrameWatch(std::function<void(QWindow*)> changed);
    ~CIVWindowFrameWatch() override;
    CIVWindowFrameWatch(const CIVWindowFrameWatch&) = delete;
    CIVWindowFrameWatch& operator=(const CIVWindowFrameWatch&) = delete;

    // Whether the windows are on an X server, whose window manager frames and places them.
    bool active() const { return active_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    std::function<void(QWindow*)> changed_;
    bool active_ = false;
};

}  // namespace zot

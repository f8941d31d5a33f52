// Window frames from the X server: the window's place and its window manager's frame, as another
// client of the server would see them, not as the toolkit last heard of them.
#include "platform/window_frame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zot {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* x_connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom of _NET_FRAME_EXTENTS on `connection`: asked of the server once, not at every read (a
// round trip that blocks).
xcb_atom_t frame_extents_atom(xcb_connection_t* connection)
{
    static xcb_connection_t* interned_on = nullptr;
    static xcb_atom_t atom = XCB_NONE;
    if (connection != interned_on) {
        static const char kName[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, sizeof kName - 1, kName);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        atom = reply ? reply->atom : XCB_NONE;
        interned_on = connection;
    }
    return atom;
}

// The frame's extents the window manager published on `window` (left, right, top, bottom), if any.
std::optional<QMargins> published_extents(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t atom = frame_extents_atom(connection);
    if (atom == XCB_NONE)
        return std::nullopt;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// `window`'s rectangle in root coordinates, its border included; `top` becomes the ancestor just
// below the root (the window manager's frame, or the window itself when it is not reparented).
std::optional<QRect> rectangle_on_root(xcb_connection_t* connection, xcb_window_t window, xcb_window_t* top)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> corner(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!corner)
        return std::nullopt;
    *top = window;
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, *top), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
            break;
        *top = tree->parent;
    }
    const int border = geometry->border_width;
    return QRect(corner->dst_x - border, corner->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

// The window an event of type `Event` is about.
template <class Event>
xcb_window_t window_of(const xcb_generic_event_t* event)
{
    return reinterpret_cast<const Event*>(event)->window;
}

// The frame around the window `client` on the X server, in device pixels; none where the window
// manager has not framed it (nor said how wide its frame is).
std::optional<QMargins> frame_on_x_server(xcb_connection_t* connection, xcb_window_t window,
                                          const QRect& client, xcb_window_t top)
{
    // The frame the window manager says it draws; the window it reparented the window into may be
    // larger, with invisible borders to grip for resizing (metacity's), which may lie off the screen.
    if (const std::optional<QMargins> extents = published_extents(connection, window))
        return extents;
    if (top == window)
        return std::nullopt;
    xcb_window_t root_child = top;
    const std::optional<QRect> frame = rectangle_on_root(connection, top, &root_child);
    if (!frame)
        return std::nullopt;
    const QMargins margins(client.left() - frame->left(), client.top() - frame->top(),
                           frame->right() - client.right(), frame->bottom() - client.bottom());
    // While the window manager takes the window in, the window may not lie inside its frame yet.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return std::nullopt;
    return margins;
}

// The X server counts device pixels; Qt gives a window's place, its screen and the screen's work area in
// scaled pixels: device pixels divided by the screen's device pixel ratio, counted from the screen's
// top-left corner, which lies at the same point in both. Rounded as Qt rounds the window's own place.
QRect scaled_rectangle(const QRect& device, const QPoint& screen_corner, qreal ratio)
{
    const QPointF corner = QPointF(device.topLeft() - screen_corner) / ratio;
    return QRect(screen_corner + corner.toPoint(), (QSizeF(device.size()) / ratio).toSize());
}

// A frame's widths in scaled pixels, rounded up, so that the frame reckoned with is never narrower than
// the one drawn: a window kept whole with it is whole in device pixels too. (Less a hair before rounding
// up, for ratios such as 1.1 that a double does not hold exactly.)
QMargins scaled_margins(const QMargins& device, qreal ratio)
{
    const auto up = [ratio](int width) { return int(std::ceil(width / ratio - 1e-9)); };
    return QMargins(up(device.left()), up(device.top()), up(device.right()), up(device.bottom()));
}

std::optional<CIVWindowFrame> read_from_x_server(xcb_connection_t* connection, const QWindow& window)
{
    const auto id = xcb_window_t(window.winId());
    xcb_window_t top = id;
    const std::optional<QRect> client = rectangle_on_root(connection, id, &top);
    if (!client)
        return std::nullopt;
    const std::optional<QMargins> frame = frame_on_x_server(connection, id, *client, top);
    const QScreen* screen = window.screen();
    const QPoint screen_corner = screen != nullptr ? screen->geometry().topLeft() : QPoint();
    const qreal ratio = window.devicePixelRatio();
    const QRect scaled = scaled_rectangle(*client, screen_corner, ratio);
    if (!frame)
        return CIVWindowFrame{scaled, scaled, false};
    return CIVWindowFrame{scaled, scaled.marginsAdded(scaled_margins(*frame, ratio)), true};
}

}  // namespace

std::optional<CIVWindowFrame> CIVReadWindowFrame(const QWindow* window)
{
    if (window == nullptr || window->handle() == nullptr)
        return std::nullopt;
    if (xcb_connection_t* connection = x_connection())
        return read_from_x_server(connection, *window);
    const QRect frame = window->frameGeometry();
    return CIVWindowFrame{window->geometry(), frame, frame != window->geometry()};
}

CIVWindowFrameWatch::CIVWindowFrameWatch(std::function<void(QWindow*)> changed) : changed_(std::move(changed))
{
    active_ = x_connection() != nullptr;
    if (active_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

CIVWindowFrameWatch::~CIVWindowFrameWatch()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CIVWindowFrameWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_NONE;
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: window = window_of<xcb_configure_notify_event_t>(event); break;
    case XCB_REPARENT_NOTIFY: window = window_of<xcb_reparent_notify_event_t>(event); break;
    case XCB_MAP_NOTIFY: window = window_of<xcb_map_notify_event_t>(event); break;
    case XCB_PROPERTY_NOTIFY: window = window_of<xcb_property_notify_event_t>(event); break;
    default: return false;
    }
    for (QWindow* shown : QGuiApplication::topLevelWindows())
        if (shown->handle() != nullptr && xcb_window_t(shown->winId()) == window)
            changed_(shown);
    return false;
}

}  // namespace zot

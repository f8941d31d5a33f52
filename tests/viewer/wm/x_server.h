// The X server of the window tests, as another client sees it: where a window and its window manager's
// frame lie, and the screen's work area.
#pragma once

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zot::test {

// The X server as another client sees it: where a window's frame lies, and the screen's work area.
class XServer {
    template <class T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

public:
    XServer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool connected() const { return root_ != 0; }

    // Whether a window manager runs: one that keeps the standard check window on the root.
    bool HasWindowManager() { return !Cardinals(root_, "_NET_SUPPORTING_WM_CHECK", "WINDOW").empty(); }

    // The window manager's work area, else the whole root window.
    QRect WorkArea()
    {
        const std::vector<uint32_t> area = Cardinals(root_, "_NET_WORKAREA", "CARDINAL");
        if (area.size() >= 4)
            return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
        return Geometry(root_);
    }

    // Where `window` itself is, in root coordinates.
    QRect Client(xcb_window_t window)
    {
        QRect client = Geometry(window);
        Reply<xcb_translate_coordinates_reply_t> corner(
            xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr),
            &std::free);
        if (corner)
            client.moveTopLeft(QPoint(corner->dst_x, corner->dst_y));
        return client;
    }

    // The outer rectangle of the window that holds `window` at the top of the tree: the window
    // manager's frame around it (the window itself when it is not reparented), in root coordinates.
    QRect Frame(xcb_window_t window)
    {
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
            if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
                break;
            window = tree->parent;
        }
        return Geometry(window);
    }

    // Asks for `window` to be at `client` (root coordinates) as another client does, as a user's tool
    // does (xdotool): the window manager carries it out, or so much of it as it allows.
    void Configure(xcb_window_t window, const QRect& client)
    {
        const uint32_t values[] = {uint32_t(client.x()), uint32_t(client.y()), uint32_t(client.width()),
                                   uint32_t(client.height())};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(connection_);
    }

private:
    QRect Geometry(xcb_window_t window)
    {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
        if (!geometry)
            return QRect();
        const int border = geometry->border_width;
        return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }

    xcb_atom_t Atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name),
                                  nullptr),
            &std::free);
        return atom ? atom->atom : XCB_NONE;
    }

    std::vector<uint32_t> Cardinals(xcb_window_t window, const char* property, const char* type)
    {
        const auto cookie = xcb_get_property(connection_, 0, window, Atom(property), Atom(type), 0, 64);
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr),
                                              &std::free);
        if (!reply || reply->format != 32)
            return {};
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

}  // namespace zot::test

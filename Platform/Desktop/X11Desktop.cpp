/*
 * Implements IDesktop over one lazily opened xcb connection, held in Connection and replaced when
 * the display name changes or the connection breaks. Each public call takes the mutex and gets the
 * connection through Connect. Look-ups walk the root's children topmost first and descend into
 * windows without WM_CLASS, which are frames, up to kMaxFrameDepth levels. Posting sends a 32-bit
 * client message typed by the atom named kMessageAtomName, and MessageDecoder turns such an event
 * back into a WindowMessage on the receiving side.
 */
#include "Platform/Desktop/X11Desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace kv::desktop {

namespace {

// Window managers put each client inside a frame (sometimes a frame inside a frame); this
// bounds how far below a root child without WM_CLASS the search looks for the client.
constexpr int kMaxFrameDepth = 3;

// xcb allocates every reply with malloc and leaves freeing it to the caller, hence free rather
// than delete.
template <typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Only 8-bit data counts as text. A missing reply or another format gives an empty text, and
// embedded NULs are kept.
std::string PropertyText(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

// Empty when the window is gone or the query fails.
std::vector<xcb_window_t> ChildrenTopmostFirst(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The server lists children bottom to top.
    return std::vector<xcb_window_t>(std::make_reverse_iterator(children + count),
                                     std::make_reverse_iterator(children));
}

}  // namespace

// Owns the xcb connection and the atoms interned for it. The destructor closes the connection,
// including one that failed to open.
struct X11Desktop::Connection {
    std::string display;
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t message = XCB_ATOM_NONE;

    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }

    // WM_CLASS class part of each window (nullopt: no WM_CLASS); requests go out together.
    std::vector<std::optional<std::string>> ClassNames(const std::vector<xcb_window_t>& windows) const {
        // All requests go out before the first reply is awaited, so n windows cost one round trip
        // rather than n.
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t window : windows) {
            cookies.push_back(xcb_get_property(xcb, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        }
        std::vector<std::optional<std::string>> names;
        names.reserve(windows.size());
        for (auto cookie : cookies) {
            ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
            // "instance\0class\0"; an empty value counts as none (window managers set one
            // on their own helper windows).
            const std::string value = PropertyText(reply.get());
            if (value.empty()) {
                names.emplace_back();
                continue;
            }
            const std::size_t split = value.find('\0');
            // For example, "xterm\0XTerm\0" gives "XTerm". A value without any NUL gives an empty
            // class, which FindWindowByClass never matches. The request reads at most 1024 bytes.
            std::string className = split == std::string::npos ? std::string() : value.substr(split + 1);
            if (const std::size_t end = className.find('\0'); end != std::string::npos) {
                className.resize(end);
            }
            names.emplace_back(std::move(className));
        }
        return names;
    }

    std::string Title(xcb_window_t window) const {
        auto netCookie = xcb_get_property(xcb, 0, window, netWmName, utf8String, 0, 1024);
        auto plainCookie = xcb_get_property(xcb, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        ReplyPtr<xcb_get_property_reply_t> netReply(xcb_get_property_reply(xcb, netCookie, nullptr));
        ReplyPtr<xcb_get_property_reply_t> plainReply(xcb_get_property_reply(xcb, plainCookie, nullptr));
        // A property that does not exist comes back with type NONE, and only then is WM_NAME used.
        // Titles are compared as stored, with no encoding conversion.
        if (netReply && netReply->type != XCB_ATOM_NONE) {
            return PropertyText(netReply.get());
        }
        return PropertyText(plainReply.get());
    }

    using Match = std::function<bool(xcb_window_t window, const std::string& className)>;

    WindowHandle Find(const Match& match) const { return Search(ChildrenTopmostFirst(xcb, root), 0, match); }

    // Searches depth first in the given order, and the first match wins. Only windows with
    // WM_CLASS are offered to match, so a title search skips windows without a class as well. Root
    // children are depth 0 and the search stops descending at kMaxFrameDepth, so windows three
    // levels below them are the deepest examined.
    WindowHandle Search(const std::vector<xcb_window_t>& windows, int depth, const Match& match) const {
        const auto classNames = ClassNames(windows);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (classNames[i]) {
                if (match(windows[i], *classNames[i])) {
                    return windows[i];
                }
            } else if (depth < kMaxFrameDepth) {
                // No WM_CLASS: a window manager's frame (look inside) or a helper window
                // such as a toolkit's hidden client leader (nothing inside).
                if (WindowHandle found = Search(ChildrenTopmostFirst(xcb, windows[i]), depth + 1, match)) {
                    return found;
                }
            }
        }
        return kNoWindow;
    }
};

X11Desktop::X11Desktop(std::string displayName) : fixedDisplay_(std::move(displayName)) {}

X11Desktop::~X11Desktop() = default;

X11Desktop::Connection* X11Desktop::Connect() {
    // Runs with mutex_ held. Without a fixed display name, $DISPLAY is read on each call, so a
    // changed value leads to a new connection.
    std::string display = fixedDisplay_;
    if (display.empty()) {
        const char* fromEnvironment = std::getenv("DISPLAY");
        display = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (connection_ && connection_->display == display && !xcb_connection_has_error(connection_->xcb)) {
        return connection_.get();
    }
    // The old connection is closed before the new one is tried. A failure therefore leaves no
    // connection, and the next call tries again.
    connection_.reset();
    if (display.empty()) {
        return nullptr;
    }
    int screenNumber = 0;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    // screenNumber receives the screen that the display name selects, for example 1 for ":0.1". On
    // a failure below, the local object disconnects as it goes out of scope.
    connection->xcb = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection->xcb)) {
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    connection->root = screens.data->root;
    connection->netWmName = InternAtom(connection->xcb, "_NET_WM_NAME");
    connection->utf8String = InternAtom(connection->xcb, "UTF8_STRING");
    // Both sides intern the message atom by name, so the sender and MessageDecoder agree on it
    // without sharing a value.
    connection->message = InternAtom(connection->xcb, kMessageAtomName);
    connection_ = std::move(connection);
    return connection_.get();
}

WindowHandle X11Desktop::FindWindowByClass(const std::string& className) {
    std::lock_guard lock(mutex_);
    Connection* connection = Connect();
    // No window has the empty class name (descriptors of windowless siblings give one).
    if (connection == nullptr || className.empty()) {
        return kNoWindow;
    }
    // Compares the class part exactly, with letter case significant.
    return connection->Find([&](xcb_window_t, const std::string& windowClass) { return windowClass == className; });
}

WindowHandle X11Desktop::FindWindowByTitle(const std::string& title) {
    std::lock_guard lock(mutex_);
    Connection* connection = Connect();
    if (connection == nullptr) {
        return kNoWindow;
    }
    // Each candidate costs its own round trip for its two title properties.
    return connection->Find(
        [&](xcb_window_t window, const std::string&) { return connection->Title(window) == title; });
}

std::optional<WindowRect> X11Desktop::GetWindowRect(WindowHandle window) {
    std::lock_guard lock(mutex_);
    Connection* connection = Connect();
    if (connection == nullptr || window == kNoWindow) {
        return std::nullopt;
    }
    auto geometryCookie = xcb_get_geometry(connection->xcb, window);
    // The geometry reply gives the size without the border, and translating the window's (0,0) to
    // the root gives its screen origin. For example, origin (100,50) with size 640x480 gives {100,
    // 50, 740, 530}.
    auto originCookie = xcb_translate_coordinates(connection->xcb, window, connection->root, 0, 0);
    ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection->xcb, geometryCookie, nullptr));
    ReplyPtr<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection->xcb, originCookie, nullptr));
    // Either reply is missing when the window no longer exists.
    if (!geometry || !origin) {
        return std::nullopt;
    }
    WindowRect rect;
    rect.left = origin->dst_x;
    rect.top = origin->dst_y;
    rect.right = rect.left + geometry->width;
    rect.bottom = rect.top + geometry->height;
    return rect;
}

bool X11Desktop::PostMessage(WindowHandle window, const WindowMessage& message) {
    std::lock_guard lock(mutex_);
    Connection* connection = Connect();
    if (connection == nullptr || window == kNoWindow) {
        return false;
    }
    // xcb_send_event always copies 32 bytes, so the event lives in a buffer of that size.
    alignas(xcb_client_message_event_t) char buffer[32] = {};
    auto* event = reinterpret_cast<xcb_client_message_event_t*>(buffer);
    event->response_type = XCB_CLIENT_MESSAGE;
    event->format = 32;
    event->window = window;
    event->type = connection->message;
    event->data.data32[0] = message.message;
    event->data.data32[1] = message.wParam;
    // lParam travels as its bit pattern, and Decode casts it back, so negative values survive.
    event->data.data32[2] = static_cast<std::uint32_t>(message.lParam);
    // With propagation off and an empty event mask, the event goes to the client that created the
    // window. The checked request waits for the server, so a vanished window gives false. True
    // only means the server accepted the event, not that it was handled.
    auto cookie = xcb_send_event_checked(connection->xcb, 0, window, XCB_EVENT_MASK_NO_EVENT, buffer);
    ReplyPtr<xcb_generic_error_t> error(xcb_request_check(connection->xcb, cookie));
    return !error;
}

std::uint32_t InternAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
    auto cookie = xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    // XCB_ATOM_NONE when the request fails.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

MessageDecoder::MessageDecoder(xcb_connection_t* connection) {
    if (connection != nullptr && !xcb_connection_has_error(connection)) {
        messageAtom_ = InternAtom(connection, kMessageAtomName);
    }
}

std::optional<WindowMessage> MessageDecoder::Decode(const void* event) const {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The high bit of response_type marks an event sent by another client, as PostMessage's are,
    // so it is masked off before the comparison.
    if (generic == nullptr || messageAtom_ == XCB_ATOM_NONE || (generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return std::nullopt;
    }
    const auto* client = static_cast<const xcb_client_message_event_t*>(event);
    // Mirrors PostMessage's layout: format 32, the message atom as type, then message, wParam and
    // lParam in the first three words.
    if (client->format != 32 || client->type != messageAtom_) {
        return std::nullopt;
    }
    WindowMessage message;
    message.message = client->data.data32[0];
    message.wParam = client->data.data32[1];
    message.lParam = static_cast<std::int32_t>(client->data.data32[2]);
    return message;
}

void UseX11Desktop() {
    // Built once and kept until exit, so the installed pointer stays valid; later calls install
    // the same object again.
    static X11Desktop x11Desktop;
    SetProgramDesktop(&x11Desktop);
}

}  // namespace kv::desktop

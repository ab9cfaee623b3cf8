#pragma once
// The X11 desktop over a pure xcb connection.
//  - A window's class name is the class part of its WM_CLASS, its title _NET_WM_NAME (UTF-8)
//    or, without it, WM_NAME.
//  - A posted message is a ClientMessage of format 32 whose type is the atom
//    kMessageAtomName and whose data are the message number and its two parameters. It is
//    sent with an empty event mask, which delivers it to the client that created the window.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Desktop/Desktop.h"

struct xcb_connection_t;

namespace kv::desktop {

inline constexpr const char* kMessageAtomName = "_KESTROVIA_MESSAGE";

class X11Desktop : public IDesktop {
public:
    // displayName: an X display such as ":3"; empty follows $DISPLAY, reconnecting when it
    // changes. The connection is made on first use and again after it broke.
    explicit X11Desktop(std::string displayName = {});
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    WindowHandle FindWindowByClass(const std::string& className) override;
    WindowHandle FindWindowByTitle(const std::string& title) override;
    std::optional<WindowRect> GetWindowRect(WindowHandle window) override;
    bool PostMessage(WindowHandle window, const WindowMessage& message) override;

private:
    struct Connection;
    Connection* Connect();  // nullptr without a display; call with mutex_ held

    std::string fixedDisplay_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

// Makes the X11 desktop of $DISPLAY (followed when DISPLAY changes) the program's desktop
// (SetProgramDesktop). Idempotent; the desktop lives until the program ends.
void UseX11Desktop();

// The atom of a name on a connection; 0 (none) when the server cannot give it, or when
// onlyIfExists and no client has interned the name yet.
std::uint32_t InternAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);

// Recognises the suite's messages among the events a program receives on its own X
// connection (a Qt program calls it from its native event filter).
class MessageDecoder {
public:
    // Interns the message atom on the given connection; the connection must outlive this.
    explicit MessageDecoder(xcb_connection_t* connection);

    // event: an xcb_generic_event_t*. The message when it is one of ours, else nullopt.
    std::optional<WindowMessage> Decode(const void* event) const;

private:
    std::uint32_t messageAtom_ = 0;
};

}  // namespace kv::desktop

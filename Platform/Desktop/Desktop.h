#pragma once
// Top-level windows of other programs on the desktop: look one up by its class name or its
// title, read where it is, post it a message. This is how the suite's programs find and talk
// to each other's main windows. Program logic uses the IDesktop interface so that it can be
// tested with a fake; the real implementation talks to the X server (X11Desktop.h, a library of
// its own, so that a program without windows, such as a console host of the model, links no X
// library).
#include <cstdint>
#include <optional>
#include <string>

namespace kv::desktop {

// An X window id; 0 stands for "no window".
using WindowHandle = std::uint32_t;
inline constexpr WindowHandle kNoWindow = 0;

// Absolute screen rectangle of a window's content area; right and bottom are exclusive.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// A posted message: its number (the suite numbers them from 1024 up, 1089 for example) and
// its two parameters.
struct WindowMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::int32_t lParam = 0;
    bool operator==(const WindowMessage&) const = default;
};

class IDesktop {
public:
    virtual ~IDesktop() = default;

    // The first top-level window, topmost first, whose class name is exactly className;
    // kNoWindow when there is none or no desktop can be reached.
    virtual WindowHandle FindWindowByClass(const std::string& className) = 0;
    // The same, by exact title.
    virtual WindowHandle FindWindowByTitle(const std::string& title) = 0;
    // nullopt when the window does not exist (any more).
    virtual std::optional<WindowRect> GetWindowRect(WindowHandle window) = 0;
    // Queues the message for the window's owner and returns without waiting for it to be
    // handled; false when the window does not exist or the desktop cannot be reached.
    virtual bool PostMessage(WindowHandle window, const WindowMessage& message) = 0;
};

// The desktop the program runs on: the one installed by SetDesktop, else the program's own
// desktop (SetProgramDesktop; UseX11Desktop makes it the X11 desktop of $DISPLAY, and the core's
// start-up does so), else a desktop without windows where every look-up gives kNoWindow and
// nothing can be posted.
IDesktop& Desktop();
// Installs a desktop for the whole process (tests install a fake); nullptr restores the
// program's own. The caller keeps ownership and must keep the object alive while installed.
void SetDesktop(IDesktop* desktop);
// The program's own desktop, used while SetDesktop has installed none; the same ownership rule.
void SetProgramDesktop(IDesktop* desktop);

}  // namespace kv::desktop

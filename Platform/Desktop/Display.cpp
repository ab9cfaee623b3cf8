/*
 * Decides whether a Qt program would reach an X display. The platform and display are taken from
 * the command line before the environment, and a real connection is tried only when the platform
 * is xcb or Qt's default.
 */
#include "Platform/Desktop/Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace kv::desktop {

namespace {

// The value following "-option" or "--option" (Qt accepts both), else nullptr.
const char* OptionValue(int argc, const char* const* argv, std::string_view option) {
    // Because of i + 1 < argc, an option given last, without a value, is never matched. The first
    // occurrence wins, and the "-option=value" form is not recognised.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--")) argument.remove_prefix(1);
        if (argument.starts_with('-') && argument.substr(1) == option) return argv[i + 1];
    }
    return nullptr;
}

// Qt's first platform choice: "xcb" from "xcb:option" or "xcb;offscreen"; empty for its default.
std::string FirstPlatform(const char* choice) {
    if (choice == nullptr) return {};
    std::string first(choice);
    // For example, "xcb:foo;offscreen" is cut to "xcb:foo" and then to "xcb".
    first = first.substr(0, first.find(';'));
    return first.substr(0, first.find(':'));
}

}  // namespace

std::optional<std::string> MissingDisplay(int argc, const char* const* argv) {
    const char* platformChoice = OptionValue(argc, argv, "platform");
    if (platformChoice == nullptr) platformChoice = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = FirstPlatform(platformChoice);
    if (!platform.empty() && platform != "xcb") return std::nullopt;

    const char* display = OptionValue(argc, argv, "display");
    if (display == nullptr) display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return "no X display: DISPLAY is not set";
    // xcb_connect returns a connection object even when it fails, so the object is checked for an
    // error and then disconnected in every case.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open the X display \"" + std::string(display) + "\"";
    return std::nullopt;
}

}  // namespace kv::desktop

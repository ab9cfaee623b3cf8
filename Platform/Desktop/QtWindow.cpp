/*
 * Reaches the X window behind a Qt widget through Qt's own xcb connection and rewrites the class
 * part of its WM_CLASS; off the xcb platform both calls have no effect.
 */
#include "Platform/Desktop/QtWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kv::desktop {

xcb_connection_t* QtX11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

void SetWindowClass(QWidget& window, const std::string& className) {
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) return;
    // winId creates the native window when the widget has none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // WM_CLASS holds two NUL-terminated strings: instance, then class.
    std::string instance;
    xcb_get_property_reply_t* current = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (current != nullptr && current->format == 8) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(current));
        instance.assign(bytes, strnlen(bytes, static_cast<std::size_t>(xcb_get_property_value_length(current))));
    }
    std::free(current);
    // A window with no instance part yet gets the application name.
    if (instance.empty()) instance = QCoreApplication::applicationName().toStdString();
    std::string value = instance;
    value += '\0';
    value += className;
    value += '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    // Flushes so that the new class reaches the server before the window is mapped.
    xcb_flush(connection);
}

}  // namespace kv::desktop

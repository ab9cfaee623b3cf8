/*
 * Reads the window's current _NET_WM_STATE atom list, adds the skip-taskbar and skip-pager atoms
 * it lacks, and writes the whole list back with one replace, then flushes; without an X11
 * connection it returns at once.
 */
#include "Programs/hotbutton/TaskbarHint.h"

#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Platform/Desktop/QtWindow.h"
#include "Platform/Desktop/X11Desktop.h"

namespace kv::hotbutton {

void SkipTaskbar(QWidget& window) {
    xcb_connection_t* connection = kv::desktop::QtX11Connection();
    // No X11 connection from Qt means another platform, so there is nothing to set.
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = kv::desktop::InternAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    // Keep whatever states are already asked for.
    xcb_get_property_reply_t* current = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // With no reply, or a property of another type or format, the list starts empty and only the
    // two skip atoms are written.
    if (current != nullptr && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current));
        atoms.assign(values, values + xcb_get_property_value_length(current) / sizeof(xcb_atom_t));
    }
    // Freeing a null reply does nothing, so this also covers a failed request.
    std::free(current);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t wanted = kv::desktop::InternAtom(connection, name);
        // Atoms the server could not intern are skipped, and ones already listed are not added
        // twice, so repeated calls leave one copy each.
        if (wanted != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), wanted) == atoms.end()) {
            atoms.push_back(wanted);
        }
    }
    // Replace mode keeps earlier states only because they were read into the list first.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

}  // namespace kv::hotbutton

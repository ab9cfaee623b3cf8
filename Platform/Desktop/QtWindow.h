#pragma once
// The X11 side of a Qt program's own windows, for what Qt offers no call of its own. Off X11
// (the offscreen platform of the tests) there is no X connection and these do nothing.
//
//   kv::desktop::SetWindowClass(form, "TMainForm");   // in the form's showEvent, before mapping
#include <string>

class QWidget;
struct xcb_connection_t;

namespace kv::desktop {

// The running Qt application's own X connection; nullptr when it runs on another platform.
xcb_connection_t* QtX11Connection();

// Sets the class part of the window's WM_CLASS, the name other programs look the window up by
// (FindWindowByClass), keeping the instance part Qt gave it. Qt derives the class from the
// application name, which is also the caption of the suite's custom message dialogs, so the
// two are kept apart here. Call it before each show: Qt makes a new X window when some window
// flags change.
void SetWindowClass(QWidget& window, const std::string& className);

}  // namespace kv::desktop

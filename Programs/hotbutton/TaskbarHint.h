#pragma once
// Keeps a top-level window out of the taskbar: sets _NET_WM_STATE_SKIP_TASKBAR (and
// _SKIP_PAGER) on its X window. Call it after the native window exists and before it is first
// shown; Qt merges the states it adds itself (always-on-top) with these when it maps the window.
// Does nothing on platforms other than X11 (the offscreen platform has no taskbar).
class QWidget;

namespace kv::hotbutton {

void SkipTaskbar(QWidget& window);

}  // namespace kv::hotbutton

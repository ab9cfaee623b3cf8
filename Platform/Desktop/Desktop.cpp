/*
 * Picks the process's IDesktop from two atomic slots, trying the installed one before the
 * program's own. When both are empty it falls back to a function-local desktop that finds no
 * window and posts nothing.
 */
#include "Platform/Desktop/Desktop.h"

#include <atomic>

namespace kv::desktop {

namespace {

class DesktopWithoutWindows : public IDesktop {
public:
    WindowHandle FindWindowByClass(const std::string&) override { return kNoWindow; }
    WindowHandle FindWindowByTitle(const std::string&) override { return kNoWindow; }
    std::optional<WindowRect> GetWindowRect(WindowHandle) override { return std::nullopt; }
    bool PostMessage(WindowHandle, const WindowMessage&) override { return false; }
};

std::atomic<IDesktop*> installedDesktop{nullptr};
std::atomic<IDesktop*> programDesktop{nullptr};

}  // namespace

IDesktop& Desktop() {
    // Each slot is read once, so a desktop swapped in by another thread is either used whole or
    // not at all; keeping it alive remains the caller's duty.
    if (IDesktop* installed = installedDesktop.load()) return *installed;
    if (IDesktop* own = programDesktop.load()) return *own;
    static DesktopWithoutWindows none;
    return none;
}

void SetDesktop(IDesktop* desktop) { installedDesktop.store(desktop); }

void SetProgramDesktop(IDesktop* desktop) { programDesktop.store(desktop); }

}  // namespace kv::desktop

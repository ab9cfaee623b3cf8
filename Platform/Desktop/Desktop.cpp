#include "Platform/Desktop/Desktop.h"

#include <atomic>

#include "Platform/Desktop/X11Desktop.h"

namespace kv::desktop {

namespace {
std::atomic<IDesktop*> installedDesktop{nullptr};
}

IDesktop& Desktop() {
    if (IDesktop* installed = installedDesktop.load()) {
        return *installed;
    }
    static X11Desktop x11Desktop;
    return x11Desktop;
}

void SetDesktop(IDesktop* desktop) { installedDesktop.store(desktop); }

}  // namespace kv::desktop

// The desktop size envcheck reports covers every monitor: a private X server whose one wide
// screen is split into two RandR monitors side by side, as a two-monitor workstation shows it.
#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>

#include "Programs/envcheck/Probes.h"
#include "tests/fixtures/xvfb/XvfbDisplay.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// Declares one RandR monitor; the monitors last while this connection stays open. The monitor
// that takes the server's one output replaces the automatic monitor of that output.
void AddMonitor(Display* display, const char* name, int x, int width, int height, bool primary,
                RROutput* output) {
    XRRMonitorInfo monitor{};
    monitor.name = XInternAtom(display, name, False);
    monitor.primary = primary;
    monitor.x = x;
    monitor.y = 0;
    monitor.width = width;
    monitor.height = height;
    monitor.mwidth = width / 4;
    monitor.mheight = height / 4;
    monitor.noutput = output ? 1 : 0;
    monitor.outputs = output;
    XRRSetMonitor(display, DefaultRootWindow(display), &monitor);
    XSync(display, False);
}

TEST(EnvcheckMonitorsTest, TwoMonitorsSideBySideAddTheirWidths) {
    kv::testing::XvfbDisplay server(kv::testing::NoWindowManager::kKind, "2048x768x24");
    std::unique_ptr<Display, int (*)(Display*)> holder(XOpenDisplay(server.Name().c_str()), XCloseDisplay);
    ASSERT_TRUE(holder) << "cannot reach " << server.Name();
    XRRScreenResources* resources = XRRGetScreenResources(holder.get(), DefaultRootWindow(holder.get()));
    ASSERT_TRUE(resources && resources->noutput > 0);
    RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    AddMonitor(holder.get(), "LEFT", 0, 1024, 768, true, &output);
    AddMonitor(holder.get(), "RIGHT", 1024, 1024, 768, false, nullptr);

    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "envcheck_monitors_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "Qt should see both monitors";
    kv::envcheck::SystemRequirementProbes probes;
    EXPECT_EQ(probes.DesktopSize(), QSize(2048, 768));
}

}  // namespace

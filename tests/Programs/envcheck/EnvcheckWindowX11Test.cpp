// envcheck's window in this process on a private X server (see XvfbQtApplication.h): the
// re-run of a failing report arrives as message 1041 through the X server, and the window's
// class on the desktop is "TMainForm" while the suite's custom dialogs keep the application's
// title as their caption.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include "Core/UI/MessageDialog.h"
#include "Platform/Desktop/X11Desktop.h"
#include "Programs/envcheck/MainForm.h"
#include "Programs/envcheck/Probes.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/xvfb/XClient.h"

namespace {

// Failing answers for every check but the version (the machine hive is empty: unknown Windows).
class FailingProbes : public kv::envcheck::SystemRequirementProbes {
public:
    std::int64_t RamMegabytes() override { return 512; }
    QSize DesktopSize() override { return {800, 600}; }
    bool Ping(const std::string&) override { return false; }
};

// Counts the suite's messages the X server delivers to this process, by number and window.
class MessageCounter : public QAbstractNativeEventFilter {
public:
    explicit MessageCounter(xcb_connection_t* connection) : decoder_(connection) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        if (const auto decoded = decoder_.Decode(message)) {
            seen.emplace_back(decoded->message, static_cast<const xcb_client_message_event_t*>(message)->window);
        }
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;

private:
    kv::desktop::MessageDecoder decoder_;
};

xcb_connection_t* QtConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

class EnvcheckWindowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTROVIA_REGISTRY_MACHINE", (temp_.Path() / "machine.reg").c_str(), 1);
        setenv("KESTROVIA_REGISTRY_USER", (temp_.Path() / "user.reg").c_str(), 1);
        setenv("KESTROVIA_OS_RELEASE", (temp_.Path() / "no-os-release").c_str(), 1);
        kv::desktop::UseX11Desktop();  // as the core's start-up does in the program
    }
    void TearDown() override {
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
        unsetenv("KESTROVIA_REGISTRY_USER");
        unsetenv("KESTROVIA_OS_RELEASE");
    }
    kv::testing::TempFolder temp_{"kv_envcheck_window_x11_"};
    FailingProbes probes_;
};

TEST_F(EnvcheckWindowX11Test, ReRunArrivesAsMessage1041ThroughTheXServer) {
    kv::envcheck::TMainForm form(probes_);
    // Installed after the form's own filter, so it sees each event first and lets it pass on.
    MessageCounter counter(QtConnection());
    qApp->installNativeEventFilter(&counter);
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ReportRuns() == 2; }, 5000));
    QTest::qWait(200);
    qApp->removeNativeEventFilter(&counter);
    EXPECT_EQ(form.ReportRuns(), 2);
    using Seen = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(counter.seen, (Seen{{1041u, static_cast<std::uint32_t>(form.winId())}}));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(EnvcheckWindowX11Test, WindowClassIsTheFormsAndCustomDialogsShowTheProgramName) {
    kv::envcheck::SetUpApplication();
    kv::envcheck::TMainForm form(probes_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    kv::desktop::X11Desktop desktop;
    kv::testing::XClient x;
    const auto window = static_cast<kv::desktop::WindowHandle>(form.winId());
    EXPECT_EQ(x.WindowClass(window), "TMainForm");
    EXPECT_EQ(desktop.FindWindowByClass("TMainForm"), window);

    auto dialog = kv::CreateMVMessageDialog("Saved.", kv::mtCustom, {kv::mbOK}, false);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("envcheck"));
    const auto dialogWindow = static_cast<kv::desktop::WindowHandle>(dialog->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.FindWindowByTitle("envcheck") == dialogWindow; }, 2000));
    EXPECT_EQ(desktop.FindWindowByTitle("TMainForm"), kv::desktop::kNoWindow);
    dialog->close();
    form.close();
}

}  // namespace
